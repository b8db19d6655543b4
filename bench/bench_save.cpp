// Saving a QSO from LOG A on a log of a million QSOs, offscreen, beside the
// engine's own durable save (append and flush) in the same run: the save to
// a cleared window and a painted row, the same with the mirror database, and
// in shared mode with another process appending between the saves.
//
//   save_bench [--benchmark_filter=...]     (NUBRIX_BENCH_QSOS changes the size)
#include "bench/BenchApp.h"
#include "bench/BenchLog.h"
#include "bench/BenchRuntime.h"
#include "core/MainWindow.h"
#include "core/MirrorRules.h"
#include "core/LogGridView.h"
#include "core/InputWindow.h"
#include "core/ByteLimitedEdit.h"
#include "core/Program.h"
#include "engine/Nubrix50.h"
#include "platform/RegistryStore.h"
#include "platform/TextCodec.h"

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace nubrix;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The other computer: a process made before anything is open, which on each
// byte from the pipe appends one QSO through the shared save and answers.
struct Other {
    pid_t pid = -1;
    int to = -1, from = -1;

    void Fork()
    {
        int a[2], b[2];
        if (::pipe(a) != 0 || ::pipe(b) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(a[1]);
            ::close(b[0]);
            serve(a[0], b[1]);
        }
        ::close(a[0]);
        ::close(b[1]);
        to = a[1];
        from = b[0];
    }
    // The first message is the data path; every later one asks for a QSO.
    bool Ask(const std::string& text)
    {
        const std::uint32_t n = std::uint32_t(text.size());
        char ok = 0;
        return ::write(to, &n, 4) == 4 && ::write(to, text.data(), n) == ssize_t(n) && ::read(from, &ok, 1) == 1 &&
            ok == 'y';
    }
    void End()
    {
        if (pid > 0) {
            ::close(to);
            ::close(from);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

private:
    [[noreturn]] static void serve(int in, int out)
    {
        auto log = std::make_unique<LogBlock>();
        std::memset(log.get(), 0, sizeof(LogBlock));
        SaveTarget t;
        t.Log = log.get();
        t.Shared = true;
        t.HoldMs = 100;
        t.HostName = "other";
        bench::BenchQsoSource source(1000, 77);
        bool open = false;
        for (;;) {
            std::uint32_t n = 0;
            if (::read(in, &n, 4) != 4)
                break;
            std::string text(n, '\0');
            if (n && ::read(in, text.data(), n) != ssize_t(n))
                break;
            char ok = 'n';
            if (!open) {
                SetDbsShare(1);
                open = NubrixOpen(nullptr, log.get(), text.c_str(), 0) == 0;
                ok = open ? 'y' : 'n';
            } else {
                const bench::BenchQso q = source.Next();
                SaveRequest r;
                r.Items = {q.call, q.date, q.time, "599",  "599", q.freq,    q.mode,
                           q.code, q.gl,   "J",    q.name, q.qth, q.remarks, ""};
                ok = SaveQso(t, r).Result == SaveResult::Written ? 'y' : 'n';
            }
            if (::write(out, &ok, 1) != 1)
                break;
        }
        if (open)
            NubrixClose(log.get(), 0);
        ::_exit(0);
    }
};

struct World {
    std::unique_ptr<bench::BenchDir> dir;
    std::unique_ptr<MainWindow> main;
    std::string dataPath;
    Other other;
};

World* w = nullptr;

bool setUp()
{
    w->dir = std::make_unique<bench::BenchDir>("nubrix-save-bench");
    const QString root = QString::fromStdString(w->dir->Path());
    if (!bench::PointHomeInto(root) || !bench::MakeProgramFolders(root, {"/data", "/mirror"}))
        return false;
    {
        SettingsStore ini(root + QStringLiteral("/prog/Nubrixw.ini"), false);
        ini.WriteString("Config", "Main", "0,0,0,1280,1024");
        // No question before a write, no tally of new data.
        ini.WriteString("Kankyo", "KSet", "0");
    }
    w->dataPath = QFile::encodeName(root + QStringLiteral("/data/NUBRIX.MST")).toStdString();
    if (!bench::WriteBenchLog(w->dataPath, bench::BenchQsoCount())) {
        std::fprintf(stderr, "save_bench: the log could not be written\n");
        return false;
    }
    w->main = bench::StartShownMainWindow(root, w->dataPath, QSize(1280, 1024));
    if (!w->main)
        return false;
    if (!InputWindows[0]) {
        std::fprintf(stderr, "save_bench: no LOG A\n");
        return false;
    }
    InputWindow::SaveHoldMs = 100;
    return true;
}

void tearDown()
{
    if (w->main)
        EndProgram(std::move(w->main));
    w->other.End();
    w->dir.reset();
}

void fillLogA(const bench::BenchQso& q)
{
    InputWindow& a = *InputWindows[0];
    const std::string texts[15] = {{},     q.call, q.date, q.time, "599", "599",     q.freq, q.mode,
                                   q.code, q.gl,   "J",    q.name, q.qth, q.remarks, {}};
    for (int i = 1; i <= 14; ++i)
        a.Items[std::size_t(i)]->SetTextLimited(fromCp932(texts[i]));
    a.Idle = false;
}

// The peer: the engine's durable save of the same QSOs.
void BM_EngineDurableSave(benchmark::State& st)
{
    bench::BenchQsoSource source(1000, 3);
    for (auto _ : st) {
        bench::FillBenchQso(LOG, source.Next());
        const auto t0 = Clock::now();
        int answer = 0;
        if (ZVK_append(&LOG, 16, &answer) != 0 || ZVK_flush(&LOG) != 0) {
            st.SkipWithError("append failed");
            break;
        }
        st.SetIterationTime(since(t0));
    }
}

// Save in LOG A until the window is cleared and the new row is painted.
void saveLogA(benchmark::State& st, unsigned seed)
{
    InputWindow& a = *InputWindows[0];
    bench::BenchQsoSource source(1000, seed);
    std::vector<double> times;
    for (auto _ : st) {
        fillLogA(source.Next());
        const auto t0 = Clock::now();
        if (a.SaveBtnClick(a.SaveBtn) != SaveResult::Written) {
            st.SkipWithError("save failed");
            break;
        }
        w->main->VwrGrid1->repaint();
        const double s = since(t0);
        times.push_back(s);
        st.SetIterationTime(s);
    }
    // The median and 95th percentile, which desktop_bench compares with.
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        st.counters["p50_ms"] = times[times.size() / 2] * 1000;
        st.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)] * 1000;
    }
}

