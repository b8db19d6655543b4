// The QSL windows of the program block: the Rig/Ant table made at start-up,
// the print window and its check list made for each print command.
#include "qsl/QslStart.h"

#include "core/AboutBox.h"
#include "core/ByteLimitedEdit.h"
#include "core/InputWindow.h"
#include "core/MainWindow.h"
#include "core/Program.h"
#include "platform/TextCodec.h"
#include "qsl/QslCheckList.h"
#include "qsl/QslImageViewer.h"
#include "qsl/QslPrintWindow.h"
#include "core/LineInputDialog.h"
#include "qsl/RigAntTable.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace nubrix {

// Set by CreateRigAntTable and put back to null by the destroyed handler connected there, so a
// null test is enough before use, however the table came to be deleted.
RigAntTable* TheRigAntTable = nullptr;

namespace {

// The print window with its check list, as the main window's commands make it.
std::unique_ptr<QslPrintWindow> makePrintWindow()
{
    // TheMainWindow is used here without a test; both callers return early when it is null, and a
    // new caller must do the same.
    auto form = std::make_unique<QslPrintWindow>(TheMainWindow, TheMainWindow->MainIni.get());
    form->SetRigWindow(TheRigAntTable);
    form->CheckList = new QslCheckList(TheMainWindow->MainIni.get(), form.get());
    form->State_.OwnCallsign = TheMainWindow->OwnCallsign();
    form->State_.VersionText = kVersionCaption;
    return form;
}

// The image viewer: one for the run, made on first use, freed with the main window.
QslImageViewer* imageViewer()
{
    // The QPointer turns null by itself when the viewer is deleted, so a stale pointer is not
    // returned. Without a main window the result is null, which both hooks test.
    static QPointer<QslImageViewer> viewer;
    if (!viewer && TheMainWindow) {
        viewer = new QslImageViewer(TheMainWindow->MainAccess.get(), TheMainWindow);
        // The text goes to the dialog as CP932 bytes and is written back even when the answer is
        // not Accepted; only the result tells the two apart.
        viewer->AskLine = [](const QString& caption, QString& text) {
            if (!TheLineInputDialog)
                return false;
            std::string bytes = toCp932(text);
            const bool ok = TheLineInputDialog->AskLineInput(caption, caption, 0, bytes) == LineInputDialog::Accepted;
            text = fromCp932(bytes);
            return ok;
        };
        viewer->FocusInput = [] {
            // The active input number is read at call time and checked against the list, as it may
            // be -1 or name a hidden window.
            const int n = TheMainWindow ? TheMainWindow->ActiveInputNo : -1;
            if (n < 0 || n >= int(InputWindows.size()))
                return;
            if (InputWindow* w = InputWindows[static_cast<std::size_t>(n)]; w && w->isVisible()) {
                w->raise();
                w->activateWindow();
            }
        };
    }
    return viewer;
}

} // namespace

// The hooks look up the window pointers when they are called, so setting them needs no main window
// yet.
void RegisterQslWindows()
{
    MainWindow::ShowQslImages = [](const std::string& pattern1, const std::string& pattern2, int flags) {
        if (QslImageViewer* v = imageViewer())
            v->ShowQslImages(fromCp932(pattern1), fromCp932(pattern2), flags);
    };
    MainWindow::OpenQslImageViewer = [] {
        if (QslImageViewer* v = imageViewer())
            v->OpenImageClick();
    };
    CreateRigAntTable = [] {
        if (!TheMainWindow || TheRigAntTable)
            return;
        TheRigAntTable = new RigAntTable(TheMainWindow->MainIni.get(),
                                         QFileInfo(TheMainWindow->Options().ProgramPath).absolutePath(), TheMainWindow);
        // The comparison keeps the end of an old table from clearing the pointer to a newer one.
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
    // Returns the row with its Etc text, for example 3 and "Mobile", or -1 and an empty text when
    // the choice was cancelled or no table could be made.
    InputWindow::ChooseRigAntRow = [] {
        if (!TheRigAntTable && CreateRigAntTable)
            CreateRigAntTable();
        if (!TheRigAntTable)
            return std::pair<int, std::string>(-1, std::string());
        const int row = TheRigAntTable->ChooseRigAntRow(true);
        return std::pair<int, std::string>(row, row > 0 ? TheRigAntTable->Table.Cell(row, RigEtc) : std::string());
    };
    MainWindow::KQ1Click = [](bool fromMenu) {
        if (!TheMainWindow)
            return;
        InputWindow* edit = InputWindows[kEditWindowNo];
        const bool editShown = edit && edit->isVisible();
        if (editShown)
            edit->close();
        auto form = makePrintWindow();
        // The zero timer fires inside exec's event loop, once the window is up; with the form as
        // context it is dropped if the form goes first.
        if (!fromMenu)
            QTimer::singleShot(0, form.get(), [f = form.get()] { f->DefCmb->setFocus(); });
        form->exec();
        // The print window is destroyed before the edit window comes back, which happens only for
        // a call from outside the menu.
        form.reset();
        if (!fromMenu && editShown)
            TheMainWindow->ShowEditWindow(false);
    };
    InputWindow::QuickQslPrint = [](InputWindow& w) {
        if (!TheMainWindow)
            return false;
        auto form = makePrintWindow();
        std::string qsl;
        // Windows numbered from kEditWindowNo pass the record they edit; the others pass 0.
        const bool edit = w.Tag >= kEditWindowNo;
        const bool ok = form->QuickQslPrint(w.ItemBytes(), edit ? w.EditRecordNo : 0, &qsl);
        if (ok && !qsl.empty())
            w.QslEd->SetTextLimited(fromCp932(qsl));
        return ok;
    };
}

} // namespace nubrix
