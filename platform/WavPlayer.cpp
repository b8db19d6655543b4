// Sound files read by libsndfile and played through the PulseAudio API.
#include "platform/WavPlayer.h"

#include <QFile>
#include <QPointer>
#include <QTimer>

#include <pulse/pulseaudio.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace nubrix {

namespace {

// Ten minutes is far more than any call; a longer file is not a recording of one.
constexpr qint64 kMaxSeconds = 600;
// The server's buffer for the stream: a short one keeps the first sample
// close to the caller's key-up.
constexpr pa_usec_t kBufferUs = 40000;
// A call that has not ended this long after its length is given up.
constexpr int kOverrunMs = 1000;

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
    // With no handle to ask, sf_strerror(nullptr) gives the reason of the failed open.
    if (!f)
        return fail(QString::fromLocal8Bit(sf_strerror(nullptr)));
    if (info.channels < 1 || info.channels > 8 || info.samplerate < 1000 || info.samplerate > 384000) {
        sf_close(f);
        return fail(QStringLiteral("unsupported channels or rate"));
    }
    // The header's frame count may lie; read what is there, in blocks.
    const qint64 maxFrames = kMaxSeconds * info.samplerate;
    // Read as -1..1 whatever the file holds: libsndfile's own conversion of
    // float files to 16 bits either cuts them to nothing or scales to the peak.
    std::vector<float> block(static_cast<std::size_t>(4096 * info.channels));
    qint64 frames = 0;
    for (;;) {
        const sf_count_t got = sf_readf_float(f, block.data(), 4096);
        if (got <= 0)
            break;
        frames += got;
        // Checked before the block is stored, so memory stays bounded whatever the file's length:
        // at 48000 Hz the limit is 28800000 frames.
        if (frames > maxFrames) {
            sf_close(f);
            return fail(QStringLiteral("too long"));
        }
        for (sf_count_t i = 0; i < got * info.channels; ++i) {
            // Clamping keeps the product within a short: 1.0 gives 32767, -1.0 gives -32767 and
            // 0.5 gives 16384. Values beyond full scale are flattened instead of wrapping round.
            const float v = std::clamp(block[static_cast<std::size_t>(i)], -1.0f, 1.0f);
            sound.Samples.push_back(static_cast<short>(std::lround(v * 32767.0f)));
        }
    }
    sf_close(f);
    if (frames == 0)
        return fail(QStringLiteral("no sound"));
    // Set only on success. After a failure both stay 0, so Frames() is 0 even when some samples
    // were already stored, and Start reports that there is no sound output.
    sound.Rate = info.samplerate;
    sound.Channels = info.channels;
    return true;
}

// The connection to the sound server and the one stream playing; its
// callbacks run on the server thread and report to the GUI thread.
struct WavPlayer::Server {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    // Borrowed from the player. The write callback reads it on the server thread, so it must not
    // change while a stream exists.
    const WavSound* sound = nullptr;
    std::size_t written = 0; // bytes, the lead's included
    std::vector<char> lead; // silence before the sound
    // Set when the last byte is written, so that a further write request does not ask for a second
    // drain. stop() clears it, which silences a drain answer still to come.
    bool draining = false;
    // The player's number for this play. It goes back with each report, so that end() can tell an
    // old play's outcome from the current one's.
    int generation = 0;
    QPointer<WavPlayer> owner;

