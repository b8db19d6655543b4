// The backup commands: each does nothing until its tool is there.
#include "core/BackupCommands.h"

#include "core/MainWindow.h"

namespace nubrix {

void KB1Click()
{
    if (BackupTool)
        BackupTool(1);
}

void QZ1Click()
{
    if (BackupTool)
        BackupTool(4);
}

void QC2Click()
{
    if (BackupTool)
        BackupTool(3);
}

void KR1Click()
{
    // The next start opens the restored data and rebuilds its indexes.
    if (BackupTool && BackupTool(0) && TheMainWindow)
        TheMainWindow->close();
}

void KD3Click()
{
    if (ImportTool)
        ImportTool();
}

} // namespace nubrix
