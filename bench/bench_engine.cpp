// The log engine against SQLite on a log of a million QSOs: the same records,
// an equivalent schema, the same two indexes (callsign and area code, each
// followed by the date-time stamp).
//
//   engine_bench [--benchmark_filter=...]     (NUBRIX_BENCH_QSOS changes the size)
#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/BenchLog.h"
#include "engine/Nubrix50.h"

using namespace nubrix;

namespace {

int qsoCount() { return bench::BenchQsoCount(); }

// The folder of this run, made before main and removed after everything
// made later (the logs and databases kept open until the end) is gone.
bench::BenchDir g_dir("nubrix-bench");

const std::string& benchDir() { return g_dir.Path(); }

using Qso = bench::BenchQso;

struct Data {
    std::vector<Qso> qsos;
    std::vector<std::string> walkCalls;   // 10,000 callsigns to walk
};

// The set is built on the first call and then kept unchanged until the process ends. References
// into it therefore stay valid, and the SQLite bindings below keep bare pointers to its strings.
const Data& data()
{
    static const Data d = [] {
        Data x;
        const int n = qsoCount();
        bench::BenchQsoSource source(n);
        x.qsos.reserve(std::size_t(n));
        for (int i = 0; i < n; ++i)
            x.qsos.push_back(source.Next());
        // Walked callsigns: drawn from the log as an operator meets them.
        std::mt19937 rng(2025);
        // The draws are with replacement, so a callsign can come up more than once and its QSOs
        // are walked again each time. The log must hold at least one QSO, as its size is the
        // divisor.
        for (int i = 0; i < 10000; ++i)
            x.walkCalls.push_back(x.qsos[rng() % x.qsos.size()].call);
        return x;
    }();
    return d;
}

void fill(LogBlock& b, const Qso& q) { bench::FillBenchQso(b, q); }

// Returns the path of the new log's .MST file; the other files of the log are found from it by
// swapping the extension, as readTableBytes does.
std::string newEngineLog(const std::string& name)
{
    const std::string dp = benchDir() + "/" + name + ".MST";
    if (!bench::CreateBenchLog(dp))
        std::abort();
    return dp;
}

// The log at dp must already exist (newEngineLog makes it). Timed as a whole by the bulk
// benchmark, so the open, the batch end, the flush and the close all count beside the appends.
void engineBulk(const std::string& dp)
{
    auto b = std::make_unique<LogBlock>();
    if (NubrixOpen(nullptr, b.get(), dp.c_str(), 33) != 0)
        std::abort();
    // One import batch, as SQLite's one transaction: written together.
    if (dbf_write_batch_begin(&b->QsoDbf) != 0)
        std::abort();
    // The comma operator makes fill run first and leaves DB_append's result as the condition. One
    // block serves all the records, refilled before each append.
    for (const auto& q : data().qsos)
        if (fill(*b, q), DB_append(b.get(), 0) != 0)
            std::abort();
    if (dbf_write_batch_end(&b->QsoDbf) != 0 || ZVK_flush(b.get()) != 0)
        std::abort();
    NubrixClose(b.get(), 0);   // indexes sorted and saved
}

// ---- SQLite side -----------------------------------------------------------------

void exec(sqlite3* db, const char* sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", err);
        std::abort();
    }
}

// Packs date and time into six bytes: century, year, then the numbers at offsets 3 and 6 of the
// date, hour and minute. Year 52 gives 19 52, year 51 gives 20 51. SQLite compares blobs byte by
// byte, so the leading century and year decide the order first.
void stampOf(const Qso& q, unsigned char* s)
{
    const int y = std::atoi(q.date.c_str());
    s[0] = std::uint8_t(y > 51 ? 19 : 20);
    s[1] = std::uint8_t(y);
    s[2] = std::uint8_t(std::atoi(q.date.c_str() + 3));
    s[3] = std::uint8_t(std::atoi(q.date.c_str() + 6));
    s[4] = std::uint8_t(std::atoi(q.time.c_str()));
    // A minute is below 60 and leaves the top bit free for the 'U' mark: minute 30 is 0x1E, with
    // the mark 0x9E. Marked times thus sort after all the unmarked ones of the same hour. The time
    // needs at least five characters; with exactly five, time[5] reads the string's terminating
    // zero.
    s[5] = std::uint8_t(std::atoi(q.time.c_str() + 3) | (q.time[5] == 'U' ? 0x80 : 0));
}

