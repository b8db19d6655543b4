// Hooks the log maintenance windows into the main window's commands.
#include "maintenance/MaintenanceStart.h"

#include "core/EnvSettings.h"
#include "core/MainWindow.h"
#include "core/ToolMenuHooks.h"
#include "maintenance/DataChecker.h"

namespace nubrix {

void RegisterMaintenanceTools()
{
    ToolMenuHooks::QC1Click = [] {
        if (!TheMainWindow || !TheMainWindow->MainAccess)
            return;
        DataChecker checker(LOG, *TheMainWindow->MainAccess, TheEnvSettings.Area1, TheMainWindow);
        checker.exec();
    };
}

} // namespace nubrix
