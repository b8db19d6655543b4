#pragma once
// The CQ machine's run without widgets: one call at a time, the transmitter
// keyed before the first sample and let go once the last one has played, on
// an error or an abort; the repeat timer starts the next call.
#include "platform/WavPlayer.h"

#include <QObject>
#include <QTimer>

#include <functional>

namespace nubrix {

class RigTarget;

// What the run needs of the program: the window to key and the link.
struct CqHost {
    std::function<RigTarget*()> ActiveTarget; // LOG A..F when active, else null
    std::function<void(RigTarget&)> KeyPtt;
    std::function<void()> ReleasePtt; // to the rig that was keyed
};

class CqRun : public QObject {
    Q_OBJECT
public:
    explicit CqRun(CqHost host, QObject* parent = nullptr);
    ~CqRun() override;

    // Ends any call, then plays path; ptt keys the active window's rig
    // around it. False with a reason, nothing keyed, when it cannot play.
    bool Play(const QString& path, bool ptt, QString* error);
    // Ends the call and the repeating; PTT off.
    void Abort();
    // Stops the repeat timer only (a call under way ends by itself).
    void StopRepeat() { Timer1.stop(); }
    bool Playing() const { return player_.IsPlaying(); }
    bool Keyed() const { return keyed_; }

    // Repeat interval after a keyed call, ms; below 1000 no repeat.
    int RepeatMs = 0;
    // Whether the next call may start (the CQ window is active).
    std::function<bool()> MayRepeat;
    QTimer Timer1;
    WavPlayer& Player() { return player_; }

signals:
    void PlayingChanged(bool playing);
    void Failed(const QString& reason);

private:
    void finished(bool ok, const QString& reason);
    void release();

    CqHost host_;
    WavPlayer player_;
    QString path_;
    bool keyed_ = false;
    bool pttRun_ = false;
};

} // namespace nubrix
