// The input window's commands over the main window on a log of a million
// QSOs with seven input windows, offscreen: Clear, its undo, paste of a
// whole entry, the newest record's Code and QTH, the Code field's second
// form and the edit window's record scroll, each until the window has
// painted; beside a plain window of 14 line edits given their texts and
// repainted, in the same run. Last, the Freq item sent to a simulated
// CI-V transceiver on a pty (socat), until the rig took it.
//
//   input_commands_bench [--benchmark_filter=...]     (NUBRIX_BENCH_QSOS changes the size)
#include "bench/BenchApp.h"
#include "bench/BenchLog.h"
#include "core/ByteLimitedEdit.h"
#include "core/InputSettingsDialog.h"
#include "core/InputWindow.h"
#include "core/MainWindow.h"
#include "core/Program.h"
#include "engine/Nubrix50.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"
#include "rig/RigCodecs.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

#include "rig/sim/RigSims.h"
#include "rig/sim/SocatPair.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace nubrix;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct World {
    std::unique_ptr<bench::BenchDir> dir;
    std::unique_ptr<MainWindow> main;
    double plainP99 = 0;
};

World* w = nullptr;

const char* const kEntry[14] = {"JA1ABC", "24/05/01", "12:34J", "599",  "579",     "7.026",    "CW",
                                "1001",   "PM95",     "J",      "Taro", "Chiyoda", "remark 1", "remark 2"};

bool setUp()
{
    w->main = bench::StartWithLogWindows(QString::fromStdString(w->dir->Path()), "input_commands_bench", true);
    if (!w->main)
        return false;
    if (!InputWindows[kEditWindowNo]) {
        std::fprintf(stderr, "input_commands_bench: no edit window\n");
        return false;
    }
    // A prefecture for the Code field's second form.
    std::memset(&LOG.Master, ' ', sizeof LOG.Master);
    const std::string name = cp932::padRight(toCp932(QString::fromUtf8("東京都 [とうきょうと]")), 34);
    std::memcpy(LOG.Master.Code, "10    ", 6);
    std::memcpy(LOG.Master.QTH, name.data(), 34);
    std::memset(LOG.Master.WkdCfm, 0, sizeof LOG.Master.WkdCfm);
    std::memset(LOG.Master.Position, 0, 6);
    LOG.Master.Position[0] = 0xFF;
    int answer = 0;
    if (ZVK_append(&LOG, 34, &answer) != 0) {
        std::fprintf(stderr, "input_commands_bench: the master record could not be written\n");
        return false;
    }
    return true;
}