    // Callbacks are taken off before the disconnects, so that tearing down reports nothing. The
    // lock is released before the loop is stopped: stopping waits for the server thread, which may
    // itself need the lock.
    ~Server()
    {
        if (!loop)
            return;
        pa_threaded_mainloop_lock(loop);
        closeStream();
        if (context) {
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_threaded_mainloop_unlock(loop);
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
    }

    // Hands an outcome from the server thread to the GUI thread as a queued call. The generation
    // is copied now, not when the call runs, so a play started in between is not ended by this
    // report.
    void report(bool ok, const QString& reason)
    {
        const int g = generation;
        QPointer<WavPlayer> o = owner;
        QMetaObject::invokeMethod(
            o.data(), [o, g, ok, reason] {
                if (o)
                    o->end(g, ok, reason);
            },
            Qt::QueuedConnection);
    }

    // The caller holds the loop's lock. The callbacks go first, so the disconnect cannot come back
    // as a failure, and the null pointer makes a second call harmless.
    void closeStream()
    {
        if (!stream)
            return;
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }

    // Connects once; false when no server answers.
    bool connect()
    {
        // Loop and context are kept between plays, so only the first play, or one after the
        // connection was lost, waits for the server.
        if (!loop) {
            loop = pa_threaded_mainloop_new();
            if (!loop || pa_threaded_mainloop_start(loop) < 0)
                return false;
        }
        pa_threaded_mainloop_lock(loop);
        // A context that failed since the last play cannot be used again and is replaced. Start
        // has closed the stream by then, so this disconnect reports no failure.
        if (context && pa_context_get_state(context) != PA_CONTEXT_READY) {
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        if (!context) {
            context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Nubrix");
            pa_context_set_state_callback(
                context,
                [](pa_context* c, void* self) {
                    auto* s = static_cast<Server*>(self);
                    const pa_context_state_t st = pa_context_get_state(c);
                    // Without a stream there is no play to fail; a failure while connecting is
                    // returned by connect() itself.
                    if ((st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) && s->stream)
                        s->report(false, QStringLiteral("the sound server went away"));
                    // Wakes the wait in connect() below, which then looks at the state again.
                    pa_threaded_mainloop_signal(s->loop, 0);
                },
                this);
            // NOAUTOSPAWN keeps the client library from launching a server when none is running.
            if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
                pa_threaded_mainloop_unlock(loop);
                return false;
            }
            for (;;) {
                const pa_context_state_t st = pa_context_get_state(context);
                if (st == PA_CONTEXT_READY)
                    break;
                if (!PA_CONTEXT_IS_GOOD(st)) {
                    pa_threaded_mainloop_unlock(loop);
                    return false;
                }
                // The wait gives up the lock while it sleeps, letting the server thread run the
                // state callback. The state is tested in a loop because the steps before READY
                // signal too.
                pa_threaded_mainloop_wait(loop);
            }
        }
        pa_threaded_mainloop_unlock(loop);
        return true;
    }

    // Runs on the server thread whenever the stream has room. Lead and samples count as one run of
    // bytes with written as the position in it: with a lead of 9600 bytes and room for 12000, the
    // first call writes 9600 bytes of silence and 2400 of sound.
    void feed(std::size_t room)
    {
        const auto* data = reinterpret_cast<const char*>(sound->Samples.data());
        const std::size_t total = lead.size() + sound->Samples.size() * sizeof(short);
        if (written < lead.size() && room > 0) {
            const std::size_t n = std::min(room, lead.size() - written);
            pa_stream_write(stream, lead.data() + written, n, nullptr, 0, PA_SEEK_RELATIVE);
            written += n;
            room -= n;
        }
        // If the lead used up the room, n is 0 here and the sound begins with the next request.
        const std::size_t n = std::min(room, total - written);
        if (n > 0) {
            pa_stream_write(stream, data + (written - lead.size()), n, nullptr, 0, PA_SEEK_RELATIVE);
            written += n;
        }
        if (written < total || draining)
            return;
        draining = true;
        // The drain answers once the server has played the last sample.
        pa_operation* op = pa_stream_drain(
            stream,
            [](pa_stream*, int success, void* self) {
                auto* s = static_cast<Server*>(self);
                if (s->draining)
                    s->report(success != 0, QStringLiteral("the sound server failed"));
            },
            this);
        // Gives up only this reference; the drain itself goes on and still answers.
        if (op)
            pa_operation_unref(op);
    }

    // Needs a connect() that succeeded just before. The sound is not copied, so s must outlive the
    // stream.
    bool start(const WavSound& s, int leadMs)
    {
        pa_threaded_mainloop_lock(loop);
        closeStream();
        sound = &s;
        written = 0;
        // Frames are worked out first, in 64 bits, so the lead ends on a whole frame and the
        // channels stay in step. 50 ms of stereo at 48000 Hz is 2400 frames, or 9600 bytes.
        lead.assign(std::size_t(qint64(s.Rate) * leadMs / 1000) * std::size_t(s.Channels) * sizeof(short), 0);
        draining = false;
        pa_sample_spec format{PA_SAMPLE_S16LE, static_cast<uint32_t>(s.Rate), static_cast<uint8_t>(s.Channels)};
        stream = pa_stream_new(context, "CQ", &format, nullptr);
        if (!stream) {
            pa_threaded_mainloop_unlock(loop);
            return false;
        }
        pa_stream_set_state_callback(
            stream,
            [](pa_stream* st, void* self) {
                auto* s = static_cast<Server*>(self);
                if (pa_stream_get_state(st) == PA_STREAM_FAILED)
                    s->report(false, QStringLiteral("the sound server refused the sound"));
            },
            this);
        pa_stream_set_write_callback(
            stream, [](pa_stream*, size_t room, void* self) { static_cast<Server*>(self)->feed(room); }, this);
        // The value -1 leaves a field to the server. Only the target length is set: 40 ms of
        // 16-bit stereo at 48000 Hz is 7680 bytes.
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kBufferUs, &format));
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        // Success means only that the request was sent. A later refusal arrives through the state
        // callback.
        const bool ok =
            pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) == 0;
        pa_threaded_mainloop_unlock(loop);
        return ok;
    }

    void stop()
    {
        if (!loop)
            return;
        pa_threaded_mainloop_lock(loop);
        draining = false;
        closeStream();
        pa_threaded_mainloop_unlock(loop);
    }
};

