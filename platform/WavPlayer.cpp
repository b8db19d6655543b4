// Sound files read by libsndfile and played through Qt's audio sink.
#include "platform/WavPlayer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaDevices>
#include <QTimer>

#include <sndfile.h>

#include <algorithm>

namespace nubrix {

namespace {

// Ten minutes is far more than any call; a longer file is not a recording of one.
constexpr qint64 kMaxSeconds = 600;
// Silence after the sound keeps the sink fed until the last sample is heard:
// the sink idles, and drops what it holds, once the server has the last bytes.
constexpr int kPadMs = 500;
constexpr int kPollMs = 10;
// The sound server may take this long to begin; after that, playing time
// that stands still this long means the server is gone.
constexpr qint64 kStartUs = 1000000, kStallUs = 150000;

qint64 nowUs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.nsecsElapsed() / 1000;
}

} // namespace

bool ReadWavSound(const QString& path, WavSound& sound, QString* error)
{
    sound = WavSound{};
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    SF_INFO info{};
    const QByteArray name = QFile::encodeName(path);
    SNDFILE* f = sf_open(name.constData(), SFM_READ, &info);
    if (!f)
        return fail(QString::fromLocal8Bit(sf_strerror(nullptr)));
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 1000 || info.samplerate > 384000) {
        sf_close(f);
        return fail(QStringLiteral("unsupported channels or rate"));
    }
    // The header's frame count may lie; read what is there, in blocks.
    const qint64 maxFrames = kMaxSeconds * info.samplerate;
    std::vector<short> block(static_cast<std::size_t>(4096 * info.channels));
    qint64 frames = 0;
    for (;;) {
        const sf_count_t got = sf_readf_short(f, block.data(), 4096);
        if (got <= 0)
            break;
        frames += got;
        if (frames > maxFrames) {
            sf_close(f);
            return fail(QStringLiteral("too long"));
        }
        sound.Samples.insert(sound.Samples.end(), block.begin(), block.begin() + got * info.channels);
    }
    sf_close(f);
    if (frames == 0)
        return fail(QStringLiteral("no sound"));
    sound.Rate = info.samplerate;
    sound.Channels = info.channels;
    return true;
}

WavPlayer::WavPlayer(QObject* parent) : QObject(parent)
{
    poll_ = new QTimer(this);
    poll_->setInterval(kPollMs);
    poll_->setTimerType(Qt::PreciseTimer);
    connect(poll_, &QTimer::timeout, this, &WavPlayer::poll);
}

WavPlayer::~WavPlayer() { Stop(); }

bool WavPlayer::Load(const QString& path, QString* error)
{
    Stop();
    pcm_.clear();
    if (!ReadWavSound(path, sound_, error))
        return false;
    const qint64 pad = static_cast<qint64>(sound_.Rate) * kPadMs / 1000 * sound_.Channels;
    pcm_.resize(static_cast<qsizetype>((static_cast<qint64>(sound_.Samples.size()) + pad) * 2));
    std::fill(pcm_.begin(), pcm_.end(), '\0');
    std::copy_n(reinterpret_cast<const char*>(sound_.Samples.data()), sound_.Samples.size() * 2, pcm_.begin());
    return true;
}

void WavPlayer::Start()
{
    Stop();
    QAudioFormat format;
    format.setSampleRate(sound_.Rate);
    format.setChannelCount(sound_.Channels);
    format.setSampleFormat(QAudioFormat::Int16);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull() || sound_.Frames() == 0) {
        QTimer::singleShot(0, this, [this] { emit Failed(QStringLiteral("no sound output")); });
        return;
    }
    buffer_ = std::make_unique<QBuffer>(&pcm_);
    buffer_->open(QIODevice::ReadOnly);
    sink_ = new QAudioSink(device, format, this);
    // A short buffer: the server's delay between the caller's key-up and
    // the first sample stays small.
    sink_->setBufferSize(static_cast<qsizetype>(sound_.Rate) * sound_.Channels * 2 / 20);
    connect(sink_, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        if (sink_ && state == QAudio::StoppedState && sink_->error() != QAudio::NoError)
            end(false, QStringLiteral("sound output error %1").arg(int(sink_->error())));
    });
    started_ = nowUs();
    sink_->start(buffer_.get());
    if (sink_->error() != QAudio::NoError) {
        QTimer::singleShot(0, this, [this] { end(false, QStringLiteral("sound output refused")); });
        return;
    }
    lastProcessed_ = -1;
    lastMoved_ = started_;
    poll_->start();
}

void WavPlayer::poll()
{
    if (!sink_)
        return;
    const qint64 now = nowUs();
    const qint64 played = sink_->processedUSecs();
    if (played >= sound_.DurationUs()) {
        end(true, {});
        return;
    }
    if (played != lastProcessed_) {
        lastProcessed_ = played;
        lastMoved_ = now;
        return;
    }
    if (now - lastMoved_ > (played <= 0 ? kStartUs : kStallUs))
        end(false, QStringLiteral("the sound output stopped"));
}

void WavPlayer::end(bool ok, const QString& reason)
{
    Stop();
    if (ok)
        emit Finished();
    else
        emit Failed(reason);
}

void WavPlayer::Stop()
{
    poll_->stop();
    if (sink_) {
        QAudioSink* s = sink_;
        sink_ = nullptr;
        s->disconnect(this);
        s->stop();
        s->deleteLater();
    }
    buffer_.reset();
}

} // namespace nubrix