void tearDown()
{
    if (w->main)
        EndProgram(std::move(w->main));
    w->dir.reset();
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void report(benchmark::State& st, const std::vector<double>& times, bool againstPlain)
{
    double sum = 0;
    for (double t : times)
        sum += t;
    st.counters["mean_ms"] = times.empty() ? 0 : 1000 * sum / static_cast<double>(times.size());
    st.counters["p50_ms"] = 1000 * percentile(times, 0.50);
    st.counters["p90_ms"] = 1000 * percentile(times, 0.90);
    st.counters["p99_ms"] = 1000 * percentile(times, 0.99);
    st.counters["worst_ms"] = times.empty() ? 0 : 1000 * *std::max_element(times.begin(), times.end());
    st.counters["records"] = LOG.RecordCount();
    if (againstPlain && w->plainP99 > 0)
        st.counters["p99_vs_plain"] = percentile(times, 0.99) / w->plainP99;
}

// Times one step per iteration: prepare (untimed), then step and a repaint of target.
template <typename Prepare, typename Step>
std::vector<double> timed(benchmark::State& st, QWidget* target, Prepare prepare, Step step)
{
    std::vector<double> times;
    for (auto _ : st) {
        prepare();
        const auto t0 = Clock::now();
        step();
        target->repaint();
        const double s = since(t0);
        st.SetIterationTime(s);
        times.push_back(s);
    }
    return times;
}

InputWindow& logA() { return *InputWindows[0]; }

void fillEntry(InputWindow& a)
{
    for (int i = 1; i <= 14; ++i)
        a.Items[std::size_t(i)]->setText(QString::fromUtf8(kEntry[i - 1]));
    a.Idle = 0;
    a.ClearTag = 0;
}

// The peer: 14 plain line edits in a window of LOG A's size, given their texts and repainted.
void BM_PlainLineEditsSet(benchmark::State& st)
{
    QWidget window;
    window.resize(logA().size());
    std::array<QLineEdit*, 14> edits{};
    for (int i = 0; i < 14; ++i) {
        edits[std::size_t(i)] = new QLineEdit(&window);
        edits[std::size_t(i)]->setGeometry(logA().Items[std::size_t(i + 1)]->geometry());
        edits[std::size_t(i)]->setFont(logA().Items[std::size_t(i + 1)]->font());
    }
    window.show();
    QApplication::processEvents();
    int n = 0;
    const auto times = timed(
        st, &window, [] {},
        [&] {
            const bool empty = n++ % 2;
            for (int i = 0; i < 14; ++i)
                edits[std::size_t(i)]->setText(empty ? QString() : QString::fromUtf8(kEntry[i]));
        });
    report(st, times, false);
    w->plainP99 = percentile(times, 0.99);
}

void BM_Clear(benchmark::State& st)
{
    InputWindow& a = logA();
    const auto times = timed(
        st, &a, [&] { fillEntry(a); }, [&] { a.ClrBtnClick(a.Qbtn[15]); });
    report(st, times, true);
}

// The double click on Clear that restores the entry it took.
void BM_UndoClear(benchmark::State& st)
{
    InputWindow& a = logA();
    const auto times = timed(
        st, &a,
        [&] {
            a.SkipNextClear = false;
            fillEntry(a);
            a.ClrBtnClick(a.Qbtn[15]);
            a.Qbtn15MouseDown(); // the first press
        },
        [&] { a.Qbtn15MouseDown(); });
    if (a.CallsEd->text() != QString::fromUtf8(kEntry[0]))
        st.SkipWithError("the undo restored nothing");
    report(st, times, true);
}

void BM_PasteAll(benchmark::State& st)
{
    InputWindow& a = logA();
    QString text;
    for (const char* line : kEntry)
        text += QString::fromUtf8(line) + QStringLiteral("\r\n");
    QApplication::clipboard()->setText(text);
    const auto times = timed(
        st, &a, [&] { a.ClrBtnClick(nullptr); }, [&] { a.KZC1Click(0); });
    if (a.QthEd->text() != QString::fromUtf8(kEntry[11]))
        st.SkipWithError("the paste set nothing");
    report(st, times, true);
}

void BM_CodeAndQthFromNewest(benchmark::State& st)
{
    InputWindow& a = logA();
    const auto times = timed(
        st, &a, [&] { a.CodeEd->clear(); }, [&] { a.V1Click(); });
    if (a.CodeEd->text().isEmpty())
        st.SkipWithError("no code from the newest record");
    report(st, times, false);
}

// Shift+Enter in Code holding a prefecture number: its name into QTH.
void BM_CodeSecondForm(benchmark::State& st)
{
    InputWindow& a = logA();
    const auto times = timed(
        st, &a,
        [&] {
            a.CodeEd->setText(QStringLiteral("10"));
            a.QthEd->clear();
            a.FocusItem = ItCode;
        },
        [&] { a.FieldButtonAction(ItCode, true); });
    if (a.QthEd->text() != QString::fromUtf8("東京都"))
        st.SkipWithError("the prefecture was not cut");
    report(st, times, false);
}

// The edit window's scroll bar along kind by delta; wrap starts at the end each time.
void scroll(benchmark::State& st, int kind, int delta, bool wrap)
{
    InputWindow& e = *InputWindows[kEditWindowNo];
    if (!e.isVisible())
        w->main->ShowEditWindow(false);
    e.EditSource = kind;
    e.IgnoreNextScroll = false;
    const int count = LOG.RecordCount();
    if (!wrap) {
        e.EditRecordNo = count / 2;
        e.ReadEditRecord(true);
    }
    const auto times = timed(
        st, &e,
        [&] {
            if (wrap) {
                if ((delta > 0 ? ZVK_btm(&LOG, kind) : ZVK_top(&LOG, kind)) == 0)
                    e.EditRecordNo = LOG.CurRecNo();
                e.ReadEditRecord(true);
            }
        },
        [&] { e.ScrBar1Scroll(delta); });
    report(st, times, false);
}

// The rig item "set frequency" from the click until the rig on the pty
// holds the frequency; two frequencies in turn, the mode unchanged.
void BM_RigFrequency(benchmark::State& st)
{
    const QString com = QString::fromStdString(w->dir->Path()) + QStringLiteral("/com");
    QDir().mkpath(com);
    qputenv("NUBRIX_COM_DIR", QFile::encodeName(com));
    ratest::SocatPair pair(com + QStringLiteral("/COM5"), com + QStringLiteral("/far5"));
    if (!pair.ready() || pair.far() < 0) {
        st.SkipWithError("socat gave no pty pair");
        return;
    }
    ratest::CivSim sim(0x94);
    ratest::SimRunner run(pair.far(), sim);
    InputWindow& a = logA();
    a.RigCode = 148; // CI-V at 0x94
    a.RigFlags = 1;
    a.TransverterOffset = 0;
    TheEnvSettings.RigComUse.fill(false);
    TheEnvSettings.RigComUse[1] = true;
    TheEnvSettings.SrCom[0] = 5;
    InputSettingsDialog& rig = *TheInputSettingsDialog;
    rig.Link.ActiveTarget = [&a]() -> RigTarget* { return &a; };
    rig.RigPort(1)->SetPortNo(5); // the ports were made at the start, before this setting
    rig.SwitchRigPorts(true);
    a.FreqEd->setText(QStringLiteral("7.0745"));
    a.ModeEd->setText(QStringLiteral("CW"));
    const auto rigAt = [&sim](long long hz) {
        std::lock_guard<std::mutex> g(sim.m);
        return sim.s.freqA == hz;
    };
    // The bytes go out on the port's own thread: the event loop is not
    // needed until the rig's answer comes back.
    const auto waitRig = [&](long long hz) {
        const auto t0 = Clock::now();
        while (!rigAt(hz) && since(t0) < 2)
            std::this_thread::yield();
        return rigAt(hz);
    };
    a.RigFRClick(); // the mode goes with the first only
    if (!waitRig(7074500)) {
        st.SkipWithError("the rig never took the frequency");
        rig.SwitchRigPorts(false);
        return;
    }
    std::vector<double> times;
    int n = 0;
    for (auto _ : st) {
        const bool up = n++ % 2 == 0;
        a.FreqEd->setText(up ? QStringLiteral("7.0746") : QStringLiteral("7.0745"));
        // Whatever answer or poll is still due is read first.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        const auto t0 = Clock::now();
        a.RigFRClick();
        if (!waitRig(up ? 7074600 : 7074500)) {
            st.SkipWithError("the rig missed a frequency");
            break;
        }
        const double s = since(t0);
        st.SetIterationTime(s);
        times.push_back(s);
    }
    // The peer: the same frame written straight to the port's pty.
    std::vector<double> raw;
    const int fd = ::open(QFile::encodeName(com + QStringLiteral("/COM5")).constData(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    for (int i = 0; fd >= 0 && i < static_cast<int>(times.size()); ++i) {
        const bool up = i % 2 == 0;
        const RigBytes frame = CivSetFrequency(0x94, *RigFrequencyDigits(up ? "7.0747" : "7.0745"));
        for (int k = 0; k < 3; ++k)
            QApplication::processEvents();
        const auto t0 = Clock::now();
        if (::write(fd, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size()) ||
            !waitRig(up ? 7074700 : 7074500))
            break;
        raw.push_back(since(t0));
    }
    if (fd >= 0)
        ::close(fd);
    rig.SwitchRigPorts(false);
    TheEnvSettings.RigComUse.fill(false);
    report(st, times, false);
    if (!raw.empty()) {
        st.counters["raw_write_p50_ms"] = 1000 * percentile(raw, 0.50);
        st.counters["raw_write_p99_ms"] = 1000 * percentile(raw, 0.99);
        st.counters["p99_vs_raw_write"] = percentile(times, 0.99) / percentile(raw, 0.99);
    }
}

void BM_ScrollLine(benchmark::State& st) { scroll(st, int(st.range(0)), 1, false); }
void BM_ScrollLineBack(benchmark::State& st) { scroll(st, int(st.range(0)), -1, false); }
void BM_ScrollPage(benchmark::State& st) { scroll(st, int(st.range(0)), 10, false); }
void BM_ScrollPageBack(benchmark::State& st) { scroll(st, int(st.range(0)), -10, false); }
void BM_ScrollWrap(benchmark::State& st) { scroll(st, int(st.range(0)), 1, true); }

} // namespace

BENCHMARK(BM_PlainLineEditsSet)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_Clear)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_UndoClear)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);
BENCHMARK(BM_PasteAll)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_CodeAndQthFromNewest)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_CodeSecondForm)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_ScrollLine)->Arg(24)->Arg(16)->Arg(17)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);
BENCHMARK(BM_ScrollLineBack)->Arg(24)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);
BENCHMARK(BM_ScrollPage)->Arg(24)->Arg(16)->Arg(17)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);
BENCHMARK(BM_ScrollPageBack)->Arg(24)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);
BENCHMARK(BM_ScrollWrap)->Arg(24)->Arg(16)->Arg(17)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_RigFrequency)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    World world;
    w = &world;
    world.dir = std::make_unique<bench::BenchDir>("nubrix-input-commands-bench");
    if (!bench::PointHomeInto(QString::fromStdString(world.dir->Path())))
        return 1;
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    int rc = 0;
    if (setUp())
        ::benchmark::RunSpecifiedBenchmarks();
    else
        rc = 1;
    tearDown();
    ::benchmark::Shutdown();
    return rc;
}
