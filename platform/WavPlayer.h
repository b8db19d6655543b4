#pragma once
// WavPlayer: plays one recorded sound file through the desktop's sound
// server (PulseAudio or PipeWire's PulseAudio service) and says when its
// last sample has been heard. The file is read whole by libsndfile before
// anything starts, so a file that cannot play is known before the caller
// keys a transmitter. The server's drain tells when the sound has played;
// Qt's audio sink only counts the bytes it handed over, which run far ahead.
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class QTimer;

namespace nubrix {

// A sound read into 16-bit samples.
struct WavSound {
    int Rate = 0;
    int Channels = 0;
    std::vector<short> Samples; // interleaved
    qint64 Frames() const { return Channels > 0 ? static_cast<qint64>(Samples.size()) / Channels : 0; }
    qint64 DurationUs() const { return Rate > 0 ? Frames() * 1000000 / Rate : 0; }
};

// Reads any format libsndfile knows, counting the frames actually present.
// False with a reason (for a message) when there is nothing to play.
bool ReadWavSound(const QString& path, WavSound& sound, QString* error);

class WavPlayer : public QObject {
    Q_OBJECT
public:
    explicit WavPlayer(QObject* parent = nullptr);
    ~WavPlayer() override;

    // Reads the file; false with a reason when it cannot be played.
    bool Load(const QString& path, QString* error);
    // Starts the loaded sound; Finished or Failed follows, once.
    void Start();
    // Ends at once; neither signal follows.
    void Stop();
    bool IsPlaying() const { return playing_; }
    // Silence played before the sound, ms.
    int LeadMs = 0;
    qint64 DurationMs() const { return sound_.DurationUs() / 1000; }
    const WavSound& Sound() const { return sound_; }

signals:
    void Finished();
    void Failed(const QString& reason);

private:
    struct Server;
    void end(int generation, bool ok, const QString& reason);

    WavSound sound_;
    std::unique_ptr<Server> server_;
    QTimer* deadline_ = nullptr;
    bool playing_ = false;
    int generation_ = 0;
};

} // namespace nubrix
