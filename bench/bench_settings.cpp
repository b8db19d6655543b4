// Costs of the settings store: reading from a full INI store, a value write
// to the registry store, and the atomic file write with and without the
// flush to disk (which is why registry writes skip it).
#include "core/SettingsStore.h"
#include "platform/AtomicFile.h"
#include "platform/RegistryStore.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace nubrix;

static void IniReadString(benchmark::State& state)
{
    SettingsStore ini(QString(), false);
    for (int s = 0; s < 30; ++s)
        for (int k = 0; k < 30; ++k)
            ini.WriteString("Section" + std::to_string(s), "Key" + std::to_string(k), "value");
    for (auto _ : state)
        benchmark::DoNotOptimize(ini.ReadString("section29", "KEY29", ""));
    ini.Sections.clear();
}
BENCHMARK(IniReadString);

static void RegistryWriteValue(benchmark::State& state)
{
    QTemporaryDir dir;
    registry::setRoot(dir.path());
    const auto key = registry::RegKey::create(registry::Hive::CurrentUser, "Software\\NUBRIX\\Vemox\\Win");
    for (int k = 0; k < 30; ++k)
        key.writeValue("Key" + std::to_string(k), "value");
    int n = 0;
    for (auto _ : state)
        key.writeValue("Key7", std::to_string(++n));
    registry::setRoot(QString());
}
BENCHMARK(RegistryWriteValue);

static void AtomicWrite(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::string text(4000, 'x');
    for (auto _ : state)
        writeFileAtomic(dir.filePath("a.ini"), text, nullptr, state.range(0) != 0);
}
BENCHMARK(AtomicWrite)->Arg(0)->Arg(1);

BENCHMARK_MAIN();
