// Rig CAT costs: parse throughput per protocol family on realistic reply
// streams read 1024 bytes at a time, and the latency from a CI-V frame
// written on a pty to the window's new Freq text through the serial port
// component and the rig link.
#include "rig/SerialPort.h"
#include "engine/Nubrix50.h"
#include "rig/RigCodecs.h"
#include "rig/RigLink.h"
#include "bench/BenchRuntime.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <pty.h>
#include <unistd.h>

using namespace nubrix;

namespace {

// Makes up rig traffic and measures how fast it is understood. The Parse benchmarks take a
// prepared stream, pass it through a codec in blocks and count what comes back. CivFrameToFreqText
// sends single frames through a pty instead and waits until the serial port and the rig link have
// brought each one to a window. That wait turns Qt's event loop, so main creates the application
// before it runs the benchmarks.
std::string civFreq(long long hz)
{
    // The length is given because the last byte is zero, and a plain C string would end before it.
    std::string f("\xFE\xFE\xE0\x94\x00", 5);
    // Two decimal digits to a byte, lowest pair first: 14000010 Hz becomes the bytes 10 00 00 14
    // 00 in hex.
    for (int i = 0; i < 5; ++i) {
        const int two = static_cast<int>(hz % 100);
        f.push_back(static_cast<char>((two / 10) << 4 | (two % 10)));
        hz /= 100;
    }
    return f + "\xFD";
}

// About a megabyte of what each family's rig sends while it is polled.
std::string stream(int family)
{
    std::string s;
    long long hz = 7000000;
    // Each round adds 10 Hz, so no two records carry the same frequency. The last record is
    // written whole, so the stream may run slightly past 1 MiB.
    while (s.size() < (1u << 20)) {
        hz += 10;
        char b[64];
        switch (family) {
        case 0: // our request echoed, then the frequency and mode replies
            s += std::string("\xFE\xFE\x94\xE0\x03\xFD", 6) + civFreq(hz) +
                std::string("\xFE\xFE\xE0\x94\x04\x03\x02\xFD", 8);
            break;
        case 1:
            std::snprintf(b, sizeof b, "IF%011lld     +000000000020000000;", hz);
            s += b;
            break;
        case 2: {
            // Counts in steps of 10 Hz and packs eight digits, highest pair first, the reverse of
            // civFreq: 7000010 Hz gives 700001 and the bytes 00 70 00 01 in hex.
            const long long v = hz / 10;
            s.push_back(static_cast<char>(((v / 10000000) % 10) << 4 | ((v / 1000000) % 10)));
            s.push_back(static_cast<char>(((v / 100000) % 10) << 4 | ((v / 10000) % 10)));
            s.push_back(static_cast<char>(((v / 1000) % 10) << 4 | ((v / 100) % 10)));
            s.push_back(static_cast<char>(((v / 10) % 10) << 4 | (v % 10)));
            s.push_back('\x01');
            break;
        }
        default:
            // Eight digits keep the line at 13 bytes; the frequency stays under 8 MHz by the time
            // the stream is full.
            std::snprintf(b, sizeof b, "L2%08lldA\r\n", hz);
            s += b;
            break;
        }
    }
    return s;
}

template <class Feed> void parse(benchmark::State& state, int family, Feed feed)
{
    // Built before the timed loop, so that making the stream does not count.
    const std::string s = stream(family);
    std::size_t events = 0;
    for (auto _ : state) {
        for (std::size_t p = 0; p < s.size(); p += 1024)
            events += feed(std::string_view(s).substr(p, 1024));
    }
    // Keeps the event count in use, so that the compiler cannot drop the parsing as having no
    // effect.
    benchmark::DoNotOptimize(events);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}

} // namespace

static void ParseCiv(benchmark::State& state)
{
    // One codec serves the whole run: a round of the stream is 25 bytes, so a block of 1024 ends
    // in the middle of a frame.
    CivCodec c;
    parse(state, 0, [&](std::string_view b) { return c.Feed(b).size(); });
}
BENCHMARK(ParseCiv);

static void ParseKenwood(benchmark::State& state)
{
    KenwoodCodec c;
    parse(state, 1, [&](std::string_view b) { return c.Feed(b, 0).size(); });
}
BENCHMARK(ParseKenwood);

