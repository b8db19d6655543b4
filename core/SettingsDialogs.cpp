// Hooks the environment settings dialog and the per-window settings dialog
// into the main window.
#include "core/SettingsDialogs.h"

#include "core/EnvSettingsDialog.h"
#include "core/InputSettingsDialog.h"
#include "core/InputWindow.h"
#include "core/MainWindow.h"
#include "engine/Nubrix50.h"

#include <QFileInfo>
#include <QPushButton>

namespace nubrix {

// Fills two hooks on MainWindow that other code calls to show the dialogs. Each lambda looks up
// TheMainWindow when it runs, not when it is registered, so registration needs no window yet.
void RegisterSettingsDialogs()
{
    MainWindow::ShowEnvSettingsDialog = [](int page) {
        MainWindow* m = TheMainWindow;
        // Without a window or its settings store no dialog appears, and the page passed in comes
        // back unchanged.
        if (!m || !m->MainIni)
            return page;
        EnvSettingsDialog d(*m->MainIni, TheEnvSettings, m);
        d.DataFolder = QFileInfo(m->DataPath).absolutePath();
        d.Reapply = [m] { m->ApplyEnvironmentSettings(); };
        d.PreviewColours = [m](const GridColors& c) { m->PreviewGridColours(c); };
        d.RelayoutInput = [m] {
            if (InputWindow* w = m->ActiveInputWindow())
                w->LayoutInputWindow();
        };
        if (MainWindow::ShowFieldWidthWindow)
            d.RunFieldWidthTool = [m] {
                MainWindow::ShowFieldWidthWindow();
                return m->ExitRequested != 0;
            };
        // Tests whether the callback was set above, not what it returns, so this has to follow
        // that block.
        if (auto* s5 = d.findChild<QPushButton*>(QStringLiteral("Speed5")))
            s5->setEnabled(bool(d.RunFieldWidthTool));
        d.CloseMirror = [] {
            dbf_close(&TheEnvSettings.MirrorDbf);
            TheEnvSettings.RigComUse[11] = false;
        };
        // The folder and the flag that CloseMirror clears are set first, because
        // OpenMirrorDatabase is given neither as an argument.
        d.OpenMirror = [m](const std::string& folder) {
            TheEnvSettings.QDB2 = folder;
            TheEnvSettings.RigComUse[11] = true;
            return m->OpenMirrorDatabase(true);
        };
        // exec blocks until the dialog closes, so the callbacks must be in place by now; the page
        // left open is returned for the caller to use.
        d.PageC1->setCurrentIndex(page);
        d.exec();
        return d.PageC1->currentIndex();
    };
    MainWindow::ShowInputSettingsDialog = [](int index) {
        MainWindow* m = TheMainWindow;
        // index must lie within InputWindows; an empty slot there means nothing is shown.
        if (!m || !TheInputSettingsDialog || !InputWindows[static_cast<std::size_t>(index)])
            return;
        // The dialog only borrows these two pointers, which the main window owns, and they are set
        // again on each call before ShowFor.
        TheInputSettingsDialog->Input = m->InputAccess.get();
        TheInputSettingsDialog->InputStore = m->InputIni.get();
        TheInputSettingsDialog->ShowFor(index);
    };
}

} // namespace nubrix