void BM_SaveLogA(benchmark::State& st) { saveLogA(st, 4); }

void BM_SaveLogAMirror(benchmark::State& st)
{
    const QString root = QString::fromStdString(w->dir->Path());
    TheEnvSettings.QDB2 = toCp932(root + QStringLiteral("/mirror"));
    const std::string path = MirrorPathFor(TheEnvSettings.QDB2, std::string(LOG.QsoPath));
    if (!CopyQsoFileToMirror(LOG, TheEnvSettings.MirrorDbf, path)) {
        st.SkipWithError("mirror copy failed");
        return;
    }
    TheEnvSettings.RigComUse[11] = true;
    saveLogA(st, 5);
    const bool kept = TheEnvSettings.RigComUse[11];
    TheEnvSettings.RigComUse[11] = false;
    dbf_close(&TheEnvSettings.MirrorDbf);
    if (!kept)
        st.SkipWithError("the mirror was turned off");
}

// Shared mode, the other process appending one QSO before each save.
void BM_SaveLogAShared(benchmark::State& st)
{
    SetDbsShare(1);
    w->main->R21Click(false); // the log opened anew, for shared use
    if (!w->other.Ask(w->dataPath)) {
        st.SkipWithError("the other process could not open the log");
        return;
    }
    InputWindow& a = *InputWindows[0];
    bench::BenchQsoSource source(1000, 6);
    double worst = 0;
    std::vector<double> times;
    for (auto _ : st) {
        if (!w->other.Ask("qso")) {
            st.SkipWithError("the other process could not save");
            break;
        }
        fillLogA(source.Next());
        const auto t0 = Clock::now();
        if (a.SaveBtnClick(a.SaveBtn) != SaveResult::Written) {
            st.SkipWithError("save failed");
            break;
        }
        w->main->VwrGrid1->repaint();
        const double s = since(t0);
        worst = std::max(worst, s);
        times.push_back(s);
        st.SetIterationTime(s);
    }
    st.counters["worst_ms"] = worst * 1000;
    if (!times.empty()) {
        // The first save after the open, and the 95th percentile of all.
        st.counters["first_ms"] = times.front() * 1000;
        std::vector<double> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        st.counters["p95_ms"] = sorted[std::min(sorted.size() - 1, sorted.size() * 95 / 100)] * 1000;
    }
}

} // namespace

int main(int argc, char** argv)
{
    World world;
    w = &world;
    // Made before anything is open, so it shares no open table with us.
    world.other.Fork();
    const bench::RuntimeFolder runtime;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!setUp()) {
        std::fprintf(stderr, "save_bench: could not set up the log\n");
        tearDown();
        return 1;
    }
    benchmark::RegisterBenchmark("Save/engine_durable", BM_EngineDurableSave)
        ->UseManualTime()
        ->Iterations(100)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Save/log_a", BM_SaveLogA)
        ->UseManualTime()
        ->Iterations(100)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Save/log_a_mirror", BM_SaveLogAMirror)
        ->UseManualTime()
        ->Iterations(100)
        ->Unit(benchmark::kMillisecond);
    // Last: shared use cannot be switched off again in this process.
    benchmark::RegisterBenchmark("Save/log_a_shared", BM_SaveLogAShared)
        ->UseManualTime()
        ->Iterations(20)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tearDown();
    return 0;
}
