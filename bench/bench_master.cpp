// The award tools on the test master and a million QSOs: the Wkd/Cfm tally
// beside SQLite's GROUP BY on the same rows, the whole re-tally of the tally
// window (marks already there, and from a blank master), the DX lookup, the
// band matrix, and the city and domestic area lists beside SQLite's range
// queries.
#include "core/EnvSettings.h"
#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "engine/Nubrix50.h"
#include "tests/awards/TestMaster.h"
#include "awards/AreaListRules.h"
#include "awards/DxEntities.h"
#include "awards/BandMatrixRules.h"
#include "awards/WkdCfmWindow.h"
#include "awards/WkdCfmCount.h"
#include "awards/MasterRecords.h"
#include "bench/BenchRuntime.h"

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>

using namespace nubrix;

namespace {

const std::string kShared = NUBRIX_SHARED_DATA;
constexpr int kQsos = 1000000;
constexpr int kMatrixQsos = 50000; // filed under 1002

// A map-free settings store for the tally window.
class NoIni : public IniAccess {
public:
    std::string ReadString(const std::string&, const std::string&, const std::string& def) override { return def; }
    int ReadInteger(const std::string&, const std::string&, int def) override { return def; }
    void WriteString(const std::string&, const std::string&, const std::string&) override { }
    void WriteOrDelete(const std::string&, const std::string&, const std::string&) override { }
};

// Both engines get their data here: each QSO drawn goes to the engine's log and to the SQLite
// table, so the paired benchmarks read equal rows. The log block stays open between benchmarks, so
// marks left by one are seen by the next.
struct World {
    std::string dir;
    std::unique_ptr<LogBlock> block = std::make_unique<LogBlock>();
    sqlite3* db = nullptr;
    CtyDatabase cty;
    std::vector<std::string> calls;

