// The compound search and the ADIF export on a log of a million QSOs, beside
// SQLite holding the same rows (read from the log) in one run: a full scan
// with three conditions, callsign order without duplicates for a prefix,
// code order without duplicates for the cities, and the export of every
// QSO through the same formatter, with one plain write of the same bytes;
// and the main window's callsign substring search beside the full scan.
//
//   search_bench [--benchmark_filter=...]     (NUBRIX_BENCH_QSOS changes the size)
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchLog.h"
#include "core/Helpers.h"
#include "engine/Nubrix50.h"
#include "search/CompoundSearch.h"
#include "search/ListSearchRules.h"
#include "search/ListWriters.h"

using namespace nubrix;

namespace {

// Times the engine's compound search, callsign substring scan and ADIF export against SQLite
// holding the same rows. world() builds the log and the database on first use, and the benchmarks
// share them. engineSearch and sqliteSearch run a search and report its hits; sqliteSearch then
// runs the engine once more, outside the timed loop, to check that both find the same number. The
// export benchmarks are linked through a file: BM_AdifExport_Engine leaves engine.adi in the
// folder, the SQLite export is compared with its size, and the plain write copies its bytes, so
// the engine's export has to run first.
void exec(sqlite3* db, const char* sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", err ? err : "?");
        std::abort();
    }
}

// sqlite3_column_text comes before sqlite3_column_bytes, so the length is that of the UTF-8 text
// just fetched. A NULL column becomes an empty string.
std::string text(sqlite3_stmt* st, int column)
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
    return p ? std::string(p, std::size_t(sqlite3_column_bytes(st, column))) : std::string();
}

// The log and the database, made once and removed with the folder at the end.
struct World {
    // Declared first and so destroyed last: the destructor body closes the database and the log,
    // and only then does the folder go.
    bench::BenchDir dir{"nubrix-search-bench"};
    std::unique_ptr<LogBlock> block = std::make_unique<LogBlock>();
    sqlite3* db = nullptr;
    int count = bench::BenchQsoCount();

