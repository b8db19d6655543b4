#include "qsl/QslStart.h"

#include "core/Program.h"
#include "qsl/RigAntTable.h"

#include <QFileInfo>

namespace nubrix {

RigAntTable* TheRigAntTable = nullptr;

void RegisterQslWindows()
{
    CreateRigAntTable = [] {
        if (!TheMainWindow || TheRigAntTable)
            return;
        TheRigAntTable = new RigAntTable(TheMainWindow->MainIni.get(),
                                         QFileInfo(TheMainWindow->Options().ProgramPath).absolutePath(), TheMainWindow);
        QObject::connect(TheRigAntTable, &QObject::destroyed, [w = TheRigAntTable] {
            if (TheRigAntTable == w)
                TheRigAntTable = nullptr;
        });
    };
    ReleaseRigAntTable = [] {
        if (!TheRigAntTable)
            return;
        // Closing an open table stores it and its placement.
        if (TheRigAntTable->isVisible())
            TheRigAntTable->close();
        delete TheRigAntTable;
    };
}

} // namespace nubrix