    World()
    {
        // mkdtemp writes the final name over the X's in place, so the template must be a writable
        // array, not a string literal.
        char tmpl[] = "/tmp/nubrix-master-bench-XXXXXX";
        if (!::mkdtemp(tmpl))
            std::abort();
        dir = tmpl;
        const std::string dp = dir + "/NUBRIX.MST";
        QsoTableLayout layout{};
        // One width per variable field. The longest texts filled in below are "599", "435/145" and
        // "RTTY", so 3, 7 and 4 characters are enough for them.
        const int w[kVarFields] = {3, 3, 7, 4, 12, 28, 54, 54};
        for (int k = 0; k < kVarFields; ++k)
            layout.Field[k].Width = w[k];
        std::memset(block.get(), 0, sizeof(LogBlock));
        // The short-circuit keeps the order: the QSO file must exist before the open. A
        // constructor has no result to return, so a failed step aborts rather than letting the
        // benchmarks time a partial log.
        if (dbf_create((dir + "/NUBRIX.qdb").c_str(), &layout) != 0 ||
            NubrixOpen(nullptr, block.get(), dp.c_str(), 33) != 0)
            std::abort();
        const auto master = testdata::MakeTestMaster(kShared + "/jcc-jcg-ku.txt", kShared + "/CTY.DAT");
        if (testdata::AppendMasterRecords(*block, master) != 0)
            std::abort();
        std::vector<std::string> codes;
        // Code is six bytes padded with blanks and has no terminator to rely on. "1002  " is cut
        // at the blank to "1002"; with no blank, find gives npos and all six characters stay.
        for (const auto& r : master)
            codes.emplace_back(std::string(r.Code, 6).substr(0, std::string(r.Code, 6).find(' ')));
        sqlite3_open((dir + "/qso.sqlite").c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                     "CREATE TABLE qso(code TEXT, freq TEXT, route TEXT, rcv TEXT, rec INTEGER, call TEXT, day TEXT);",
                     nullptr, nullptr, nullptr);
        // One transaction holds all the inserts; without it each row would be committed on its own
        // and the load would be far slower.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO qso VALUES(?,?,?,?,?,?,?)", -1, &ins, nullptr);
        // The draw below is rng() % 16, so this array must keep sixteen entries. They are texts
        // because "435/145" is a pair, not a number.
        const char* freqs[] = {"1.9",  "3.5",  "7.026", "10.1",  "14.074", "18.1", "21.0", "24.9",
                               "28.5", "50.3", "144.1", "430.0", "1200",   "2400", "5600", "435/145"};
        const char* modes[] = {"CW", "SSB", "FT8", "FT4", "RTTY"};
        // The fixed seed makes the same build draw the same log on every run, so timings can be
        // compared between runs.
        std::mt19937 rng(2026);
        for (int i = 0; i < kQsos; ++i) {
            // Every twentieth QSO goes to 1002, which gives it at least 50,000 of the million for
            // the band matrix. The conditional yields a temporary string, and the const reference
            // keeps it alive for this pass.
            const std::string& code = i % 20 == 0 ? std::string("1002") : codes[rng() % codes.size()];
            const std::string freq = freqs[rng() % 16];
            // The letters set the odds: P is one route in five, and rcv is blank half the time, Y
            // a quarter and N a quarter. So about one QSO in four counts as confirmed.
            const char route = "JJJBP"[rng() % 5], rcv = " Y N"[rng() % 4];
            LogBlock& b = *block;
            // The same block is filled again for each record, so bytes of the previous call are
            // cleared first.
            std::memset(b.Qso.Call, 0, sizeof b.Qso.Call);
            std::snprintf(b.Qso.Call, sizeof b.Qso.Call, "JA%dX%c%c", int(rng() % 10), 'A' + int(rng() % 26),
                          'A' + int(rng() % 26));
            // Days stop at 28 so that each date exists in every month. Years run from 05 to 24,
            // which puts QSOs on both sides of the 2010/04/01 ward limit.
            std::snprintf(b.Qso.Date, sizeof b.Qso.Date, "%02d/%02d/%02d", 5 + int(rng() % 20), 1 + int(rng() % 12),
                          1 + int(rng() % 28));
            std::strcpy(b.Qso.Time, "12:00J");
            std::snprintf(b.Qso.Code, sizeof b.Qso.Code, "%s", code.c_str());
            std::strcpy(b.Qso.GL, "");
            const char qsl[4] = {route, ' ', rcv, 0};
            std::memcpy(b.Qso.QSL, qsl, 4);
            b.PointFields();
            auto set = [&](int k, const char* t) {
                // The size is the field's width plus the terminator, so a longer text is cut
                // instead of running into what follows.
                std::snprintf(b.Qso.Var(k), std::size_t(b.Qso.FieldWidth[k]) + 1, "%s", t);
            };
            set(VHis, "599");
            set(VMy, "599");
            set(VFreq, freq.c_str());
            set(VMode, modes[rng() % 5]);
            // The remaining fields are blanked for each record because the block is reused.
            for (int k = VName; k < kVarFields; ++k)
                set(k, "");
            if (DB_append(&b, 0) != 0)
                std::abort();
            // SQLITE_TRANSIENT makes SQLite copy the text at once. The route, rcv and day strings
            // below are temporaries that are gone before sqlite3_step runs.
            sqlite3_bind_text(ins, 1, code.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 2, freq.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 3, std::string(1, route).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(ins, 4, std::string(1, rcv).c_str(), -1, SQLITE_TRANSIENT);
            // Numbers start at 1 and follow the order in which the engine gets the records.
            sqlite3_bind_int(ins, 5, i + 1);
            sqlite3_bind_text(ins, 6, b.Qso.Call, -1, SQLITE_TRANSIENT);
            // The century turns "05/01/09" into "2005/01/09", so comparing the texts also compares
            // the dates.
            sqlite3_bind_text(ins, 7, (std::string("20") + b.Qso.Date).c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        // The indexes are built once after the load, which costs less than updating them a million
        // times. qso_cover holds the four columns the GROUP BY query uses, so SQLite can answer it
        // from the index alone, already in group order.
        sqlite3_exec(db,
                     "COMMIT; CREATE INDEX qso_cover ON qso(code, freq, route, rcv);"
                     // The area lists' range queries: code, then date, as the
                     // engine's code index.
                     "CREATE INDEX qso_code ON qso(code, day);",
                     nullptr, nullptr, nullptr);
        // The appended records are flushed and the log is closed and opened again, so the
        // benchmarks don't run on the block state left by a million appends.
        ZVK_flush(block.get());
        NubrixClose(block.get(), 0);
        if (NubrixOpen(nullptr, block.get(), dp.c_str(), 0) != 0)
            std::abort();
        cty.Load(kShared + "/CTY.DAT");
        // A generator of its own keeps the lookup calls unchanged when the drawing of the QSOs
        // above is altered.
        std::mt19937 r2(7);
        const char* prefixes[] = {"JA", "W",  "K",  "VK", "DL", "G",  "F",   "I",  "EA",
                                  "UA", "BY", "HL", "VE", "PY", "ZS", "KH6", "JD1"};
        for (int i = 0; i < 10000; ++i)
            calls.push_back(std::string(prefixes[r2() % 17]) + std::to_string(r2() % 10) + char('A' + r2() % 26) +
                            char('A' + r2() % 26) + char('A' + r2() % 26));
    }
    // The log and the database are closed before the folder that holds their files is removed.
    ~World()
    {
        NubrixClose(block.get(), 5);
        sqlite3_close(db);
        std::filesystem::remove_all(dir);
    }
};

// Built on the first call, before that benchmark's timed loop starts, so the load is not in its
// figures. Being a local static, it is destroyed at exit, after the locals of main.
World& world()
{
    static World w;
    return w;
}

// The save path's and the main window's tally from record 1, with its bar.
void BM_TallyWkdCfm_Engine(benchmark::State& state)
{
    World& w = world();
    QProgressBar bar;
    for (auto _ : state) {
        // Each tally leaves marks and a record position behind. Both are put back with the clock
        // stopped, so every pass does the same full work.
        state.PauseTiming();
        ResetWkdCfmMarks(*w.block);
        w.block->QsoDbf.CurRecNo = 1;
        state.ResumeTiming();
        benchmark::DoNotOptimize(TallyWkdCfm(&bar, *w.block, "", 'N', "P"));
    }
}

// SQLite can only group by the frequency text, so FreqPCheck turns each group into a band and the
// map merges groups that share one. Preparing the statement and filling the map are part of the
// time.
void BM_TallyGroupBy_SQLite(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(w.db,
                           "SELECT code, freq, MAX(rcv NOT IN (' ', 'N')) FROM qso WHERE route <> 'P'"
                           " GROUP BY code, freq",
                           -1, &st, nullptr);
        std::map<std::pair<std::string, int>, int> marks;
        while (sqlite3_step(st) == SQLITE_ROW) {
            const int band = FreqPCheck(reinterpret_cast<const char*>(sqlite3_column_text(st, 1)));
            int& m = marks[{reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), band}];
            // A new map entry starts at 0; 1 means worked and 2 confirmed. If one frequency of a
            // band has a confirmed QSO (1 + 1 = 2) and another has none (1 + 0 = 1), max keeps 2
            // in either order.
            m = std::max(m, 1 + sqlite3_column_int(st, 2));
        }
        sqlite3_finalize(st);
        benchmark::DoNotOptimize(marks.size());
    }
}

void BM_Retally_Window(benchmark::State& state)
{
    World& w = world();
    NoIni ini;
    // These settings are global and remain set after the benchmark. They match the 'P' and 'N'
    // used by the other tallies.
    TheEnvSettings.NoWkd = "P";
    TheEnvSettings.NonRcv = 'N';
    WkdCfmWindow form(*w.block, ini);
    const bool blankFirst = state.range(0) != 0;
    for (auto _ : state) {
        // With argument 0 nothing is reset, so a pass starts from the marks the previous pass
        // left.
        if (blankFirst) {
            state.PauseTiming();
            ResetWkdCfmMarks(*w.block);
            state.ResumeTiming();
        }
        form.Spin1->setText(QStringLiteral("1"));
        form.ResetClick(false);
    }
}

void BM_FindDxEntity(benchmark::State& state)
{
    World& w = world();
    std::size_t i = 0;
    // The index wraps around the list. With 10,000 iterations and 10,000 calls, each entry is
    // looked up once.
    for (auto _ : state)
        benchmark::DoNotOptimize(w.cty.Find(w.calls[i++ % w.calls.size()]));
}

void BM_FindDxEntity_NotFound(benchmark::State& state)
{
    World& w = world();
    for (auto _ : state)
        benchmark::DoNotOptimize(w.cty.Find("QQ9QQQ/QQ"));
}

void BM_CtyLoad(benchmark::State& state)
{
    for (auto _ : state) {
        // A new database for each pass means no load runs on top of a filled one; its destruction
        // is timed too.
        CtyDatabase d;
        benchmark::DoNotOptimize(d.Load(kShared + "/CTY.DAT"));
    }
}

void BM_ShowBandMatrix(benchmark::State& state)
{
    World& w = world();
    BandMatrixRequest r;
    // 1002 is the code that the log fills on purpose, so the matrix has a large area to count.
    r.Code = "1002";
    r.NoWkdRoutes = "P";
    r.NonRcv = 'N';
    int counted = 0;
    for (auto _ : state)
        counted = BuildBandMatrix(*w.block, r, [] { return true; }).Counted;
    state.counters["qsos"] = counted;
}

// The areas of the city (1) or domestic (9) list as the list walks them:
// key and whether it is a town's whole code.
struct AreaKey {
    std::string Key;
    // Town makes the domestic list skip city-family rows; otherwise it skips county-family rows.
    // Ward makes it leave out days before 2010/04/01.
    bool Town = false, Ward = false;
};

std::vector<AreaKey> areaKeys(LogBlock& log, int button)
{
    std::vector<AreaKey> keys;
    // The walk has a block of its own with the log's context copied in, and each master record is
    // read from that block.
    auto walk = std::make_unique<LogBlock>();
    CopyLogContext(log, *walk);
    // Any non-zero result ends the walk, so the end of the index and a failed read look the same
    // here.
    for (int rc = ZVK_top(walk.get(), 41); rc == 0; rc = ZVK_skip(walk.get(), 1, 41)) {
        const MasterRecord& m = walk->Master;
        std::string code(m.Code, 6);
        // For an all-blank code find_last_not_of gives npos, and npos + 1 is 0, so the whole
        // string is erased.
        code.erase(code.find_last_not_of(' ') + 1);
        const long n = std::atol(code.c_str());
        const bool ward = code.size() == 6 && n >= 100101 && n <= 100123;
        const int cls = ChosonCheck(code.c_str());
        if (button == 1) {
            // A city key is cut to four characters, so its range also takes in longer codes that
            // begin with it. A ward keeps all six, such as "100105".
            if (m.Flag[0] == '4')
                keys.push_back({code.substr(0, 4), false, false});
            else if (ward)
                keys.push_back({code, false, true});
        } else if (m.Flag[0] != '3' && (cls == 6 || cls == 7 || (cls == 4 && !IsWardCity(code)))) {
            // Only class 7 sets Town; classes 4 and 6 go in as city keys.
            keys.push_back({code, cls == 7, false});
        }
    }
    return keys;
}

// The engine's list: the master walk with each area's QSOs along the code index.
void BM_AreaList_Engine(benchmark::State& state)
{
    World& w = world();
    AreaListRequest r;
    r.ClassButton = int(state.range(0));
    r.Filter.NoWkd = "P";
    r.Filter.NonRcv = 'N';
    std::size_t rows = 0;
    for (auto _ : state)
        rows = BuildAreaList(*w.block, r, 0).size();
    state.counters["rows"] = double(rows);
}

// The same list from SQLite: one range query per area on the index of code
// and date, the QSOs of the wrong family, route or day left out as the list
// does, and the first eight cells made.
void BM_AreaList_SQLite(benchmark::State& state)
{
    World& w = world();
    const int button = int(state.range(0));
    // The keys are gathered before the loop, so walking the master is not part of SQLite's time.
    const std::vector<AreaKey> keys = areaKeys(*w.block, button);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(w.db,
                       "SELECT code, rec, call, day, route, rcv FROM qso WHERE code >= ?1 AND code < ?2"
                       " ORDER BY code, day",
                       -1, &st, nullptr);
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (const AreaKey& a : keys) {
            std::string hi = a.Key;
            // Raising the last character gives the open upper end: "1002" runs up to "1003", and
            // "1009" up to "100:", as ':' follows '9' in ASCII. The key must not be empty.
            ++hi.back();
            sqlite3_bind_text(st, 1, a.Key.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(st, 2, hi.c_str(), -1, SQLITE_STATIC);
            int counted = 0;
            bool confirmed = false;
            std::vector<std::string> cells;
            while (sqlite3_step(st) == SQLITE_ROW) {
                const auto* code = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
                const int cls = ChosonCheck(code);
                const bool cityFamily = cls == 4 || cls == 6, countyFamily = cls == 5 || cls == 7;
                // In the city list only four-character keys drop county rows, since a ward's range
                // is already its full code. In the domestic list a town drops city rows and any
                // other key drops county rows.
                if (button == 1 ? (a.Key.size() == 4 && countyFamily) : (a.Town ? cityFamily : countyFamily))
                    continue;
                const auto* day = reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
                if (a.Ward && std::strcmp(day, "2010/04/01") < 0)
                    continue;
                if (sqlite3_column_text(st, 4)[0] == 'P')
                    continue;
                const char rcv = char(sqlite3_column_text(st, 5)[0]);
                ++counted;
                confirmed |= rcv != ' ' && rcv != 'N';
                // Rows past the eighth are still counted but make no cell. ORDER BY makes these
                // the first eight by code and day.
                if (cells.size() < 8) {
                    char cell[64];
                    // The widest cell is 24 + 1 + 7 + 1 = 33 characters with record 1000000, well
                    // within the 64 bytes.
                    std::snprintf(cell, sizeof cell, "%-24s<%d>", sqlite3_column_text(st, 2),
                                  sqlite3_column_int(st, 1));
                    cells.emplace_back(cell);
                }
            }
            // A statement must be reset before new values can be bound, so this has to run before
            // the next key.
            sqlite3_reset(st);
            // Adds 1 only for an area with at least one counted QSO. The total is shown as a
            // counter, as in the engine's benchmark, so the two can be compared.
            rows += counted > 0;
            benchmark::DoNotOptimize(confirmed);
        }
    }
    sqlite3_finalize(st);
    state.counters["rows"] = double(rows);
}

} // namespace

// Benchmarks run in the order registered here, so this tally has filled the marks before the
// window's re-tally with argument 0 starts. Fixed iteration counts keep the library from choosing
// its own, which would repeat the costly untimed resets.
BENCHMARK(BM_TallyWkdCfm_Engine)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_TallyGroupBy_SQLite)->Unit(benchmark::kMillisecond)->Iterations(10);
// 0: the marks are already the tally's; 1: from a blank master (every area written).
BENCHMARK(BM_Retally_Window)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FindDxEntity)->Unit(benchmark::kMicrosecond)->Iterations(10000);
BENCHMARK(BM_FindDxEntity_NotFound)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_CtyLoad)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ShowBandMatrix)->Unit(benchmark::kMillisecond)->Iterations(5);
// The kind-0 lists: 1 cities, 9 domestic; the same rows from both.
BENCHMARK(BM_AreaList_Engine)->Arg(1)->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AreaList_SQLite)->Arg(1)->Arg(9)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    // Qt chooses its platform when QApplication is built, so this must come first. A value already
    // in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const nubrix::bench::RuntimeFolder runtime;
    // Needed before any widget is made. Qt also takes its own options out of argv here, leaving
    // the rest for the benchmark library.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
