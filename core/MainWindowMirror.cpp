// The main window's side of the mirror database and of deletes waiting for
// their pack: the bar, the boxes and the edit window.
#include "core/Ham_abt.h"
#include "core/Loging.h"
#include "core/LogingMirrorRules.h"
#include "core/Nubrix_A.h"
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
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
}

} // namespace

bool TZvkin::OpenMirrorDatabase(bool fromSettings, QProgressBar* bar)
{
    if (!LogOpen())
        return false;
    if (!fromSettings && !EnvSettings.RigComUse[11])
        return false;
    if (!fromSettings) {
        ShowSplashNote(toCp932(QStringLiteral("\r起動中...")).c_str());
        if (AboutBox)
            bar = AboutBox->Prog1;
    }
    bool on = EnvSettings.RigComUse[11];
    MirrorPlace place;
    place.Log = &LOG;
    place.Mirror = &EnvSettings.MirrorDbf;
    place.On = &on;
    place.Path = MirrorPathFor(EnvSettings.QDB2, std::string(LOG.QsoPath, strnlen(LOG.QsoPath, sizeof LOG.QsoPath)));
    place.Notify = showSaveMessage;
    place.Progress = barOf(bar);
    const bool open = OpenMirror(place, fromSettings);
    EnvSettings.RigComUse[11] = on;
    return open;
}

bool TZvkin::CopyToMirrorFile()
{
    const std::string path =
        MirrorPathFor(EnvSettings.QDB2, std::string(LOG.QsoPath, strnlen(LOG.QsoPath, sizeof LOG.QsoPath)));
    if (CopyQsoFileToMirror(LOG, EnvSettings.MirrorDbf, path, barOf(Prog1)))
        return true;
    // A mirror that could not be brought level must take no more changes.
    EnvSettings.RigComUse[11] = false;
    return false;
}

char TZvkin::MappedQslMark(int recordNo)
{
    char mark = 0;
    if (dbf_read2(&LOG.QsoDbf, recordNo, &mark, 41, 1) != 0)
        return '*';
    return nubrix::MappedQslMark(mark, EnvSettings.Ins);
}

void TZvkin::AttachSaving()
{
    for (TForm_A* w : InputWindows)
        if (w)
            w->AttachSaving();
}

void TZvkin::PackPendingDelete()
{
    TForm_A* w = InputWindows[kEditWindowNo];
    if (w && w->DeletePending && LogOpen())
        w->PackAtClose();
}

} // namespace nubrix
