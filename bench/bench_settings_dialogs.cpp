// The two settings dialogs over the main window on a log of a million QSOs
// with seven input windows, offscreen: the environment dialog opened and
// saved (flushed write, re-apply, grid repaint), its store part beside
// QSettings (IniFormat) writing the same keys, and the per-window dialog
// opened, saved and "同じ内容で設定" run.
//
//   settings_dialogs_bench [--benchmark_filter=...]   (NUBRIX_BENCH_QSOS changes the size)
#include "bench/BenchApp.h"
#include "bench/BenchLog.h"
#include "core/EnvSettingsDialog.h"
#include "core/InputSettingsDialog.h"
#include "core/InputWindow.h"
#include "core/MainWindow.h"
#include "core/Program.h"
#include "core/SettingsStore.h"
#include "engine/Nubrix50.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace nubrix;
using Clock = std::chrono::steady_clock;

namespace {

// Times opening and saving the two settings dialogs inside the real program, started on a large
// log. main moves the home folder, creates the QApplication, and lets setUp start the main window
// and connect the input dialog; the benchmarks reach all of it through w, and tearDown ends it.
// Each benchmark measures only its chosen steps with since(), hands the seconds over as manual
// time and lets report() turn them into counters. BM_QSettingsSameKeys leaves its mean in World
// for BM_EnvStoreWrite to compare with, so it has to run first.
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct World {
    std::unique_ptr<bench::BenchDir> dir;
    std::unique_ptr<MainWindow> main;
    // Mean seconds per write from BM_QSettingsSameKeys; 0 means that benchmark has not run.
    double qsettingsMean = 0;
};

// Points to the World on main's stack, set before prepareFolders is called.
World* w = nullptr;

bool prepareFolders()
{
    w->dir = std::make_unique<bench::BenchDir>("nubrix-settings-dialogs-bench");
    return bench::PointHomeInto(QString::fromStdString(w->dir->Path()));
}

bool setUp()
{
    w->main = bench::StartWithLogWindows(QString::fromStdString(w->dir->Path()), "settings_dialogs_bench", true);
    if (!w->main)
        return false;
    int windows = 0;
    // The upper bound is included, so slot kEditWindowNo is counted as well. Each non-null slot
    // adds 1.
    for (int i = 0; i <= kEditWindowNo; ++i)
        windows += InputWindows[static_cast<std::size_t>(i)] != nullptr;
    if (windows < 7 || !TheInputSettingsDialog) {
        std::fprintf(stderr, "settings_dialogs_bench: %d input windows\n", windows);
        return false;
    }
    // Both are plain pointers to objects the main window owns, so the dialog must not be used once
    // tearDown has ended the program.
    TheInputSettingsDialog->Input = w->main->InputAccess.get();
    TheInputSettingsDialog->InputStore = w->main->InputIni.get();
    return true;
}

void tearDown()
{
    // main is null when setUp failed early. Otherwise EndProgram takes over the window, and the
    // folder is removed only afterwards, because the program's files are in it.
    if (w->main)
        EndProgram(std::move(w->main));
    w->dir.reset();
}

// Takes a copy because it sorts. The index is p times the count, rounded down and capped at the
// last entry: 20 times at 0.99 give 19.8, so entry 19. With 20 or 50 iterations the p99 is
// therefore the worst time.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

double mean(const std::vector<double>& v)
{
    double s = 0;
    for (double t : v)
        s += t;
    return v.empty() ? 0 : s / static_cast<double>(v.size());
}

// Times come in as seconds and are shown in milliseconds. The target is only printed beside them,
// not enforced; 0 marks a benchmark without one.
void report(benchmark::State& st, const std::vector<double>& times, double targetMs)
{
    st.counters["mean_ms"] = 1000 * mean(times);
    st.counters["p99_ms"] = 1000 * percentile(times, 0.99);
    st.counters["worst_ms"] = times.empty() ? 0 : 1000 * *std::max_element(times.begin(), times.end());
    st.counters["target_ms"] = targetMs;
    st.counters["records"] = LOG.RecordCount();
}

SettingsStore& mainStore() { return *w->main->MainIni; }

void BM_EnvDialogOpen(benchmark::State& st)
{
    std::vector<double> times;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        EnvSettingsDialog d(mainStore(), TheEnvSettings, w->main.get());
        d.show();
        // repaint() paints at once, while show() alone would leave painting to the event loop,
        // outside the measured time.
        d.repaint();
        const double s = since(t0);
        st.SetIterationTime(s);
        times.push_back(s);
        // Hiding and destroying the dialog come after the clock has been read, so only the opening
        // counts.
        d.hide();
    }
    report(st, times, 200);
}