sqlite3* newSqlite(const std::string& name)
{
    const std::string p = benchDir() + "/" + name + ".sqlite";
    // A file left under this name by an earlier call would make CREATE TABLE fail and exec abort;
    // removing a file that does not exist is no error.
    std::filesystem::remove(p);
    sqlite3* db = nullptr;
    sqlite3_open(p.c_str(), &db);
    // The indexes exist before the rows do, so each insert maintains them. With stamp as second
    // column, qso_call can deliver one callsign's rows already in stamp order, with no separate
    // sort.
    exec(db, "CREATE TABLE qso(call TEXT, stamp BLOB, code TEXT, gl TEXT, qsl TEXT, flags INTEGER, his TEXT, "
             "my TEXT, freq TEXT, mode TEXT, name TEXT, qth TEXT, remarks1 TEXT, remarks2 TEXT);"
             "CREATE INDEX qso_call ON qso(call, stamp); CREATE INDEX qso_code ON qso(code, stamp);");
    return db;
}

// Binds all 14 parameters. The texts are SQLITE_STATIC, so SQLite keeps only pointers and q must
// outlive the step; the stamp sits in a local array that is gone on return, hence
// SQLITE_TRANSIENT, which copies it.
void bindQso(sqlite3_stmt* st, const Qso& q)
{
    unsigned char s[6];
    stampOf(q, s);
    sqlite3_bind_text(st, 1, q.call.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_blob(st, 2, s, 6, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, q.code.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 4, q.gl.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 5, "J  ", -1, SQLITE_STATIC);
    sqlite3_bind_int(st, 6, 0);
    sqlite3_bind_text(st, 7, "599", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 8, "599", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 9, q.freq.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 10, q.mode.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 11, q.name.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 12, q.qth.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 13, q.remarks.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 14, "", -1, SQLITE_STATIC);
}

// The values are positional: the 14 marks follow the column order of the CREATE TABLE above and
// the parameter numbers in bindQso. A change to one needs the same change in the other two.
const char* kInsert = "INSERT INTO qso VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

void sqliteBulk(sqlite3* db)
{
    sqlite3_stmt* st = nullptr;
    // Without the explicit transaction every insert would commit by itself, and the load would
    // mostly measure commits.
    exec(db, "BEGIN");
    sqlite3_prepare_v2(db, kInsert, -1, &st, nullptr);
    for (const auto& q : data().qsos) {
        bindQso(st, q);
        if (sqlite3_step(st) != SQLITE_DONE)
            std::abort();
        // A stepped statement must be reset before it takes new bindings; without this the binds
        // for the next row would be refused.
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    exec(db, "COMMIT");
}

// The logs the read workloads use, built once.
const std::string& readLog()
{
    // Filled on the first call, so callers ask for it before their timed loop. The log is shared:
    // the save and update benchmarks add to it and change it for whatever runs later.
    static const std::string dp = [] {
        const std::string p = newEngineLog("read");
        engineBulk(p);
        return p;
    }();
    return dp;
}
// One connection, opened on first use and left open to the end of the process. The table starts
// empty and is filled in order, so its rowids run from 1 to qsoCount(), which the random reads and
// updates rely on.
sqlite3* readDb()
{
    static sqlite3* db = [] {
        sqlite3* d = newSqlite("read");
        sqliteBulk(d);
        return d;
    }();
    return db;
}

// One open block shared by the read, save and update benchmarks. Its record and key buffers are
// overwritten by each call that uses it, so nothing in them carries over from one benchmark to the
// next.
LogBlock& openBlock()
{
    static std::unique_ptr<LogBlock> b = [] {
        auto x = std::make_unique<LogBlock>();
        if (NubrixOpen(nullptr, x.get(), readLog().c_str(), 0) != 0)
            std::abort();
        return x;
    }();
    return *b;
}

// ---- Workloads ---------------------------------------------------------------------

// A plain substring test, as a search loop would write it.
bool contains(const char* hay, std::size_t n, const char* needle)
{
    // memchr jumps from one occurrence of the needle's first character to the next, and only there
    // is the whole needle compared. The needle must not be empty; the searched bytes need no
    // terminating zero.
    const std::size_t m = std::strlen(needle);
    for (const char* p = hay; (p = static_cast<const char*>(std::memchr(p, needle[0], n - std::size_t(p - hay))));
         ++p) {
        // Too little room here means too little at any later place. With 54 bytes and a needle of
        // 5, offset 49 still fits and offset 50 does not. The test also keeps p from passing the
        // end, so the length given to memchr cannot wrap.
        if (std::size_t(hay + n - p) < m)
            return false;
        if (std::memcmp(p, needle, m) == 0)
            return true;
    }
    return false;
}

void BM_BulkAppend_Engine(benchmark::State& state)
{
    // Called for its side effect: the QSOs are generated here, before the loop, and not inside the
    // first timed load.
    data();
    for (auto _ : state) {
        state.PauseTiming();
        const std::string dp = newEngineLog("bulk");
        state.ResumeTiming();
        engineBulk(dp);
    }
    state.SetItemsProcessed(state.iterations() * qsoCount());
}

void BM_BulkAppend_SQLite(benchmark::State& state)
{
    data();
    for (auto _ : state) {
        // Creating the file, table and indexes is left out of the time, like the empty log on the
        // engine's side; the close is counted on both sides.
        state.PauseTiming();
        sqlite3* db = newSqlite("bulk");
        state.ResumeTiming();
        sqliteBulk(db);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * qsoCount());
}

// Resident anonymous memory (not file pages) of this process, in MB.
double rssAnonMB()
{
    // Scans the status text for the one line wanted: "RssAnon:     2048 kB" has its number after 8
    // characters, and atof skips the blanks, giving 2.0 MB. The result is 0 if the file cannot be
    // opened or has no such line.
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    double kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "RssAnon:", 8) == 0)
            kb = std::atof(line + 8);
    std::fclose(f);
    return kb / 1024.0;
}

