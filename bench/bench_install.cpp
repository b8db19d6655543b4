// Installing the staged release folder beside a plain `cp -a` of the same
// files, and uninstalling it beside `rm -rf`, in one run on one disk.
#include "installer/Installer.h"
#include "installer/InstallerUi.h"
#include "platform/MessageBox.h"
#include "bench/BenchRuntime.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <memory>

using namespace nubrix;

namespace {

// Answers each question at once, so that no timed step waits for a user.
struct SilentUi : InstallerUi {
    int Message(const QString&, const QString&, unsigned) override { return IDYES; }
    FileAnswer AskDeleteFile(const QString&) override { return FileAnswer::DeleteAll; }
};

// One temporary home for the whole run, with the release staged in it.
struct Place {
    QTemporaryDir dir;
    QString release;
    bool ok = false;
    // The environment is redirected before any Installer exists, and child processes inherit it. A
    // failed staging leaves ok false, on which main gives up.
    Place()
    {
        release = dir.path() + QStringLiteral("/release/");
        qputenv("HOME", QFile::encodeName(dir.path()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(dir.path() + QStringLiteral("/data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path() + QStringLiteral("/config")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
        ok = run(QStringLiteral("cmake"),
                 {QStringLiteral("--install"), QStringLiteral(NUBRIX_BUILD_DIR), QStringLiteral("--prefix"), release});
    }
    // True only for a normal exit with code 0 within ten minutes; a program that can't be started
    // also gives false.
    static bool run(const QString& program, const QStringList& args)
    {
        QProcess p;
        p.start(program, args);
        return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
};

// Borrowed from the unique_ptr in main, which sets it before the benchmarks run and clears it
// before the folder goes.
Place* place = nullptr;

// A fresh target folder per iteration, removed outside the timing.
QString target(int n) { return place->dir.path() + QStringLiteral("/t%1/").arg(n); }

// Runs the steps in ascending order. Without shortcuts the last one is left out: of five steps, 0
// to 3 run.
void install(Installer& inst, bool withShortcuts)
{
    const int last = withShortcuts ? inst.StepCount() : inst.StepCount() - 1;
    for (int step = 0; step < last; ++step)
        inst.RunStep(step);
}

} // namespace

static void InstallFiles(benchmark::State& state)
{
    SilentUi ui;
    int n = 0;
    for (auto _ : state) {
        Installer inst(ui, place->release + QStringLiteral("nubrix-install"));
        inst.LoadSetupState();
        // The count starts again at t1 whenever the library calls this function anew, so each
        // folder has to be gone by the end of its iteration.
        inst.InstallFolder = target(++n);
        install(inst, state.range(0) != 0);
        state.PauseTiming();
        if (inst.ErrorFlag)
            state.SkipWithError("install failed");
        QDir(inst.InstallFolder).removeRecursively();
        state.ResumeTiming();
    }
}
// Argument 0 leaves out the last step, 1 runs them all.
BENCHMARK(InstallFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void CopyWithCp(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state) {
        const QString t = target(++n);
        // The target must not exist yet: cp then makes it a copy of the release, whereas in an
        // existing folder it would put the release one level deeper. The time includes starting
        // the process, as it does for rm below.
        if (!Place::run(QStringLiteral("cp"), {QStringLiteral("-a"), place->release, t}))
            state.SkipWithError("cp failed");
        state.PauseTiming();
        QDir(t).removeRecursively();
        state.ResumeTiming();
    }
}
BENCHMARK(CopyWithCp)->Unit(benchmark::kMillisecond);

static void Uninstall(benchmark::State& state)
{
    SilentUi ui;
    int n = 0;
    for (auto _ : state) {
        // Setting up and filling the folder stay outside the timing, so only UninstallAll is
        // measured; in InstallFiles the Installer's construction and LoadSetupState count as well.
        state.PauseTiming();
        Installer inst(ui, place->release + QStringLiteral("nubrix-install"));
        inst.LoadSetupState();
        inst.InstallFolder = target(++n);
        install(inst, true);
        inst.DeleteAll = false;
        state.ResumeTiming();
        if (!inst.UninstallAll())
            state.SkipWithError("uninstall failed");
    }
}
BENCHMARK(Uninstall)->Unit(benchmark::kMillisecond);

static void RemoveWithRm(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString t = target(++n);
        Place::run(QStringLiteral("cp"), {QStringLiteral("-a"), place->release, t});
        state.ResumeTiming();
        if (!Place::run(QStringLiteral("rm"), {QStringLiteral("-rf"), t}))
            state.SkipWithError("rm failed");
    }
}
BENCHMARK(RemoveWithRm)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    const bench::RuntimeFolder runtime;
    QCoreApplication app(argc, argv);
    // Declared after runtime and app, so it is destroyed before them, and its QTemporaryDir then
    // removes the staged release with whatever targets are left.
    auto p = std::make_unique<Place>();
    if (!p->ok) {
        std::fprintf(stderr, "cannot stage the release folder\n");
        return 1;
    }
    place = p.get();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    place = nullptr;
    return 0;
}
