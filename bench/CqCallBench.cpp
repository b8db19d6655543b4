// CQ calls through the CQ machine's run, keyed over a socat pty to the
// Kenwood simulator, heard on a private pulseaudio null sink.
#include "bench/CqCallBench.h"

#include "rig/CqMachineRun.h"
#include "rig/RigLink.h"
#include "rig/SerialPort.h"

#include "rig/sim/SocatPair.h"
#include "rig/sim/TimedKenwood.h"
#include "support/PulseSink.h"
#include "support/Wait.h"

#include <QDataStream>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace nubrix::bench {

namespace {

using namespace ratest;
using Clock = std::chrono::steady_clock;

// Plays a short tone again and again through CqRun, keying a simulated Kenwood over a pty pair
// while a private sink hears the sound, and subtracts the times stamped at both ends. RunCqCalls
// writes the tone, wires the rig link to the simulator, and after each call plays the same file
// with paplay for comparison. The differences gather in Figures, which are sorted and printed only
// after the last call. The rig's clock and window are stubs, except that ProcessEvents turns Qt's
// event loop.
struct EventClock : RigClock {
    void Sleep(int) override { }
    void ProcessEvents() override { QCoreApplication::processEvents(); }
    void StartTimer1(int) override { }
    void StopTimer1() override { }
};

struct LogWindow : RigTarget {
    void SetFreqEdText(const std::string&) override { }
    void SetModeEdText(const std::string&) override { }
};

// A 16-bit mono 48 kHz tone at half scale, as a recorder would write it.
bool writeTone(const QString& path, double seconds)
{
    const quint32 frames = quint32(seconds * 48000);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&f);
    // QDataStream writes big-endian unless told otherwise, while the numbers in a WAV file are
    // little-endian. The four-letter tags go through writeRawData because it adds no length in
    // front.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out its own tag and size field: 0.3 s makes 14400 frames or 28800 bytes
    // of samples, so 28836 is written here and the file is 28844 bytes long.
    out << quint32(36 + frames * 2);
    out.writeRawData("WAVEfmt ", 8);
    // The casts fix each field's width. 96000 bytes a second is 48000 frames of 2 bytes, so a
    // change of rate or sample size must reach all of these and the sizes around them.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(48000) << quint32(96000) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(frames * 2);
    for (quint32 i = 0; i < frames; ++i)
        out << qint16(std::lround(16384 * std::sin(2 * M_PI * 440 * i / 48000.0)));
    // Pushes the buffered bytes out now, so that a write that fails then makes the result false.
    return f.flush();
}

double ms(Clock::time_point a, Clock::time_point b)
{
    return double(std::chrono::duration_cast<std::chrono::microseconds>(b - a).count()) / 1000.0;
}

