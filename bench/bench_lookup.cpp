// The callsign lookup from LOG A on a log of a million QSOs, offscreen:
// from posting Enter to the callsign to the previous-QSO list's fill and
// one repaint of its rows, beside the engine-only walk of the same QSOs in
// the same run. Callsigns of 500 and 20,000 QSOs; user list U of 100,000
// entries, V and W of 10,000; a member list above 10,000.
//
//   lookup_bench [--benchmark_filter=...]     (NUBRIX_BENCH_QSOS changes the size)
#include "bench/BenchApp.h"
#include "bench/BenchLog.h"
#include "bench/BenchRuntime.h"
#include "core/MainWindow.h"
#include "core/InputWindow.h"
#include "core/ByteLimitedEdit.h"
#include "core/Program.h"
#include "engine/Nubrix50.h"
#include "platform/RegistryStore.h"
#include "platform/TextCodec.h"
#include "lookup/PreviousQsoList.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

using namespace nubrix;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct World {
    std::unique_ptr<bench::BenchDir> dir;
    std::unique_ptr<MainWindow> main;
    std::string dataPath;
};
World* w = nullptr;

bool writeList(const QString& path, const char* title, int n, const char* prefix)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(title);
    f.write("\r\n");
    for (int i = 0; i < n; ++i)
        f.write(QStringLiteral("%1%2\tName%2\t1001\tTokyo\tremarks %2\r\n")
                    .arg(QString::fromLatin1(prefix))
                    .arg(i)
                    .toLatin1());
    // The two benchmark stations are in every list.
    f.write("JA1LKP\tLookup\t100110\tChiyoda GL:PM95\tnote\r\nJA1BIG\tBig\t1002\tOsaka\tnote\r\n");
    return true;
}

bool appendCalls(const char* call, int n)
{
    LogBlock b{};
    if (NubrixOpen(nullptr, &b, w->dataPath.c_str(), 33) != 0)
        return false;
    bench::BenchQsoSource source(1000, 7);
    for (int i = 0; i < n; ++i) {
        bench::BenchQso q = source.Next();
        q.call = call;
        bench::FillBenchQso(b, q);
        int answer = 0;
        if (ZVK_append(&b, 16, &answer) != 0)
            return false;
    }
    return NubrixClose(&b, 0) == 0;
}

bool setUp()
{
    w->dir = std::make_unique<bench::BenchDir>("nubrix-lookup-bench");
    const QString root = QString::fromStdString(w->dir->Path());
    if (!bench::PointHomeInto(root) || !bench::MakeProgramFolders(root, {"/data", "/users"}))
        return false;
    const QString u = root + QStringLiteral("/users/U.txt"), v = root + QStringLiteral("/users/V.txt"),
                  wl = root + QStringLiteral("/users/W.txt");
    if (!writeList(u, "U", 100000, "JU") || !writeList(v, "V", 10000, "JV") || !writeList(wl, "W", 10000, "JW"))
        return false;
    {
        SettingsStore ini(root + QStringLiteral("/prog/Nubrixw.ini"), false);
        ini.WriteString("Config", "Main", "0,0,0,1280,1024");
        ini.WriteString("Kankyo", "KSet", "1"); // the name of the last QSO
        ini.WriteString("Config", "LogUser_U", toCp932(u));
        ini.WriteString("Config", "LogUser_V", toCp932(v));
        ini.WriteString("Config", "LogUser_W", toCp932(wl));
    }
    w->dataPath = QFile::encodeName(root + QStringLiteral("/data/NUBRIX.MST")).toStdString();
    if (!bench::WriteBenchLog(w->dataPath, bench::BenchQsoCount()) || !appendCalls("JA1LKP", 500) ||
        !appendCalls("JA1BIG", 20000)) {
        std::fprintf(stderr, "lookup_bench: the log could not be written\n");
        return false;
    }
    RegisterPrevQsoList();
    w->main = bench::StartShownMainWindow(root, w->dataPath, QSize(1280, 1024));
    if (!w->main)
        return false;
    w->main->MemberList.clear();
    w->main->MemberList << QStringLiteral("2026.1");
    for (int i = 0; i < 12000; ++i)
        w->main->MemberList << QStringLiteral("JM%1,").arg(i);
    w->main->LOG_AClick(0);
    QApplication::processEvents();
    if (!InputWindows[0]) {
        std::fprintf(stderr, "lookup_bench: no LOG A\n");
        return false;
    }
    // The list is the program's own, made as it makes it: the first lookup
    // measured is an operator's first.
    return true;
}