static void ParseFt847(benchmark::State& state)
{
    // The rig answers one status request at a time: five bytes a read.
    YaesuCodec c(YaesuRig::Ft847);
    parse(state, 2, [&](std::string_view b) {
        std::size_t n = 0;
        for (std::size_t p = 0; p < b.size(); p += 5)
            n += c.Feed(b.substr(p, 5), false).size();
        return n;
    });
}
BENCHMARK(ParseFt847);

static void ParseJst245(benchmark::State& state)
{
    // One state line a read, as the rig answers.
    JstCodec c;
    parse(state, 3, [&](std::string_view b) {
        std::size_t n = 0;
        for (std::size_t p = 0; p < b.size(); p += 13)
            n += c.Feed(b.substr(p, 13)).size();
        return n;
    });
}
BENCHMARK(ParseJst245);

namespace {

struct NoWaitClock : RigClock {
    void Sleep(int) override { }
    void ProcessEvents() override { }
    void StartTimer1(int) override { }
    void StopTimer1() override { }
};

struct Window : RigTarget {
    // The benchmark watches this count to learn that a frame has arrived.
    int writes = 0;
    void SetFreqEdText(const std::string&) override { ++writes; }
    void SetModeEdText(const std::string&) override { }
};

} // namespace

static void CivFrameToFreqText(benchmark::State& state)
{
    QTemporaryDir dir;
    qputenv("NUBRIX_COM_DIR", dir.path().toLocal8Bit());
    int master = -1, slave = -1;
    char name[128];
    // The pty's slave end gets the name COM1 in the folder that NUBRIX_COM_DIR names, to match
    // SetPortNo(1) below.
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0 ||
        ::symlink(name, (dir.path() + QStringLiteral("/COM1")).toLocal8Bit().constData()) != 0) {
        state.SkipWithError("no pty");
        return;
    }
    NoWaitClock clock;
    RigLink link(clock);
    Window win;
    win.RigCode = 0x94;
    win.RigFlags = 0x10; // every digit, so each frame is a new text
    link.FreqDigits = 16;
    link.ActiveTarget = [&] { return &win; };
    link.FreqBand = FreqPCheck;
    auto port = std::make_unique<SerialPort>();
    port->SetPortNo(1);
    port->OnReceive = [&](CustomSerialPort*, int) { link.OnCivPortRead(); };
    // The object stays where it is when its owner changes, so this pointer remains good after the
    // move into the link.
    SerialPort* p = port.get();
    link.RigPorts[1] = std::move(port);
    p->Open();
    if (p->Handle() < 1) {
        state.SkipWithError("COM1 did not open");
        return;
    }
    std::vector<double> us;
    long long hz = 14000000;
    for (auto _ : state) {
        us.clear();
        for (int i = 0; i < 1000; ++i) {
            const std::string f = civFreq(hz += 10);
            const int before = win.writes;
            // Started before the write, so the figure covers the pty, the event loop and the link
            // together.
            const auto t0 = std::chrono::steady_clock::now();
            if (::write(master, f.data(), f.size()) != static_cast<ssize_t>(f.size()))
                break;
            // Spins without sleeping, so that no wake-up delay is added, and gives up on a frame
            // after one second.
            while (win.writes == before && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(1))
                QCoreApplication::processEvents();
            if (win.writes == before) {
                state.SkipWithError("the frame did not reach the window");
                break;
            }
            us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["median_us"] = us[us.size() / 2];
        // With 1000 samples this is us[990], and the median is us[500]; both rely on the sort
        // above.
        state.counters["p99_us"] = us[us.size() * 99 / 100];
    }
    // The link lets go of its port before the two pty ends under it are closed.
    link.SwitchRigPorts(false);
    ::close(master);
    ::close(slave);
    qunsetenv("NUBRIX_COM_DIR");
}
// One iteration already holds 1000 frames, and the counters carry the latencies; the reported time
// is for the whole batch.
BENCHMARK(CivFrameToFreqText)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // A platform chosen by the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared ahead of the application, so it is also removed after the application has ended.
    const nubrix::bench::RuntimeFolder runtime;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
