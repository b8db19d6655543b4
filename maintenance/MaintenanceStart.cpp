// Hooks the log maintenance windows into the main window's commands.
#include "maintenance/MaintenanceStart.h"

#include "core/EnvSettings.h"
#include "core/MainWindow.h"
#include "core/LogGridModel.h"
#include "core/LogGridView.h"
#include "engine/Nubrix50.h"
#include "maintenance/BulkReplace.h"
#include "maintenance/DataChecker.h"
#include "maintenance/FieldWidthRules.h"
#include "maintenance/FieldWidths.h"
#include "platform/MessageBox.h"

namespace nubrix {

void RegisterMaintenanceTools()
{
    BulkReplaceWindow::ShowRecord = [](int recNo, int item) {
        if (!TheMainWindow || !TheMainWindow->VwrGrid1)
            return;
        const int row = TheMainWindow->ViewerDescending ? LOG.RecordCount() - recNo + 1 : recNo;
        TheMainWindow->VwrGrid1->SetCell(row, item);
    };
    BulkReplaceWindow::GridDrawing = [](bool on) {
        if (TheMainWindow && TheMainWindow->VwrModel && TheMainWindow->VwrGrid1)
            TheMainWindow->EnableGridDrawing(on);
    };
    MainWindow::ShowFieldWidthWindow = [] {
        if (!TheMainWindow)
            return;
        // The table is rebuilt from one user's view: others would lose what they add meanwhile.
        if (SetDbsShare(0) != 0) {
            hhMessageBox(QStringLiteral("共有モードでは、データ項目の幅変更はできません。"),
                         QStringLiteral("データ項目の幅変更"), MB_ICONWARNING);
            return;
        }
        FieldWidthWindow form(LOG, TheMainWindow);
        FieldWidthWindow::ExitRequested = [] {
            TheMainWindow->EnableGridDrawing(false);
            TheMainWindow->ExitRequested = 1;
            TheMainWindow->close();
        };
        form.exec();
    };
    MainWindow::ShowBulkReplaceWindow = [] {
        if (!TheMainWindow || !TheMainWindow->MainAccess)
            return;
        DbfHandle* mirror = TheEnvSettings.MirrorDbf.FileHandle > 0 ? &TheEnvSettings.MirrorDbf : nullptr;
        BulkReplaceWindow form(LOG, *TheMainWindow->MainAccess, mirror, TheMainWindow);
        form.exec();
    };
    MainWindow::ShowDataChecker = [] {
        if (!TheMainWindow || !TheMainWindow->MainAccess)
            return;
        DataChecker checker(LOG, *TheMainWindow->MainAccess, TheEnvSettings.Area1, TheMainWindow);
        checker.exec();
    };
}

} // namespace nubrix