    World()
    {
        const std::string dp = dir.Path() + "/NUBRIX.MST";
        std::memset(block.get(), 0, sizeof(LogBlock));
        // The short circuit keeps the order: the log is opened only after it has been written.
        // Either failure ends the program, as no benchmark can run without it.
        if (!bench::WriteBenchLog(dp, count) || NubrixOpen(nullptr, block.get(), dp.c_str(), 33) != 0)
            std::abort();
        sqlite3_open((dir.Path() + "/search.sqlite").c_str(), &db);
        // Journal and syncs are off because the database is thrown away after the run. BEGIN puts
        // all inserts into one transaction, ended by the COMMIT below, which spares a commit per
        // row.
        exec(db,
             "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
             "CREATE TABLE qso(recno INTEGER PRIMARY KEY, call TEXT, stamp BLOB, date TEXT, time TEXT,"
             " code TEXT, gl TEXT, qsl TEXT, flags INTEGER, his TEXT, my TEXT, freq TEXT, mode TEXT,"
             " name TEXT, qth TEXT, r1 TEXT, r2 TEXT); BEGIN");
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO qso VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17)", -1,
                           &st, nullptr);
        // Record numbers start at 1 and become recno, so a row and its log record share the same
        // number.
        for (int n = 1; n <= count; ++n) {
            if (ZVK_read(block.get(), n, 3) != 0)
                std::abort();
            const QsoRecord& q = block->Qso;
            // Entry k is bound to parameter k + 2, as parameter 1 is recno. The two empty entries,
            // k = 1 and k = 7, hold the places of stamp (?3) and flags (?9), which are not text.
            const std::string_view texts[] = {TrimmedField(q.Call, 20),   {},
                                              TrimmedField(q.Date, 8),    TrimmedField(q.Time, 6),
                                              TrimmedField(q.Code, 6),    TrimmedField(q.GL, 6),
                                              TrimmedField(q.QSL, 3),     {},
                                              TrimmedField(q.His()),      TrimmedField(q.My()),
                                              TrimmedField(q.Freq()),     TrimmedField(q.Mode()),
                                              TrimmedField(q.Name()),     TrimmedField(q.QTH()),
                                              TrimmedField(q.Remarks1()), TrimmedField(q.Remarks2())};
            sqlite3_bind_int(st, 1, n);
            // SQLITE_TRANSIENT makes SQLite copy the bytes at once; the views must not be relied
            // on after the next ZVK_read refills the block.
            for (int k = 0; k < 16; ++k)
                sqlite3_bind_text(st, k + 2, texts[k].data(), int(texts[k].size()), SQLITE_TRANSIENT);
            // This and the flags must be bound after the loop, which has just put empty entries
            // into ?3 and ?9. The stamp is the six key bytes after the 20 of the callsign; as a
            // BLOB it sorts byte by byte.
            sqlite3_bind_blob(st, 3, block->KeyText + 20, 6, SQLITE_TRANSIENT);
            sqlite3_bind_int(st, 9, q.Flags);
            if (sqlite3_step(st) != SQLITE_DONE)
                std::abort();
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        // The indexes are built once over the full table instead of growing with each insert.
        // Their columns match the ORDER BY of the two ordered queries, and ANALYZE gives the
        // planner its statistics.
        exec(db,
             "COMMIT; CREATE INDEX qso_call ON qso(call, stamp); CREATE INDEX qso_code ON qso(code, stamp);"
             "ANALYZE");
        // The band and the code class as the application gives them.
        sqlite3_create_function(
            db, "band", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
            [](sqlite3_context* c, int, sqlite3_value** v) {
                // sqlite3_value_text returns null for SQL NULL, so a missing frequency is checked
                // as an empty string.
                const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v[0]));
                sqlite3_result_int(c, FreqPCheck(t ? t : ""));
            },
            nullptr, nullptr);
        // Calls the same ChosonCheck as C++ code would, so the SQL condition on the code class
        // needs no second set of rules.
        sqlite3_create_function(
            db, "codeclass", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
            [](sqlite3_context* c, int, sqlite3_value** v) {
                const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v[0]));
                sqlite3_result_int(c, ChosonCheck(t ? t : ""));
            },
            nullptr, nullptr);
    }
    ~World()
    {
        sqlite3_close(db);
        NubrixClose(block.get(), 0);
    }
};

World& world()
{
    // Built by the first benchmark that calls it and destroyed at program exit. The benchmarks
    // call world() before their timed loop, so the long build is not counted in any result.
    static World w;
    return w;
}

// The engine's form of the WHERE clause in BM_Scan3_SQLite: items 5, 6 and 12 stand against
// band(freq), mode and r1. A change to one side needs the same change to the other, or the hit
// check fails.
SearchRequest scanRequest()
{
    SearchRequest r;
    r.items[5] = "7";
    r.items[6] = "CW";
    r.items[12] = "XYZZY";
    return r;
}

// Kind 16 is paired with a query ordered by call, kind 17 with one ordered by code; unique asks
// the engine to drop duplicates, as SearchDedup does for the SQLite rows.
SearchRequest orderRequest(int kind, int item, const char* condition)
{
    SearchRequest r;
    r.kind = kind;
    r.unique = true;
    r.items[item] = condition;
    return r;
}

// The engine's hits, kept to check SQLite's count against.
std::size_t engineSearch(benchmark::State& state, const SearchRequest& r)
{
    World& w = world();
    std::size_t hits = 0;
    for (auto _ : state) {
        // The outcome lives inside the loop, so releasing the hits is timed along with finding
        // them.
        const SearchOutcome o = ExecuteCompoundSearch(*w.block, r);
        if (o.end != SearchEnd::Done)
            state.SkipWithError("search failed");
        hits = o.hits.size();
    }
    state.counters["hits"] = double(hits);
    return hits;
}

