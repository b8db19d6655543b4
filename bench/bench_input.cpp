// Typing into LOG A over the main window on a log of a million QSOs,
// offscreen at 1280 x 1024, beside a plain line edit in the same run: a key
// until the edit is repainted, and Enter in the callsign (date and time,
// the DX guess, the move to the next item) until the window is repainted.
//
//   input_bench [--benchmark_filter=...]     (NUBRIX_BENCH_QSOS changes the size)
#include "bench/BenchApp.h"
#include "bench/BenchLog.h"
#include "core/MainWindow.h"
#include "core/InputWindow.h"
#include "core/ByteLimitedEdit.h"
#include "core/Program.h"
#include "engine/Nubrix50.h"
#include "platform/RegistryStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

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

// The folders of the run, all inside the benchmark's own temporary folder,
// set before Qt looks for any of them.
bool prepareFolders()
{
    w->dir = std::make_unique<bench::BenchDir>("nubrix-input-bench");
    return bench::PointHomeInto(QString::fromStdString(w->dir->Path()));
}

bool setUp()
{
    w->main = bench::StartWithLogWindows(QString::fromStdString(w->dir->Path()), "input_bench", false);
    return w->main != nullptr;
}

void tearDown()
{
    if (w->main)
        EndProgram(std::move(w->main));
    w->dir.reset();
}

void press(QWidget* target, int key, Qt::KeyboardModifiers mods, const QString& text)
{
    QKeyEvent down(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(target, &up);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

void report(benchmark::State& st, const std::vector<double>& times)
{
    double sum = 0;
    for (double t : times)
        sum += t;
    st.counters["mean_ms"] = times.empty() ? 0 : 1000 * sum / static_cast<double>(times.size());
    st.counters["p99_ms"] = 1000 * percentile(times, 0.99);
    st.counters["worst_ms"] = times.empty() ? 0 : 1000 * *std::max_element(times.begin(), times.end());
    st.counters["records"] = LOG.RecordCount();
}

// Types letters into edit, starting again when it is full; each key is
// timed until the edit has painted.
template <typename Edit> std::vector<double> typeInto(benchmark::State& st, Edit* edit)
{
    std::vector<double> times;
    const QString letters = QStringLiteral("JA1ABCDEFGHKLMNPQRSTUVWXYZ");
    int n = 0;
    for (auto _ : st) {
        if (edit->text().size() >= 12)
            edit->clear();
        const QChar c = letters.at(n++ % letters.size());
        const auto t0 = Clock::now();
        press(edit, Qt::Key_unknown, Qt::NoModifier, QString(c));
        edit->repaint();
        const double s = since(t0);
        st.SetIterationTime(s);
        times.push_back(s);
    }
    return times;
}

// The peer: a plain line edit in a window of LOG A's size.
void BM_PlainLineEditKey(benchmark::State& st)
{
    QWidget window;
    window.resize(InputWindows[0]->size());
    auto* edit = new QLineEdit(&window);
    edit->setFont(InputWindows[0]->CallsEd->font());
    edit->setGeometry(InputWindows[0]->CallsEd->geometry());
    window.show();
    edit->setFocus();
    QApplication::processEvents();
    const auto times = typeInto(st, edit);
    report(st, times);
    w->plainP99 = percentile(times, 0.99);
}

void BM_LogAKey(benchmark::State& st)
{
    InputWindow& a = *InputWindows[0];
    a.ClrBtnClick(nullptr);
    a.SetInsertMode(1, true);
    a.FocusItemAt(1, 0);
    QApplication::processEvents();
    const auto times = typeInto(st, a.CallsEd);
    report(st, times);
    if (w->plainP99 > 0)
        st.counters["p99_vs_plain"] = percentile(times, 0.99) / w->plainP99;
}

// Enter in the callsign of an idle LOG A until the window has painted.
void BM_LogAEnterInCallsign(benchmark::State& st)
{
    InputWindow& a = *InputWindows[0];
    std::vector<double> times;
    const QString calls[4] = {QStringLiteral("JA1ABC"), QStringLiteral("W1AW"), QStringLiteral("7K1XYZ"),
                              QStringLiteral("HL1AA")};
    int n = 0;
    for (auto _ : st) {
        a.ClrBtnClick(nullptr);
        a.CallsEd->setText(calls[n++ % 4]);
        a.FocusItemAt(1, 0);
        QApplication::processEvents();
        const auto t0 = Clock::now();
        press(a.CallsEd, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        a.repaint();
        const double s = since(t0);
        st.SetIterationTime(s);
        times.push_back(s);
        if (a.Idle) {
            st.SkipWithError("Enter left the window idle");
            break;
        }
    }
    report(st, times);
}

} // namespace

BENCHMARK(BM_PlainLineEditKey)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3000);
BENCHMARK(BM_LogAKey)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(3000);
BENCHMARK(BM_LogAEnterInCallsign)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    World world;
    w = &world;
    if (!prepareFolders())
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