// Lets the recorder hand over the samples heard up to now.
void settle(int msecs)
{
    QDeadlineTimer d(msecs);
    while (!d.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Figures {
    std::vector<double> v;
    // Sorts v in place, so the order of the calls is lost once this has run. An even count gives
    // the upper of the two middle values: of four, v[2]. With no values it gives 0.
    double median()
    {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double min() const { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
    double max() const { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
    void print(const char* what)
    {
        std::printf("%-40s median %6.1f ms  min %6.1f  max %6.1f  (%zu)\n", what, median(), min(), max(), v.size());
    }
};

} // namespace

bool RunCqCalls(int calls)
{
    // A missing tool counts as a skip, not a failure, hence true.
    if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("paplay")).isEmpty()) {
        std::printf("CQ calls: skipped, socat or paplay is not installed\n");
        return true;
    }
    PulseSink sink;
    if (!sink.ready()) {
        std::printf("CQ calls: skipped, no private pulseaudio server\n");
        return true;
    }
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("cq.wav"));
    if (!writeTone(file, 0.3))
        return false;
    // Kept to be put back at the end; a null array means the variable was not set at all.
    const QByteArray comDir = qgetenv("NUBRIX_COM_DIR");
    qputenv("NUBRIX_COM_DIR", dir.path().toLocal8Bit());
    bool ok = true;
    {
        // The near end is called COM5 in the folder just put in NUBRIX_COM_DIR, to match
        // SetPortNo(5) below. The pair, the rig and the runner are declared in the order they need
        // each other, so they end in reverse.
        SocatPair pair(dir.filePath(QStringLiteral("COM5")), dir.filePath(QStringLiteral("far5")));
        TimedKenwood rig;
        SimRunner runner(pair.far(), rig);
        EventClock clock;
        RigLink link{clock};
        RigSettings settings;
        // Index 2 is the link's own slot and must agree with RigPorts[2] and PortOpen(2); the COM
        // number is a separate thing.
        settings.RigComUse[2] = true;
        link.ApplySettings(settings);
        auto port = std::make_unique<SerialPort>();
        port->SetPortNo(5);
        link.RigPorts[2] = std::move(port);
        link.SwitchRigPorts(true);
        LogWindow window;
        window.RigCode = 0x1001; // Kenwood on port 2
        CqHost host;
        host.ActiveTarget = [&window] { return &window; };
        Clock::time_point keyedAt;
        host.KeyPtt = [&link, &keyedAt](RigTarget& w) {
            link.KeyPtt(w);
            keyedAt = Clock::now();
        };
        host.ReleasePtt = [&link] { link.ReleasePtt(); };
        CqRun run(host);

        // On: the keying frame at the simulator past socat; out: taken from
        // the program's end of the pty (the keying call's return).
        Figures onToFirst, outToFirst, outToSim, lastToOff, paplayStart;
        int soundFirst = 0, soundBeforeOut = 0, offFirst = 0;
        for (int i = 0; i < calls && ok && pair.ready() && link.PortOpen(2); ++i) {
            rig.ClearChanges();
            const auto start = Clock::now();
            QString error;
            // Waits up to 5 s for PTT to have gone on and off and for the run to be over; two
            // changes alone would not show that the playing had ended.
            ok = run.Play(file, true, &error) &&
                waitFor([&] { return rig.Changes().size() >= 2 && !rig.Keyed() && !run.Playing(); }, 5000);
            settle(60);
            const auto changes = rig.Changes();
            Clock::time_point first, last;
            // Exactly two changes are wanted, because they are read below as PTT on and PTT off.
            if (!ok || changes.size() != 2 || !sink.heard(start, &first, &last)) {
                std::printf("CQ call %d failed: %s\n", i + 1, qPrintable(error));
                ok = false;
                break;
            }
            // Positive when the sound follows PTT: keyed at 100 ms and heard at 130 ms gives 30.
            // Sound ahead of PTT gives a negative figure.
            onToFirst.v.push_back(ms(changes[0].first, first));
            outToFirst.v.push_back(ms(keyedAt, first));
            outToSim.v.push_back(ms(keyedAt, changes[0].first));
            lastToOff.v.push_back(ms(last, changes[1].first));
            soundFirst += first < changes[0].first;
            soundBeforeOut += first < keyedAt;
            offFirst += changes[1].first < last;

            // The stamp is taken before the process is spawned, so the figure includes paplay's
            // own start-up.
            const auto paplayAt = Clock::now();
            pid_t pid = spawn({"paplay", file.toStdString()});
            int status = 0;
            ::waitpid(pid, &status, 0);
            settle(60);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !sink.heard(paplayAt, &first, &last)) {
                std::printf("paplay %d failed\n", i + 1);
                ok = false;
                break;
            }
            paplayStart.v.push_back(ms(paplayAt, first));
        }
        link.SwitchRigPorts(false);
        std::printf("%d CQ calls of 0.3 s beside paplay, PTT on a pty to the rig simulator, sound at the sink:\n",
                    int(onToFirst.v.size()));
        onToFirst.print("  PTT at the rig to the first sample");
        paplayStart.print("  paplay's start to its first sample");
        outToFirst.print("  PTT out of the program to the first");
        outToSim.print("  PTT out of the program to the rig");
        lastToOff.print("  the last sample to PTT off at the rig");
        const double m = onToFirst.median(), p = paplayStart.median();
        // The stricter limit decides: a paplay median of 30 ms allows 80 ms, one of 60 ms allows
        // 100 ms. A missed goal is only printed and leaves the result as it is.
        std::printf("  goals: PTT to sound %.1f <= paplay %.1f + 50 and <= 100: %s; sound before PTT at the rig in "
                    "%d calls, before it left the program in %d: %s; PTT off before the last sample in %d: %s; last "
                    "sample to off median %.1f, max %.1f <= 150: %s\n",
                    m, p, m <= p + 50 && m <= 100 ? "met" : "MISSED", soundFirst, soundBeforeOut,
                    soundFirst == 0 ? "met" : "MISSED", offFirst, offFirst == 0 ? "met" : "MISSED", lastToOff.median(),
                    lastToOff.max(), lastToOff.max() <= 150 ? "met" : "MISSED");
    }
    // An unset variable is removed again rather than left behind empty.
    if (comDir.isNull())
        qunsetenv("NUBRIX_COM_DIR");
    else
        qputenv("NUBRIX_COM_DIR", comDir);
    return ok;
}

} // namespace nubrix::bench
