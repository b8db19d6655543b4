// The CQ machine's run: sound, PTT and the repeat timer.
#include "rig/CqMachineRun.h"

#include "platform/PttGuard.h"
#include "rig/RigTarget.h"

namespace nubrix {

namespace {
// The guard lets go when a call outlasts its sound by this much.
constexpr int kGuardSlackMs = 2000;
// Silence between the keying and the call: the keying frame goes out in a
// millisecond or two, the sound no later, so without it a rig still taking
// the frame in (or switching to transmit) loses the call's first syllable.
constexpr int kKeyedLeadMs = 40;
} // namespace

CqRun::CqRun(CqHost host, QObject* parent) : QObject(parent), host_(std::move(host))
{
    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setSingleShot(true);
    connect(&Timer1, &QTimer::timeout, this, [this] {
        QString error;
        if (!Play(path_, true, &error))
            emit Failed(error);
    });
    connect(&player_, &WavPlayer::Finished, this, [this] { finished(true, {}); });
    connect(&player_, &WavPlayer::Failed, this, [this](const QString& why) { finished(false, why); });
}

CqRun::~CqRun()
{
    Timer1.stop();
    player_.Stop();
    release();
}

bool CqRun::Play(const QString& path, bool ptt, QString* error)
{
    Abort();
    path_ = path;
    if (!player_.Load(path, error))
        return false;
    pttRun_ = ptt;
    if (ptt && host_.ActiveTarget && host_.KeyPtt) {
        if (RigTarget* target = host_.ActiveTarget()) {
            host_.KeyPtt(*target);
            keyed_ = true;
            PttGuardDeadline(kKeyedLeadMs + static_cast<int>(player_.DurationMs()) + kGuardSlackMs);
        }
    }
    player_.LeadMs = keyed_ ? kKeyedLeadMs : 0;
    player_.Start();
    emit PlayingChanged(true);
    return true;
}

void CqRun::Abort()
{
    Timer1.stop();
    const bool was = player_.IsPlaying();
    player_.Stop();
    release();
    if (was)
        emit PlayingChanged(false);
}

void CqRun::release()
{
    if (!keyed_)
        return;
    keyed_ = false;
    if (host_.ReleasePtt)
        host_.ReleasePtt();
}

void CqRun::finished(bool ok, const QString& reason)
{
    release();
    emit PlayingChanged(false);
    if (!ok) {
        emit Failed(reason);
        return;
    }
    if (pttRun_ && RepeatMs >= 1000 && (!MayRepeat || MayRepeat()))
        Timer1.start(RepeatMs);
}

} // namespace nubrix