WavPlayer::WavPlayer(QObject* parent) : QObject(parent), server_(std::make_unique<Server>())
{
    server_->owner = this;
    deadline_ = new QTimer(this);
    deadline_->setSingleShot(true);
    connect(deadline_, &QTimer::timeout, this,
            [this] { end(generation_, false, QStringLiteral("the sound did not end in time")); });
}

WavPlayer::~WavPlayer()
{
    Stop();
    server_.reset();
}

bool WavPlayer::Load(const QString& path, QString* error)
{
    // The server thread reads sound_ through a pointer, so the stream must be closed before the
    // samples are replaced.
    Stop();
    return ReadWavSound(path, sound_, error);
}

void WavPlayer::Start()
{
    Stop();
    playing_ = true;
    // Stop has just raised the number. The server must have it before a new stream's callbacks can
    // report.
    server_->generation = generation_;
    if (sound_.Frames() == 0 || !server_->connect() || !server_->start(sound_, LeadMs)) {
        const int g = generation_;
        // Failed is sent from the event loop, never from inside Start, so the caller can finish
        // its own set-up first. A Stop or another Start before then makes g stale and drops it.
        QTimer::singleShot(0, this, [this, g] { end(g, false, QStringLiteral("no sound output")); });
        return;
    }
    // A 3000 ms sound with a 50 ms lead is given up after 4050 ms.
    deadline_->start(LeadMs + static_cast<int>(DurationMs()) + kOverrunMs);
}

// Drain answer, server failure and deadline all arrive here. The first one for the current play
// wins; its Stop raises the generation, so the others are dropped.
void WavPlayer::end(int generation, bool ok, const QString& reason)
{
    if (generation != generation_ || !playing_)
        return;
    // Comes before the signals, so a slot finds IsPlaying() false and may call Start at once
    // without having its new play stopped here.
    Stop();
    if (ok)
        emit Finished();
    else
        emit Failed(reason);
}

void WavPlayer::Stop()
{
    // Makes reports already queued for the old play stale, which is why no signal follows a Stop.
    ++generation_;
    deadline_->stop();
    playing_ = false;
    if (server_)
        server_->stop();
}

} // namespace nubrix