void BM_EnvDialogSave(benchmark::State& st)
{
    std::vector<double> times;
    int n = 0;
    for (auto _ : st) {
        EnvSettingsDialog d(mainStore(), TheEnvSettings, w->main.get());
        // Gives the dialog its re-apply step, so the time of a Save includes the main window
        // taking over the new settings.
        d.Reapply = [] { w->main->ApplyEnvironmentSettings(); };
        // The text differs each time, bench 1, bench 2 and so on, so no Save finds its values
        // unchanged. The field is found by its object name, which must stay Rmks1.
        d.findChild<QLineEdit*>(QStringLiteral("Rmks1"))->setText(QStringLiteral("bench %1").arg(++n));
        const auto t0 = Clock::now();
        const bool ok = d.SaveBtnClick();
        const double s = since(t0);
        if (!ok) {
            st.SkipWithError("Save refused");
            // SkipWithError does not leave the loop by itself, so the break is needed.
            break;
        }
        st.SetIterationTime(s);
        times.push_back(s);
    }
    report(st, times, 150);
}

// The keys one Save writes, as section/key/value, for the peer.
struct Key {
    QString section, key;
    QByteArray value;
};

std::vector<Key> savedKeys()
{
    std::vector<Key> keys;
    for (const IniSection& s : mainStore().Sections)
        for (const std::string& line : s.lines) {
            // Splits at the first equals sign, so A=b=c gives key A and value b=c. Lines without
            // one are left out.
            const auto eq = line.find('=');
            if (eq != std::string::npos)
                keys.push_back({QString::fromStdString(s.name), QString::fromStdString(line.substr(0, eq)),
                                QByteArray::fromStdString(line.substr(eq + 1))});
        }
    return keys;
}

// The peer: QSettings in INI form writing the same keys, then sync().
void BM_QSettingsSameKeys(benchmark::State& st)
{
    // A snapshot of what the store holds now, taken before the loop so that collecting it is not
    // timed.
    const std::vector<Key> keys = savedKeys();
    const QString path = QString::fromStdString(w->dir->Path()) + QStringLiteral("/peer.ini");
    std::vector<double> times;
    int n = 0;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        {
            // Opened anew in each iteration, and its block ends before the clock is read, so
            // loading, writing, sync and destruction all count.
            QSettings s(path, QSettings::IniFormat);
            for (const Key& k : keys)
                s.setValue(k.section + QLatin1Char('/') + k.key, k.value);
            s.setValue(QStringLiteral("Kankyo/Rmks1"), QStringLiteral("peer %1").arg(++n));
            s.sync();
        }
        const double s = since(t0);
        st.SetIterationTime(s);
        times.push_back(s);
    }
    QFile::remove(path);
    report(st, times, 0);
    st.counters["keys"] = static_cast<double>(keys.size());
    w->qsettingsMean = mean(times);
}

