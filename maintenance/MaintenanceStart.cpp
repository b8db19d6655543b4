// Hooks the log maintenance windows into the main window's commands.
#include "maintenance/MaintenanceStart.h"

#include "core/EnvSettings.h"
#include "core/MainWindow.h"
#include "core/LogGridModel.h"
#include "core/LogGridView.h"
#include "core/MirrorRules.h"
#include "engine/Nubrix50.h"
#include "maintenance/BulkReplace.h"
#include "maintenance/DataChecker.h"
#include "maintenance/FieldWidthRules.h"
#include "maintenance/FieldWidths.h"
#include "maintenance/ImportRun.h"
#include "maintenance/ImportWindow.h"
#include "maintenance/ToolBusy.h"
#include "platform/MessageBox.h"

#include <QFileDialog>
#include <QRegularExpression>

namespace nubrix {

namespace {

// Reads no further than the size of the array, so a path that fills it without a closing zero
// still ends inside it. The result is a copy, which stays usable after the log is closed.
std::string qsoTableOfLog() { return std::string(LOG.QsoPath, strnlen(LOG.QsoPath, sizeof LOG.QsoPath)); }

// After the data file was replaced whole (the log closed): the mirror takes a
// copy of the new file, else it goes off and the operator is told.
void MirrorAfterReplace(const std::string& table)
{
    // While this switch is off there is no mirror to renew, and the operator sees no message.
    if (!TheEnvSettings.RigComUse[11])
        return;
    // The qualified name picks the three-argument function of the enclosing namespace, not this
    // one. When it returns false the switch goes off below, so the next call here returns at once.
    if (nubrix::MirrorAfterReplace(table, TheEnvSettings.MirrorDbf, MirrorPathFor(TheEnvSettings.QDB2, table)))
        return;
    TheEnvSettings.RigComUse[11] = false;
    hhMessageBox(QStringLiteral("二重化QSOデータがオープンできません！\r\r「環境設定２」を確認してください。"),
                 QString::fromLatin1(kProductTitle), MB_ICONWARNING);
}

// "name(*.a)|*.a;*.b" as a file dialog takes it.
QString dialogFilter(const QString& filter)
{
    // "CSV(*.csv)|*.csv;*.txt" gives the name "CSV" once its closing bracket part is cut off, then
    // the patterns joined by blanks: "CSV (*.csv *.txt)". A text without exactly one "|" goes
    // through unchanged.
    const QStringList parts = filter.split(QLatin1Char('|'));
    if (parts.size() != 2)
        return filter;
    QString name = parts[0];
    name.remove(QRegularExpression(QStringLiteral("\\(.*\\)$")));
    return name + QStringLiteral(" (") + parts[1].split(QLatin1Char(';')).join(QLatin1Char(' ')) + QLatin1Char(')');
}

} // namespace

// Fills the static hooks that the main window and the tools call. No window opens here: the
// lambdas run later, so those that use TheMainWindow either test it first or are set by a command
// that already has.
void RegisterMaintenanceTools()
{
    MainWindow::RemoveToolLeftovers = [] {
        const std::string dataPath(LOG.DataPath, strnlen(LOG.DataPath, sizeof LOG.DataPath));
        RemoveToolLeftovers(qsoTableOfLog(), MasterDataPath(dataPath));
    };
    MainWindow::ShowImportWindow = [] {
        if (!TheMainWindow || !TheMainWindow->MainAccess)
            return;
        // Refused after the shared-mode warning: others would lose what they add meanwhile.
        if (SetDbsShare(0) != 0 || TheEnvSettings.KSet20)
            return;
        // Lives until the lambda returns, so the busy flags stay set for as long as the window is
        // open and are put back on every way out.
        ToolBusyScope busy;
        if (!busy.Held())
            return;
        ImportWindow::ChooseFile = [](const QString& title, const QString& folder, const QString& filter,
                                      const QString& suffix) {
            QFileDialog dialog(TheMainWindow, title, folder, dialogFilter(filter));
            dialog.setFileMode(QFileDialog::ExistingFile);
            dialog.setDefaultSuffix(suffix);
            return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
        };
        ImportWindow::MayEndProgram = [] { return TheMainWindow->InputWindowsCloseQuery(); };
        ImportWindow::GridDrawing = [](bool on) { TheMainWindow->EnableGridDrawing(on); };
        // Taken before the window runs and captured by value below, because the log is closed by
        // the time the new data is in place.
        const std::string table = qsoTableOfLog();
        ImportWindow::Imported = [table](bool master) {
            // Only replaced QSO data makes the mirror stale; a master import leaves it alone.
            if (!master)
                MirrorAfterReplace(table);
            TheMainWindow->ExitRequested = 1;
        };
        ImportWindow form(LOG, *TheMainWindow->MainAccess, TheMainWindow);
        form.exec();
    };
    BulkReplaceWindow::ShowRecord = [](int recNo, int item) {
        if (!TheMainWindow || !TheMainWindow->VwrGrid1)
            return;
        // Newest first turns the numbering round: with 100 records, record 100 is row 1 and record
        // 1 is row 100. Otherwise row and record number are the same.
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
        ToolBusyScope busy;
        if (!busy.Held())
            return;
        FieldWidthWindow form(LOG, TheMainWindow);
        FieldWidthWindow::MayEndProgram = [] { return TheMainWindow->InputWindowsCloseQuery(); };
        const std::string table = qsoTableOfLog();
        // The order matters: the grid stops reading the log before the mirror is renewed, and the
        // exit flag is set before close() so that the main window closes with the request already
        // in place.
        FieldWidthWindow::ExitRequested = [table] {
            TheMainWindow->EnableGridDrawing(false);
            MirrorAfterReplace(table);
            TheMainWindow->ExitRequested = 1;
            TheMainWindow->close();
        };
        form.exec();
    };
    MainWindow::ShowBulkReplaceWindow = [] {
        if (!TheMainWindow || !TheMainWindow->MainAccess)
            return;
        ToolBusyScope busy;
        if (!busy.Held())
            return;
        // A null pointer tells the window that no mirror is open. Shared mode is not tested here,
        // since ApplyReplace makes that test itself before it writes.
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
