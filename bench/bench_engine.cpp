// The log engine against SQLite on a log of a million QSOs: the same records,
// an equivalent schema, the same two indexes (callsign and area code, each
// followed by the date-time stamp).
//
//   engine_bench [--benchmark_filter=...]     (NUBRIX_BENCH_QSOS changes the size)
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/Nubrix50.h"

using namespace nubrix;

namespace {

int qsoCount()
{
    const char* e = std::getenv("NUBRIX_BENCH_QSOS");
    return e ? std::max(1000, std::atoi(e)) : 1000000;
}

const std::string& benchDir()
{
    static const std::string d = [] {
        std::string p = std::filesystem::temp_directory_path().string() + "/nubrix-bench-" + std::to_string(::getpid());
        std::filesystem::create_directories(p);
        return p;
    }();
    return d;
}

struct Cleanup {
    ~Cleanup() { std::filesystem::remove_all(benchDir()); }
} g_cleanup;

// A realistic log: callsigns with a long tail (a few worked hundreds of
// times), mixed bands, modes, area codes, ten years of dates.
struct Qso {
    std::string call, date, time, code, gl, freq, mode, name, qth, remarks;
};

std::vector<std::string> makeCalls(int n, std::mt19937& rng)
{
    static const char* prefixes[] = {"JA", "JE", "JF", "JG", "JH", "JI", "JJ", "JK", "JL", "JM", "JN", "JO",
                                     "JP", "JR", "7K", "7L", "7M", "7N", "8J", "W", "K", "VK", "DL", "BV"};
    std::vector<std::string> calls;
    for (int i = 0; i < n; ++i) {
        std::string c = prefixes[rng() % (sizeof prefixes / sizeof *prefixes)];
        c += char('0' + rng() % 10);
        for (int k = 0; k < 3; ++k)
            c += char('A' + rng() % 26);
        if (rng() % 20 == 0)
            c += "/" + std::to_string(rng() % 10);
        calls.push_back(c);
    }
    return calls;
}

Qso makeQso(int i, const std::vector<std::string>& calls, std::mt19937& rng)
{
    static const char* freqs[] = {"1.910", "3.520", "7.026", "10.120", "14.074", "18.100", "21.074",
                                  "24.915", "28.074", "50.313", "144.10", "433.00", "1295.0", "435/145"};
    static const char* modes[] = {"CW", "SSB", "FT8", "FM", "RTTY", "FT4"};
    // One QSO in ten is with one of 500 regulars (each worked a few hundred
    // times); the rest spread over every callsign.
    const std::size_t who = rng() % 10 == 0 ? rng() % 500 : rng() % calls.size();
    Qso q;
    q.call = calls[who];
    const int day = i / 280;   // ten years of activity
    char d[16], t[16];
    std::snprintf(d, sizeof d, "%02d/%02d/%02d", (15 + day / 365) % 100, 1 + (day / 28) % 12, 1 + day % 28);
    std::snprintf(t, sizeof t, "%02d:%02d%c", (i / 60) % 24, i % 60, rng() % 3 ? 'J' : 'U');
    q.date = d;
    q.time = t;
    q.code = std::to_string(1000 + rng() % 4700);
    if (rng() % 4 == 0)
        q.code += std::to_string(rng() % 10) + std::to_string(rng() % 10);
    q.gl = "PM" + std::to_string(50 + rng() % 49);
    q.freq = freqs[rng() % (sizeof freqs / sizeof *freqs)];
    q.mode = modes[rng() % (sizeof modes / sizeof *modes)];
    q.name = "Op" + std::to_string(rng() % 5000);
    q.qth = "City " + std::to_string(rng() % 900);
    q.remarks = rng() % 50 == 0 ? "QSL via bureau XYZZY" : "rig 100W ant dipole " + std::to_string(i % 97);
    return q;
}

struct Data {
    std::vector<Qso> qsos;
    std::vector<std::string> walkCalls;   // 10,000 callsigns to walk
};

const Data& data()
{
    static const Data d = [] {
        Data x;
        std::mt19937 rng(2024);
        const int n = qsoCount();
        const auto calls = makeCalls(std::max(1000, n / 16), rng);
        x.qsos.reserve(std::size_t(n));
        for (int i = 0; i < n; ++i)
            x.qsos.push_back(makeQso(i, calls, rng));
        // Walked callsigns: drawn from the log as an operator meets them.
        for (int i = 0; i < 10000; ++i)
            x.walkCalls.push_back(x.qsos[rng() % x.qsos.size()].call);
        return x;
    }();
    return d;
}

void put(char* dst, const std::string& s) { std::memcpy(dst, s.c_str(), s.size() + 1); }
void putVar(QsoRecord& q, int k, const std::string& s)
{
    std::memcpy(q.VarArea + (q.VarOffset(k) - 57), s.c_str(), s.size() + 1);
}

void fill(LogBlock& b, const Qso& q)
{
    put(b.Qso.Call, q.call);
    put(b.Qso.Date, q.date);
    put(b.Qso.Time, q.time);
    put(b.Qso.Code, q.code);
    put(b.Qso.GL, q.gl);
    put(b.Qso.QSL, "J  ");
    b.Qso.Flags = 0;
    putVar(b.Qso, VHis, "599");
    putVar(b.Qso, VMy, "599");
    putVar(b.Qso, VFreq, q.freq);
    putVar(b.Qso, VMode, q.mode);
    putVar(b.Qso, VName, q.name);
    putVar(b.Qso, VQth, q.qth);
    putVar(b.Qso, VRemarks1, q.remarks);
    putVar(b.Qso, VRemarks2, "");
}

std::string newEngineLog(const std::string& name)
{
    const std::string dp = benchDir() + "/" + name + ".MST";
    QsoTableLayout layout{};
    const int w[8] = {3, 3, 7, 4, 12, 28, 54, 54};
    for (int k = 0; k < 8; ++k)
        layout.Field[k].Width = w[k];
    for (const char* ext : {".qdb", ".MST", ".qcx", ".qax", ".mcx", ".mkx", ".mfx"})
        std::filesystem::remove(benchDir() + "/" + name + ext);
    dbf_create((benchDir() + "/" + name + ".qdb").c_str(), &layout);
    return dp;
}

void engineBulk(const std::string& dp)
{
    auto b = std::make_unique<LogBlock>();
    if (NubrixOpen(nullptr, b.get(), dp.c_str(), 33) != 0)
        std::abort();
    for (const auto& q : data().qsos)
        if (fill(*b, q), DB_append(b.get(), 0) != 0)
            std::abort();
    ZVK_flush(b.get());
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

void stampOf(const Qso& q, unsigned char* s)
{
    const int y = std::atoi(q.date.c_str());
    s[0] = std::uint8_t(y > 51 ? 19 : 20);
    s[1] = std::uint8_t(y);
    s[2] = std::uint8_t(std::atoi(q.date.c_str() + 3));
    s[3] = std::uint8_t(std::atoi(q.date.c_str() + 6));
    s[4] = std::uint8_t(std::atoi(q.time.c_str()));
    s[5] = std::uint8_t(std::atoi(q.time.c_str() + 3) | (q.time[5] == 'U' ? 0x80 : 0));
}

sqlite3* newSqlite(const std::string& name)
{
    const std::string p = benchDir() + "/" + name + ".sqlite";
    std::filesystem::remove(p);
    sqlite3* db = nullptr;
    sqlite3_open(p.c_str(), &db);
    exec(db, "CREATE TABLE qso(call TEXT, stamp BLOB, code TEXT, gl TEXT, qsl TEXT, flags INTEGER, his TEXT, "
             "my TEXT, freq TEXT, mode TEXT, name TEXT, qth TEXT, remarks1 TEXT, remarks2 TEXT);"
             "CREATE INDEX qso_call ON qso(call, stamp); CREATE INDEX qso_code ON qso(code, stamp);");
    return db;
}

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

const char* kInsert = "INSERT INTO qso VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?)";

void sqliteBulk(sqlite3* db)
{
    sqlite3_stmt* st = nullptr;
    exec(db, "BEGIN");
    sqlite3_prepare_v2(db, kInsert, -1, &st, nullptr);
    for (const auto& q : data().qsos) {
        bindQso(st, q);
        if (sqlite3_step(st) != SQLITE_DONE)
            std::abort();
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    exec(db, "COMMIT");
}

// The logs the read workloads use, built once.
const std::string& readLog()
{
    static const std::string dp = [] {
        const std::string p = newEngineLog("read");
        engineBulk(p);
        return p;
    }();
    return dp;
}
sqlite3* readDb()
{
    static sqlite3* db = [] {
        sqlite3* d = newSqlite("read");
        sqliteBulk(d);
        return d;
    }();
    return db;
}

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
    const std::size_t m = std::strlen(needle);
    for (const char* p = hay; (p = static_cast<const char*>(std::memchr(p, needle[0], n - std::size_t(p - hay))));
         ++p) {
        if (std::size_t(hay + n - p) < m)
            return false;
        if (std::memcmp(p, needle, m) == 0)
            return true;
    }
    return false;
}

void BM_BulkAppend_Engine(benchmark::State& state)
{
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
            char key[24] = {};
            std::memcpy(key, c.c_str(), c.size());
            std::memset(key + c.size(), ' ', 20 - c.size());
            if (ZVK_seek(&b, key, 16) != 0)
                continue;
            ++rows;
            for (int r = idx_next(&b.Slot(CallIdx)); r > 0; r = idx_next(&b.Slot(CallIdx))) {
                if (ZVK_read(&b, r, 9) != 0 || std::memcmp(b.KeyText, key, 20) != 0)
                    break;
                ++rows;
            }
        }
    }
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
    std::mt19937 rng(7);
    const int n = b.RecordCount();
    QsoRecord r;
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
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

void BM_RemarksScan_Engine(benchmark::State& state)
{
    LogBlock& b = openBlock();
    const int n = b.RecordCount();
    long hits = 0;
    QsoRecord r;
    for (auto _ : state) {
        hits = 0;
        for (int i = 1; i <= n; ++i) {
            ZVK_readv(&b, i, &r);
            if (contains(r.Remarks1(), 54, "XYZZY"))
                ++hits;
        }
    }
    state.counters["hits"] = double(hits);
    state.SetItemsProcessed(state.iterations() * n);
}

// The same scan reading only the Remarks field by its raw offset, as the
// list scans read the QSL marks.
void BM_RemarksScanRaw_Engine(benchmark::State& state)
{
    LogBlock& b = openBlock();
    const int n = b.RecordCount();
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

void BM_RemarksScan_SQLite(benchmark::State& state)
{
    sqlite3* db = readDb();
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid FROM qso WHERE instr(remarks1, 'XYZZY') > 0", -1, &st, nullptr);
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

void BM_DurableSave_Engine(benchmark::State& state)
{
    LogBlock& b = openBlock();
    const Qso& q = data().qsos[12345 % data().qsos.size()];
    for (auto _ : state) {
        fill(b, q);
        int answer = 0;
        if (ZVK_append(&b, 16, &answer) != 0 || ZVK_flush(&b) != 0)
            std::abort();
    }
}

void BM_DurableSave_SQLite(benchmark::State& state)
{
    sqlite3* db = readDb();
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

} // namespace

BENCHMARK(BM_BulkAppend_Engine)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BulkAppend_SQLite)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Open_Engine)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Open_SQLite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CallsignWalk_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CallsignWalk_SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RandomRead_Engine)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RandomRead_SQLite)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RemarksScan_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RemarksScanRaw_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RemarksScan_SQLite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DurableSave_Engine)->Unit(benchmark::kMicrosecond)->Iterations(50);
BENCHMARK(BM_DurableSave_SQLite)->Unit(benchmark::kMicrosecond)->Iterations(50);

BENCHMARK_MAIN();
