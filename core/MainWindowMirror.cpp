// The main window's side of the mirror database and of deletes waiting for
// their pack: the bar, the boxes and the edit window.
#include "core/AboutBox.h"
#include "core/MainWindow.h"
#include "core/MirrorRules.h"
#include "core/InputWindow.h"
#include "engine/Nubrix50.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QApplication>
#include <QProgressBar>
#include <cstring>

namespace nubrix {

namespace {

int showSaveMessage(const SaveMessage& m) { return hhMessageBoxA(m.Text.c_str(), m.Caption.c_str(), m.Flags); }

// The returned function keeps the raw bar pointer, so the bar must outlive it. A null bar gives an
// empty function, which callers test before calling.
std::function<void(int)> barOf(QProgressBar* bar)
{
    if (!bar)
        return {};
    return [bar](int percent) {
        if (percent < 0) {
            bar->hide();
            return;
        }
        bar->setRange(0, 100);
        bar->setValue(percent);
        bar->show();
        // Repaints the bar during a long copy, while clicks and keys stay queued so that no
        // command can start in the middle of it.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
}

} // namespace

bool MainWindow::OpenMirrorDatabase(bool fromSettings, QProgressBar* bar)
{
    if (!LogOpen())
        return false;
    if (!fromSettings && !TheEnvSettings.RigComUse[11])
        return false;
    // At start-up the splash note is shown and the about box's bar, if that box exists, replaces
    // the caller's.
    if (!fromSettings) {
        ShowSplashNote(toCp932(QStringLiteral("\r起動中...")).c_str());
        if (TheAboutBox)
            bar = TheAboutBox->Prog1;
    }
    // OpenMirror works on this local flag through a pointer. The result must be written back
    // below, because a failure switches the setting off.
    bool on = TheEnvSettings.RigComUse[11];
    MirrorPlace place;
    place.Log = &LOG;
    place.Mirror = &TheEnvSettings.MirrorDbf;
    place.On = &on;
    // strnlen stops at the array's end, so a path that fills QsoPath without a terminator is still
    // read within bounds.
    place.Path = MirrorPathFor(TheEnvSettings.QDB2, std::string(LOG.QsoPath, strnlen(LOG.QsoPath, sizeof LOG.QsoPath)));
    place.Notify = showSaveMessage;
    place.Progress = barOf(bar);
    const bool open = OpenMirror(place, fromSettings);
    TheEnvSettings.RigComUse[11] = on;
    return open;
}

bool MainWindow::CopyToMirrorFile()
{
    const std::string path =
        MirrorPathFor(TheEnvSettings.QDB2, std::string(LOG.QsoPath, strnlen(LOG.QsoPath, sizeof LOG.QsoPath)));
    if (CopyQsoFileToMirror(LOG, TheEnvSettings.MirrorDbf, path, barOf(Prog1)))
        return true;
    // A mirror that could not be brought level must take no more changes.
    TheEnvSettings.RigComUse[11] = false;
    return false;
}

char MainWindow::MappedQslMark(int recordNo)
{
    char mark = 0;
    // A record that cannot be read shows '*' and skips the mapping.
    if (dbf_read2(&LOG.QsoDbf, recordNo, &mark, 41, 1) != 0)
        return '*';
    return nubrix::MappedQslMark(mark, TheEnvSettings.Ins);
}

void MainWindow::AttachSaving()
{
    for (InputWindow* w : InputWindows)
        if (w)
            w->AttachSaving();
}

void MainWindow::PackPendingDelete()
{
    InputWindow* w = InputWindows[kEditWindowNo];
    if (w && w->DeletePending && LogOpen())
        w->PackAtClose();
}

} // namespace nubrix