void tearDown()
{
    // An entry left in LOG A would ask before the close.
    if (InputWindows[0])
        InputWindows[0]->ClrBtnClick(nullptr);
    if (w->main) {
        w->main->close();
        EndProgram(std::move(w->main));
    }
    w->dir.reset();
}

// One lookup from a posted Enter to the filled list's repaint; the
// longest single event-loop turn in between.
// This thread's processor time: a turn's wall time less what the thread
// spent waiting for a core (a busy machine preempts it).
double threadCpu()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double lookupOnce(const char* call, double& longestTurn, double& longestTurnCpu)
{
    InputWindow& a = *InputWindows[0];
    a.ClrBtnClick(nullptr);
    QApplication::processEvents();
    a.CallsEd->setFocus();
    a.CallsEd->setText(QString::fromLatin1(call));
    bool done = false;
    const auto c = QObject::connect(w->main.get(), &MainWindow::PrevQsoFillFinished, [&] { done = true; });
    const auto t0 = Clock::now();
    QApplication::postEvent(a.CallsEd, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
    longestTurn = longestTurnCpu = 0;
    for (int i = 0; i < 1000000 && !done; ++i) {
        const auto turn = Clock::now();
        const double cpu0 = threadCpu();
        QApplication::processEvents(QEventLoop::AllEvents);
        longestTurn = std::max(longestTurn, since(turn));
        longestTurnCpu = std::max(longestTurnCpu, threadCpu() - cpu0);
    }
    if (ThePreviousQsoList)
        ThePreviousQsoList->Qso2nd->viewport()->repaint();
    const double s = since(t0);
    QObject::disconnect(c);
    return s;
}

void BM_Lookup(benchmark::State& st, const char* call)
{
    std::vector<double> times;
    double worstTurn = 0, firstTurn = -1, worstLaterTurn = 0, worstTurnCpu = 0;
    for (auto _ : st) {
        double turn = 0, turnCpu = 0;
        const double s = lookupOnce(call, turn, turnCpu);
        worstTurn = std::max(worstTurn, turn);
        worstTurnCpu = std::max(worstTurnCpu, turnCpu);
        // The first lookup of the run also loads fonts and builds the list's window.
        if (firstTurn < 0)
            firstTurn = turn;
        else
            worstLaterTurn = std::max(worstLaterTurn, turn);
        times.push_back(s);
        st.SetIterationTime(s);
    }
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        st.counters["median_ms"] = times[times.size() / 2] * 1000;
        st.counters["p95_ms"] = times[std::min(times.size() - 1, times.size() * 95 / 100)] * 1000;
        st.counters["longest_turn_ms"] = worstTurn * 1000;
        st.counters["first_lookup_longest_turn_ms"] = firstTurn * 1000;
        st.counters["later_longest_turn_ms"] = worstLaterTurn * 1000;
        st.counters["longest_turn_cpu_ms"] = worstTurnCpu * 1000;
        st.counters["rows"] = ThePreviousQsoList ? double(ThePreviousQsoList->Rows().size()) : 0;
    }
}

// The peer: the engine alone walks the callsign index and reads each QSO.
void BM_EngineWalk(benchmark::State& st, const char* call)
{
    LogBlock ctx;
    CopyLogContext(LOG, ctx);
    QsoRecord q;
    char key[21];
    std::snprintf(key, sizeof key, "%-20s", call);
    for (auto _ : st) {
        const auto t0 = Clock::now();
        int n = 0;
        char k[20];
        for (int rec = idx_search(&ctx.Slot(CallIdx), key, 6); rec > 0; rec = idx_next(&ctx.Slot(CallIdx))) {
            if (Idx_KeyRead(k, &ctx, 16) != 0 || std::memcmp(k, key, 6) != 0)
                break;
            n += ZVK_readv(&ctx, rec, &q) == 0;
        }
        benchmark::DoNotOptimize(n);
        st.SetIterationTime(since(t0));
    }
}

} // namespace

int main(int argc, char** argv)
{
    const bench::RuntimeFolder runtime;
    World world;
    w = &world;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (!setUp()) {
        std::fprintf(stderr, "lookup_bench: could not set up the log\n");
        tearDown();
        return 1;
    }
    for (const char* call : {"JA1LKP", "JA1BIG"}) {
        const std::string n = call;
        benchmark::RegisterBenchmark(("Lookup/engine_walk/" + n).c_str(), BM_EngineWalk, call)
            ->UseManualTime()
            ->Iterations(200)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Lookup/log_a/" + n).c_str(), BM_Lookup, call)
            ->UseManualTime()
            ->Iterations(n == "JA1BIG" ? 20 : 200)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tearDown();
    return 0;
}