// The dialog's store part: the values written into the store and the one
// flushed atomic write.
void BM_EnvStoreWrite(benchmark::State& st)
{
    // Never shown; it only supplies one set of input values, which the loop then reuses.
    EnvSettingsDialog d(mainStore(), TheEnvSettings, w->main.get());
    EnvSaveInput in = d.CollectInput();
    SettingsStoreAccess access(mainStore());
    std::vector<double> times;
    int n = 0;
    for (auto _ : st) {
        // A new value for each round, so the store has a change to write every time.
        in.env.Rmks1 = "store " + std::to_string(++n);
        const auto t0 = Clock::now();
        WriteEnvSettings(access, in);
        const bool ok = mainStore().UpdateFile();
        const double s = since(t0);
        if (!ok) {
            st.SkipWithError("write failed");
            break;
        }
        st.SetIterationTime(s);
        times.push_back(s);
    }
    report(st, times, 0);
    // Below 1 the store is faster: 2 ms against 4 ms gives 0.5. Left out when the peer was
    // filtered away, which also avoids dividing by zero.
    if (w->qsettingsMean > 0)
        st.counters["mean_vs_qsettings"] = mean(times) / w->qsettingsMean;
}

void BM_InputDialogOpen(benchmark::State& st)
{
    InputSettingsDialog& d = *TheInputSettingsDialog;
    std::vector<double> times;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        // The program's one input dialog is reused, so FormActivate belongs to the cost of opening
        // it and is timed here; the save benchmarks call it before the clock starts.
        d.FormActivate(0);
        d.show();
        d.repaint();
        const double s = since(t0);
        st.SetIterationTime(s);
        times.push_back(s);
        d.hide();
    }
    report(st, times, 50);
}

void BM_InputDialogSave(benchmark::State& st)
{
    InputSettingsDialog& d = *TheInputSettingsDialog;
    std::vector<double> times;
    int n = 0;
    for (auto _ : st) {
        d.FormActivate(0);
        // Alternates between 0x00FFFE and 0x00FFFF, so each Save carries a colour other than the
        // one before.
        d.SetEditColour(0x00FFFF - (++n % 2));
        const auto t0 = Clock::now();
        const bool ok = d.SaveBtnClick();
        const double s = since(t0);
        if (!ok) {
            st.SkipWithError("Save refused");
            break;
        }
        st.SetIterationTime(s);
        times.push_back(s);
    }
    report(st, times, 30);
}

// "同じ内容で設定" with its question answered Yes as soon as it shows.
void BM_InputSameSettings(benchmark::State& st)
{
    InputSettingsDialog& d = *TheInputSettingsDialog;
    QTimer answer;
    // Button1Click waits inside the message box's own event loop, and the timer still fires there.
    // When no message box is active the cast gives null and nothing is clicked.
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Yes)->click();
    });
    answer.start(0);
    std::vector<double> times;
    int n = 0;
    for (auto _ : st) {
        d.FormActivate(0);
        d.SetEditColour(0x00EEEE - (++n % 2));
        const auto t0 = Clock::now();
        d.Button1Click();
        const double s = since(t0);
        st.SetIterationTime(s);
        times.push_back(s);
    }
    report(st, times, 300);
}

} // namespace

BENCHMARK(BM_EnvDialogOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_EnvDialogSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
// Must stay registered before BM_EnvStoreWrite, which divides by the mean this one stores.
BENCHMARK(BM_QSettingsSameKeys)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_EnvStoreWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_InputDialogOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_InputDialogSave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_InputSameSettings)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    // Set before the QApplication is created, which picks its platform then. A value already in
    // the environment wins, so the run can also use a real display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    World world;
    w = &world;
    if (!prepareFolders())
        return 1;
    // Qt takes its own options out of argv first; the benchmark library then parses what is left.
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    int rc = 0;
    if (setUp())
        ::benchmark::RunSpecifiedBenchmarks();
    else
        rc = 1;
    // Also runs after a failed setUp. The main window has to go before app is destroyed at the end
    // of main, because widgets must not outlive the QApplication.
    tearDown();
    ::benchmark::Shutdown();
    return rc;
}