// Rows of sql (recno, call, code, gl, date) through the search's own
// de-duplication; the hit count must be the engine's.
void sqliteSearch(benchmark::State& state, const SearchRequest& r, const char* sql)
{
    World& w = world();
    std::size_t hits = 0;
    for (auto _ : state) {
        std::vector<int> out;
        // Made anew for each iteration, so rows kept in one run cannot count as duplicates in the
        // next.
        SearchDedup dedup(r, true);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(w.db, sql, -1, &st, nullptr);
        // Only the three-condition scan has a ?1. For the other queries this bind returns an error
        // code and changes nothing.
        sqlite3_bind_int(st, 1, FreqPCheck("7"));
        while (sqlite3_step(st) == SQLITE_ROW) {
            // A query with recno alone wants no de-duplication, and the short circuit then avoids
            // reading columns 1 to 4, which it does not have.
            if (sqlite3_column_count(st) == 1 || dedup.Keep(text(st, 1), text(st, 2), text(st, 3), text(st, 4)))
                out.push_back(sqlite3_column_int(st, 0));
        }
        sqlite3_finalize(st);
        hits = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["hits"] = double(hits);
    // Runs after the timed loop, so the check costs the result nothing. It compares the number of
    // hits, not the record numbers.
    if (ExecuteCompoundSearch(*w.block, r).hits.size() != hits)
        state.SkipWithError("SQLite's hits differ from the engine's");
}

void BM_Scan3_Engine(benchmark::State& state) { engineSearch(state, scanRequest()); }
void BM_Scan3_SQLite(benchmark::State& state)
{
    // No index covers mode, r1 or freq, so the whole table is read. recno is the table's primary
    // key, so its order comes from the walk itself without a sort.
    sqliteSearch(state, scanRequest(),
                 "SELECT recno FROM qso WHERE mode GLOB 'CW*' AND r1 LIKE '%XYZZY%' AND band(freq) = ?1"
                 " ORDER BY recno");
}

// The main window's callsign substring search (KK3, kind 0): the same walk over
// every record as the compound scan above, read beside it.
void BM_CallSubstring_Menu(benchmark::State& state)
{
    World& w = world();
    std::size_t hits = 0;
    for (auto _ : state)
        hits = ScanSubstring(*w.block, kFindCall, "1AB", false, {}).size();
    state.counters["hits"] = double(hits);
}

void BM_CallOrderUnique_Engine(benchmark::State& state) { engineSearch(state, orderRequest(16, 0, "JA1")); }
void BM_CallOrderUnique_SQLite(benchmark::State& state)
{
    // GLOB is case-sensitive, so a fixed prefix such as JA1* can become a range on the qso_call
    // index, which also delivers the rows in call, stamp order.
    sqliteSearch(state, orderRequest(16, 0, "JA1"),
                 "SELECT recno, call, code, gl, date FROM qso WHERE call GLOB 'JA1*' ORDER BY call, stamp");
}

void BM_CodeOrderUnique_Engine(benchmark::State& state) { engineSearch(state, orderRequest(17, 7, "C")); }
void BM_CodeOrderUnique_SQLite(benchmark::State& state)
{
    // codeclass has to be computed from each code, so qso_code can supply the order but cannot
    // narrow the rows to a range.
    sqliteSearch(state, orderRequest(17, 7, "C"),
                 "SELECT recno, call, code, gl, date FROM qso WHERE codeclass(code) IN (4, 6) ORDER BY code, stamp");
}

std::int64_t fileSize(const std::string& path)
{
    std::error_code ec;
    // The error_code overload does not throw; a file that cannot be measured counts as 0 bytes,
    // which the callers below treat as an ordinary size.
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : std::int64_t(n);
}

void BM_AdifExport_Engine(benchmark::State& state)
{
    World& w = world();
    // Every record number in log order: a log of three QSOs gives 1, 2, 3. Filled before the loop,
    // so it is not timed.
    std::vector<int> rows(std::size_t(w.count));
    for (int i = 0; i < w.count; ++i)
        rows[std::size_t(i)] = i + 1;
    const std::string path = w.dir.Path() + "/engine.adi";
    for (auto _ : state) {
        ListOutput out(QString::fromStdString(path));
        ListWalk walk;
        walk.log = w.block.get();
        walk.rows = rows;
        // Open, write and commit run in this order, and the first failure stops the rest.
        if (!out.Open() || !WriteAdifList(walk, {}, out, "1.00").complete || !out.Commit())
            state.SkipWithError("export failed");
    }
    // The size is read once, after the last run; each iteration writes the same records to the
    // same path, so one size serves for all.
    state.SetBytesProcessed(state.iterations() * fileSize(path));
}

void BM_AdifExport_SQLiteRows(benchmark::State& state)
{
    World& w = world();
    const std::string path = w.dir.Path() + "/sqlite.adi";
    // The rows are formatted from a block of their own, which leaves the shared log's current
    // record and key untouched.
    auto copy = std::make_unique<LogBlock>();
    CopyLogContext(*w.block, *copy);
    for (auto _ : state) {
        ListOutput out(QString::fromStdString(path));
        if (!out.Open() || !out.Puts(AdifHeaderText("1.00")))
            state.SkipWithError("open failed");
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(w.db,
                           "SELECT call, stamp, date, time, code, gl, freq, mode, name, qth, r1 FROM qso"
                           " ORDER BY recno",
                           -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            // Column 1, the stamp, is left out here because it goes into KeyText below.
            bench::BenchQso q{text(st, 0), text(st, 2), text(st, 3), text(st, 4), text(st, 5),
                              text(st, 6), text(st, 7), text(st, 8), text(st, 9), text(st, 10)};
            bench::FillBenchQso(*copy, q);
            // Rebuilds the key the formatter expects: the callsign padded with blanks to 20 bytes,
            // then the six stamp bytes. JA1ABC takes 6 bytes and leaves 14 blanks; a longer
            // callsign is cut at 20.
            std::memset(copy->KeyText, ' ', 20);
            std::memcpy(copy->KeyText, q.call.data(), std::min<std::size_t>(q.call.size(), 20));
            std::memcpy(copy->KeyText + 20, sqlite3_column_blob(st, 1), 6);
            const std::string adif = FormatAdifQso(copy->Qso, copy->KeyText, {});
            if (!adif.empty())
                out.Puts(adif);
        }
        sqlite3_finalize(st);
        if (!out.Commit())
            state.SkipWithError("export failed");
    }
    state.SetBytesProcessed(state.iterations() * fileSize(path));
    // With engine.adi absent, for instance when a filter leaves out the engine's export, its size
    // counts as 0 and this reports a difference.
    if (fileSize(path) != fileSize(w.dir.Path() + "/engine.adi"))
        state.SkipWithError("the two exports differ in size");
}

// The same bytes in one write and a sync, as the export's close syncs.
void BM_AdifPlainWrite(benchmark::State& state)
{
    World& w = world();
    const std::string from = w.dir.Path() + "/engine.adi", to = w.dir.Path() + "/plain.adi";
    // The bytes are read into memory before the loop, so only open, write, sync and close are
    // timed.
    std::string bytes(std::size_t(fileSize(from)), '\0');
    const int in = ::open(from.c_str(), O_RDONLY);
    if (bytes.empty() || in < 0 || ::read(in, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        state.SkipWithError("run BM_AdifExport_Engine first");
    if (in >= 0)
        ::close(in);
    for (auto _ : state) {
        const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // A short write counts as a failure too, since fewer bytes would make the time look better
        // than it is.
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::fsync(fd) != 0)
            state.SkipWithError("write failed");
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes.size()));
}

} // namespace

BENCHMARK(BM_Scan3_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Scan3_SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CallSubstring_Menu)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CallOrderUnique_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CallOrderUnique_SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CodeOrderUnique_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CodeOrderUnique_SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);
// Benchmarks run in the order they are registered, so this one must stay ahead of the next two,
// which use its engine.adi.
BENCHMARK(BM_AdifExport_Engine)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AdifExport_SQLiteRows)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AdifPlainWrite)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