void BM_Open_Engine(benchmark::State& state)
{
    readLog();
    // Allocated ahead of the loop, so the block's own size is not part of the memory differences
    // taken below.
    auto b = std::make_unique<LogBlock>();
    double heap = 0, anon = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto before = mallinfo2();
        const double anonBefore = rssAnonMB();
        state.ResumeTiming();
        if (NubrixOpen(nullptr, b.get(), readLog().c_str(), 0) != 0)
            std::abort();
        state.PauseTiming();
        // Memory of the open log beyond its mapped files.
        const auto after = mallinfo2();
        // uordblks counts bytes in use in the malloc arenas, hblkhd those of large blocks that
        // malloc got by mmap; the sum is needed to catch both. The value is overwritten each time,
        // so the counter shows the last open.
        heap = double((after.uordblks + after.hblkhd) - (before.uordblks + before.hblkhd)) / 1048576.0;
        anon = rssAnonMB() - anonBefore;
        NubrixClose(b.get(), 0);
        state.ResumeTiming();
    }
    state.counters["heap_MB_open"] = heap;
    state.counters["rss_anon_MB_open"] = anon;
}

void BM_Open_SQLite(benchmark::State& state)
{
    readDb();
    const std::string p = benchDir() + "/read.sqlite";
    for (auto _ : state) {
        sqlite3* db = nullptr;
        sqlite3_open(p.c_str(), &db);
        sqlite3_stmt* st = nullptr;
        // sqlite3_open leaves the file mostly unread until the first statement. The small query
        // makes SQLite read the schema and search the callsign index, so the time covers a
        // database ready for use.
        sqlite3_prepare_v2(db, "SELECT count(*) FROM qso WHERE call = 'JA1AAA'", -1, &st, nullptr);
        sqlite3_step(st);
        sqlite3_finalize(st);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

void BM_CallsignWalk_Engine(benchmark::State& state)
{
    LogBlock& b = openBlock();
    const auto& calls = data().walkCalls;
    long rows = 0;
    for (auto _ : state) {
        for (const auto& c : calls) {
            // The key is the callsign padded with blanks to 20 bytes: "JA1AAA" gets 14 of them. A
            // callsign longer than 20 characters would make the padding length wrap.
            char key[24] = {};
            std::memcpy(key, c.c_str(), c.size());
            std::memset(key + c.size(), ' ', 20 - c.size());
            if (ZVK_seek(&b, key, 16) != 0)
                continue;
            ++rows;
            // The seek gave the first QSO; the walk goes on along the callsign index until it ends
            // or the key changes. All 20 bytes are compared, padding included, so JA1AA does not
            // run on into JA1AAA.
            for (int r = idx_next(&b.Slot(CallIdx)); r > 0; r = idx_next(&b.Slot(CallIdx))) {
                if (ZVK_read(&b, r, 9) != 0 || std::memcmp(b.KeyText, key, 20) != 0)
                    break;
                ++rows;
            }
        }
    }
    // Rows per pass over the callsigns, not the sum over all passes; the SQLite run reports the
    // same figure, so the two can be checked against each other.
    state.counters["rows"] = double(rows) / double(state.iterations());
}

void BM_CallsignWalk_SQLite(benchmark::State& state)
{
    sqlite3* db = readDb();
    const auto& calls = data().walkCalls;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM qso WHERE call = ? ORDER BY stamp", -1, &st, nullptr);
    long rows = 0;
    for (auto _ : state) {
        for (const auto& c : calls) {
            sqlite3_bind_text(st, 1, c.c_str(), -1, SQLITE_STATIC);
            while (sqlite3_step(st) == SQLITE_ROW) {
                // 14 is the number of columns in the table. Fetching each one, with DoNotOptimize,
                // keeps the access to the full row inside the measured work.
                for (int k = 0; k < 14; ++k)
                    benchmark::DoNotOptimize(sqlite3_column_blob(st, k));
                ++rows;
            }
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    state.counters["rows"] = double(rows) / double(state.iterations());
}

void BM_RandomRead_Engine(benchmark::State& state)
{
    LogBlock& b = openBlock();
    // The same seed as in the SQLite run: both sides draw the same record numbers as long as the
    // log holds qsoCount() records.
    std::mt19937 rng(7);
    const int n = b.RecordCount();
    QsoRecord r;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            // Records count from 1, so the remainder 0 to n-1 is shifted to 1 to n.
            if (ZVK_readv(&b, 1 + int(rng() % unsigned(n)), &r) != 0)
                std::abort();
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_RandomRead_SQLite(benchmark::State& state)
{
    sqlite3* db = readDb();
    std::mt19937 rng(7);
    const int n = qsoCount();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM qso WHERE rowid = ?", -1, &st, nullptr);
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            sqlite3_bind_int(st, 1, 1 + int(rng() % unsigned(n)));
            if (sqlite3_step(st) != SQLITE_ROW)
                std::abort();
            for (int k = 0; k < 14; ++k)
                benchmark::DoNotOptimize(sqlite3_column_blob(st, k));
            sqlite3_reset(st);
        }
    }
    sqlite3_finalize(st);
    state.SetItemsProcessed(state.iterations() * n);
}

// Reads every record whole into the one buffer and searches its 54-byte remarks. The hits are
// returned so that callers can report them or keep the scan from being optimised away.
long scanOnce(LogBlock& b)
{
    const int n = b.RecordCount();
    long hits = 0;
    QsoRecord r;
    for (int i = 1; i <= n; ++i) {
        ZVK_readv(&b, i, &r);
        if (contains(r.Remarks1(), 54, "XYZZY"))
            ++hits;
    }
    return hits;
}

void remarksScan(benchmark::State& state, LogBlock& b)
{
    long hits = 0;
    for (auto _ : state)
        hits = scanOnce(b);
    state.counters["hits"] = double(hits);
    state.SetItemsProcessed(state.iterations() * b.RecordCount());
}

// On a log of its own that nothing has read yet: the first walks of a
// program that has just opened its log.
void BM_RemarksScanFreshLog_Engine(benchmark::State& state)
{
    static const std::string dp = [] {
        const std::string p = newEngineLog("scan");
        engineBulk(p);
        // Its 200 MB written back now, not under the runs that follow.
        ::sync();
        return p;
    }();
    auto b = std::make_unique<LogBlock>();
    if (NubrixOpen(nullptr, b.get(), dp.c_str(), 0) != 0)
        std::abort();
    remarksScan(state, *b);
    NubrixClose(b.get(), 0);
}

// On the log the other reads have been through (as in a program whose log
// is in use): every record read once, out of order, before the walks.
void BM_RemarksScan_Engine(benchmark::State& state)
{
    LogBlock& b = openBlock();
    QsoRecord r;
    for (int i = b.RecordCount(); i >= 1; --i)
        ZVK_readv(&b, i, &r);
    remarksScan(state, b);
}

// The peer of the scans: the table file's bytes, read whole.
long long readTableBytes(std::vector<char>& buffer)
{
    // Swaps the last four characters of the path, so ".../read.MST" becomes ".../read.qdb". The
    // buffer must not be empty, as a read of zero bytes would end the loop at once.
    std::string table = readLog();
    table.replace(table.size() - 4, 4, ".qdb");
    const int fd = ::open(table.c_str(), O_RDONLY);
    if (fd < 0)
        std::abort();
    long long total = 0;
    for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
        total += got;
    ::close(fd);
    return total;
}

void BM_FileBytes(benchmark::State& state)
{
    // 128 KiB per read call, allocated once outside the timed loop.
    std::vector<char> buffer(128u << 10);
    long long total = 0;
    for (auto _ : state)
        total = readTableBytes(buffer);
    state.counters["bytes"] = double(total);
}

// The scan and its peer in turns, each pair timed back to back: on a
// machine whose processors run at different speeds (virtual ones shared
// with others), two rows apart may run on different ones. The counter is
// the median of the pairs' ratios.
void BM_RemarksScanOverFileBytes(benchmark::State& state)
{
    LogBlock& b = openBlock();
    std::vector<char> buffer(128u << 10);
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(readTableBytes(buffer));
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(scanOnce(b));
        const auto t2 = std::chrono::steady_clock::now();
        // Scan time over read time: 60 ms against 20 ms gives 3.
        ratios.push_back(std::chrono::duration<double>(t2 - t1).count() /
                         std::chrono::duration<double>(t1 - t0).count());
    }
    std::sort(ratios.begin(), ratios.end());
    // With the 9 iterations registered below this is index 4, with four ratios on either side. An
    // even count would give the upper of the two middle ones.
    state.counters["x_file"] = ratios[ratios.size() / 2];
}

// The same scan reading only the Remarks field by its raw offset, as the
// list scans read the QSL marks.
void BM_RemarksScanRaw_Engine(benchmark::State& state)
{
    LogBlock& b = openBlock();
    const int n = b.RecordCount();
    // The sum is 101, so the field covers bytes 101 to 154 of the record. The terms are widths in
    // the raw layout, and a change of that layout must be followed here.
    const int at = 44 + 3 + 3 + 7 + 4 + 12 + 28;   // REMARKS1 in the raw record
    long hits = 0;
    char field[54];
    for (auto _ : state) {
        hits = 0;
        for (int i = 1; i <= n; ++i) {
            dbf_read2(&b.QsoDbf, i, field, at, 54);
            if (contains(field, sizeof field, "XYZZY"))
                ++hits;
        }
    }
    state.counters["hits"] = double(hits);
    state.SetItemsProcessed(state.iterations() * n);
}

// The query does the filtering, so every row it returns is a hit. The count starts again at zero
// in each pass, and the reset lets the one prepared statement run again.
void remarksScanSqlite(benchmark::State& state, const char* query)
{
    sqlite3* db = readDb();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, query, -1, &st, nullptr);
    long hits = 0;
    for (auto _ : state) {
        hits = 0;
        while (sqlite3_step(st) == SQLITE_ROW)
            ++hits;
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    state.counters["hits"] = double(hits);
    state.SetItemsProcessed(state.iterations() * qsoCount());
}

// LIKE ignores case for ASCII letters by default, so it does more work per character than the
// engine's exact comparison.
void BM_RemarksScan_SQLite(benchmark::State& state)
{
    remarksScanSqlite(state, "SELECT rowid FROM qso WHERE remarks1 LIKE '%XYZZY%'");
}

// instr compares exactly, case included, which makes it the closer match to contains().
void BM_RemarksScanInstr_SQLite(benchmark::State& state)
{
    remarksScanSqlite(state, "SELECT rowid FROM qso WHERE instr(remarks1, 'XYZZY') > 0");
}

void BM_DurableSave_Engine(benchmark::State& state)
{
    LogBlock& b = openBlock();
    // The remainder keeps the index valid for small logs: with 1,000 QSOs it is 345. Both save
    // benchmarks thus store the same QSO.
    const Qso& q = data().qsos[12345 % data().qsos.size()];
    for (auto _ : state) {
        fill(b, q);
        int answer = 0;
        // The flush is inside the timed loop because the save counts as done only after it.
        if (ZVK_append(&b, 16, &answer) != 0 || ZVK_flush(&b) != 0)
            std::abort();
    }
}

void BM_DurableSave_SQLite(benchmark::State& state)
{
    sqlite3* db = readDb();
    // There is no BEGIN here, so each insert is a transaction of its own, and FULL makes SQLite
    // sync it to disk at commit. The setting stays with the shared connection.
    exec(db, "PRAGMA synchronous=FULL");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, kInsert, -1, &st, nullptr);
    const Qso& q = data().qsos[12345 % data().qsos.size()];
    for (auto _ : state) {
        bindQso(st, q);
        if (sqlite3_step(st) != SQLITE_DONE)
            std::abort();
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
}

// A QSO corrected and saved for good: the record rewritten in place.
void BM_DurableUpdate_Engine(benchmark::State& state)
{
    LogBlock& b = openBlock();
    std::mt19937 rng(11);
    const int n = b.RecordCount();
    static long v = 0; // as the SQLite run: new values in every run
    for (auto _ : state) {
        const int recno = 1 + int(rng() % unsigned(n));
        // Loads the whole record into the block first, so that the update writes it back with only
        // the remarks changed.
        if (ZVK_read(&b, recno, 3) != 0)
            std::abort();
        std::snprintf(b.Qso.Remarks1(), 54, "corrected %ld", ++v);
        int answer = 0;
        if (ZVK_update(&b, &b, recno, 16, &answer) != 0 || ZVK_flush(&b) != 0)
            std::abort();
    }
}

void BM_DurableUpdate_SQLite(benchmark::State& state)
{
    sqlite3* db = readDb();
    exec(db, "PRAGMA synchronous=FULL");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "UPDATE qso SET remarks1 = ? WHERE rowid = ?", -1, &st, nullptr);
    std::mt19937 rng(11);
    const int n = qsoCount();
    // New values in every run of the benchmark too: an unchanged row would
    // cost less than a correction.
    static long v = 0;
    for (auto _ : state) {
        const std::string text = "corrected " + std::to_string(++v);
        // The text dies at the end of each pass while the binding stays in the statement, so
        // SQLite has to take its own copy.
        sqlite3_bind_text(st, 1, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 2, 1 + int(rng() % unsigned(n)));
        if (sqlite3_step(st) != SQLITE_DONE)
            std::abort();
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
}

// The area-award tally's master writes: the marks of 1,700 master records
// rewritten in place, each write durable on its own or all in one batch.
constexpr int kTallyMasters = 1700;

// A log of its own, so the master writes leave the shared read log alone. Filled once, with master
// records 1 to kTallyMasters.
LogBlock& tallyBlock()
{
    static std::unique_ptr<LogBlock> b = [] {
        auto x = std::make_unique<LogBlock>();
        if (NubrixOpen(nullptr, x.get(), newEngineLog("tally").c_str(), 33) != 0)
            std::abort();
        for (int n = 1; n <= kTallyMasters; ++n) {
            // Deletion byte, code, QTH, class flag, marks, position.
            std::string r = " " + std::to_string(100000 + n) + "QTH";
            // For n = 1 the text is " 100001QTH", 10 characters, padded to 41 so that the class
            // flag lands at offset 41. The second resize fills the rest with blanks up to the 56
            // bytes written.
            r.resize(41, ' ');
            r += "4";
            r.resize(56, ' ');
            if (dbf_write2(&x->MasterDbf, n, r.data(), 0, 56) != 0)
                std::abort();
        }
        ZVK_flush(x.get());
        return x;
    }();
    return *b;
}

void BM_MasterMarks_Engine(benchmark::State& state)
{
    const bool batched = state.range(0) != 0;
    LogBlock& b = tallyBlock();
    std::uint8_t marks[5] = {1, 0, 0, 0, 0};
    for (auto _ : state) {
        // The changing second byte makes each pass write other marks than the one before, and
        // marks[2] varies with the record, kept to its low 8 bits: 300 becomes 44.
        ++marks[1];
        if (batched && dbf_write_batch_begin(&b.MasterDbf) != 0)
            std::abort();
        for (int n = 1; n <= kTallyMasters; ++n) {
            marks[2] = std::uint8_t(n);
            // Overwrites only bytes 45 to 49 of the record; code, name and class flag stay as
            // tallyBlock wrote them.
            if (dbf_write2(&b.MasterDbf, n, marks, 45, 5) != 0)
                std::abort();
        }
        // Ending the batch belongs to the measured time, as the collected writes are completed
        // there.
        if (batched && dbf_write_batch_end(&b.MasterDbf) != 0)
            std::abort();
    }
    state.SetItemsProcessed(state.iterations() * kTallyMasters);
}

// The progress callback receives only the text, so its count lives in a global, set to zero before
// each open.
int g_notes = 0;
void countNote(const char*) { ++g_notes; }

// The open after a stop without a clean close: the header's unclean mark is
// set, so every index is rebuilt (with its progress note).
void BM_OpenUnclean_Engine(benchmark::State& state)
{
    readLog();
    const std::string qdb = benchDir() + "/read.qdb";
    auto b = std::make_unique<LogBlock>();
    for (auto _ : state) {
        state.PauseTiming();
        {
            // "r+b" changes the one header byte at offset 14 in place without truncating the file.
            // The fclose pushes it out of the stdio buffer before the engine opens the log.
            std::FILE* f = std::fopen(qdb.c_str(), "r+b");
            if (!f || std::fseek(f, 14, SEEK_SET) != 0 || std::fputc(1, f) == EOF)
                std::abort();
            std::fclose(f);
        }
        g_notes = 0;
        state.ResumeTiming();
        if (NubrixOpen(countNote, b.get(), readLog().c_str(), 0) != 0)
            std::abort();
        state.PauseTiming();
        // Checks that the rebuild really took place; an ordinary quick open must not pass as the
        // result.
        if (g_notes < 2)
            std::abort();
        NubrixClose(b.get(), 0);
        state.ResumeTiming();
    }
    state.counters["notes"] = g_notes;
}

} // namespace

BENCHMARK(BM_BulkAppend_Engine)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkAppend_SQLite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open_Engine)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Open_SQLite)->Unit(benchmark::kMillisecond)->Iterations(5);
// Benchmarks run in the order registered. This one alters read.qdb directly, so it stands ahead of
// the first user of openBlock(), while no block holds that log open.
BENCHMARK(BM_OpenUnclean_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CallsignWalk_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CallsignWalk_SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RandomRead_Engine)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RandomRead_SQLite)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RemarksScan_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RemarksScanRaw_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RemarksScan_SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RemarksScanInstr_SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FileBytes)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RemarksScanOverFileBytes)->Unit(benchmark::kMillisecond)->Iterations(9);
// Last of the scans: writing its own log slows the runs after it.
BENCHMARK(BM_RemarksScanFreshLog_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);
// The saves and updates come after the reads because they change the shared log and database: more
// records, and remarks overwritten, which would shift the row and hit counts.
BENCHMARK(BM_DurableSave_Engine)->Unit(benchmark::kMicrosecond)->Iterations(50);
BENCHMARK(BM_DurableSave_SQLite)->Unit(benchmark::kMicrosecond)->Iterations(50);
BENCHMARK(BM_DurableUpdate_Engine)->Unit(benchmark::kMicrosecond)->Iterations(50);
BENCHMARK(BM_DurableUpdate_SQLite)->Unit(benchmark::kMicrosecond)->Iterations(50);
// Registers two runs: range(0) is 0 for single writes and 1 for the batch.
BENCHMARK(BM_MasterMarks_Engine)->ArgName("batched")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
