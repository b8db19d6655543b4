// The log tools that rewrite a log, each beside its plain peer in one run on
// one disk: a CSV merge with duplicate check beside a durable copy of the log
// plus the engine's appends of the same records; the field-width change of
// a million-QSO log beside `cp` and a sync of its file; a bulk replace beside
// the engine's raw scan and one batch of the same writes; the data checker
// and the counts by call area beside the engine's decoded full scan (and the
// counts beside SQLite's GROUP BY; the counts window beside the counts
// alone). Prints each ratio.
#include "awards/AreaCountRules.h"
#include "awards/CallAreaCounts.h"
#include "bench/BenchLog.h"
#include "bench/BenchRuntime.h"
#include "core/EnvSettings.h"
#include "core/SettingsStore.h"
#include "engine/Nubrix50.h"
#include "maintenance/DataCheckRules.h"
#include "platform/WorkerThreads.h"
#include "maintenance/FieldWidthRules.h"
#include "maintenance/ImportRules.h"
#include "maintenance/ImportRun.h"
#include "maintenance/ReplaceRules.h"
#include "platform/text/Cp932.h"
#include "tests/awards/TestMaster.h"

#include <QApplication>

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>

using namespace nubrix;
using namespace nubrix::bench;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

bool syncFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// The log's files kept aside and put back between the runs.
struct Saved {
    std::string dir, keep;
    void save()
    {
        fs::create_directories(keep);
        for (const auto& e : fs::directory_iterator(dir))
            fs::copy_file(e.path(), keep + "/" + e.path().filename().string(), fs::copy_options::overwrite_existing);
    }
    // The files put back are synced, as a log at rest is on the disk.
    void restore()
    {
        for (const auto& e : fs::directory_iterator(dir))
            fs::remove(e.path());
        for (const auto& e : fs::directory_iterator(keep)) {
            const std::string to = dir + "/" + e.path().filename().string();
            fs::copy_file(e.path(), to);
            syncFile(to);
        }
    }
};

bool openLog(LogBlock& b, const std::string& dataPath)
{
    std::memset(&b, 0, sizeof b);
    return NubrixOpen(nullptr, &b, dataPath.c_str(), 33) == 0;
}

// The merge as the import window runs it on a CSV file, without the window.
bool importCsv(LogBlock& log, const std::string& csv)
{
    QsoImportTarget target(log);
    std::string error;
    if (!target.Begin(false, &error))
        return false;
    const int h = T_Open(csv.c_str());
    if (h < 2)
        return false;
    std::vector<char> buf(1025);
    bool first = true, numbers = false;
    while (T_GetDbs(buf.data(), int(buf.size()), h) == 0) {
        if (first)
            numbers = CsvHasNumberColumn(buf.data());
        first = false;
        const ImportedQso item = CsvRecord(SplitCsvLine(buf.data()), numbers);
        FillQso(target.Record(), item);
        if (target.HasCsvDuplicate(target.Record()) || !DoubtOf(target.Record()).empty())
            continue;
        if (!target.Append(item.Number, &error))
            return false;
    }
    T_Close(h);
    return target.Commit(&error);
}

// The peer: a durable copy of the log, the same records appended by the engine, a flush.
bool copyAndAppend(const std::string& table, const std::vector<ImportedQso>& records)
{
    const std::string copy = table + ".peer";
    std::error_code ec;
    if (!fs::copy_file(table, copy, fs::copy_options::overwrite_existing, ec) || !syncFile(copy))
        return false;
    auto b = std::make_unique<LogBlock>();
    std::memset(b.get(), 0, sizeof(LogBlock));
    if (NubrixOpen(nullptr, b.get(), copy.c_str(), 2) != 0)
        return false;
    bool ok = true;
    for (const ImportedQso& q : records) {
        FillQso(b->Qso, q);
        ok = ok && DB_append(b.get(), 0) == 0;
    }
    ok = ok && ZVK_flush(b.get()) == 0 && NubrixClose(b.get(), 2) == 0;
    fs::remove(copy, ec);
    fs::remove(copy + "-j", ec);
    return ok;
}

// The engine's decoded full scan: every record read into a private buffer.
double fullScan(LogBlock& log)
{
    auto q = std::make_unique<QsoRecord>();
    const auto t = Clock::now();
    long sum = 0;
    for (int n = 1; n <= log.RecordCount(); ++n)
        if (ZVK_readv(&log, n, q.get()) == 0)
            sum += q->Call[0];
    const double s = since(t);
    return sum == 0 ? s : s;
}

// Every record read once, last to first: reads out of order go through the
// log's map, so its pages are mapped (warm) from then on.
void touchEveryRecord(LogBlock& log)
{
    auto q = std::make_unique<QsoRecord>();
    for (int n = log.RecordCount(); n >= 1; --n)
        ZVK_readv(&log, n, q.get());
}

// A log as an operator keeps it, from the same QSO source: reports that fit
// the mode, DX stations flagged, each domestic station's code from its own
// call area with the master's name as QTH, each QSO a few minutes after the
// one before (JST, FT8 and FT4 in UTC), cards sent but for the last 1%, and
// a slip in a few hundred QSOs. The master holds the national area list.
bool writeOperatorLog(const std::string& dataPath, int n)
{
    const auto master = testdata::MakeTestMaster(NUBRIX_SHARED_DATA "/jcc-jcg-ku.txt", NUBRIX_SHARED_DATA "/CTY.DAT");
    // Codes of cities, counties and wards by call area, with names that fit the QTH.
    std::map<int, std::vector<std::pair<std::string, std::string>>> byArea;
    for (const MasterRecord& r : master) {
        const char cls = r.Flag[0], digit = r.Flag[3];
        const std::string name(cp932::trimRight(std::string_view(r.QTH, sizeof r.QTH)));
        if (cls >= '4' && cls <= '6' && digit >= '0' && digit <= '9' && name.size() <= 28 &&
            name.find_first_of("* ") == std::string::npos)
            byArea[digit - '0'].emplace_back(cp932::trimRight(std::string_view(r.Code, sizeof r.Code)), name);
    }
    if (byArea.size() != 10)
        return false;
    std::mt19937 rng(7);
    auto areaOf = [](const std::string& call) {
        if (const auto slash = call.find('/'); slash != std::string::npos)
            return call[slash + 1] - '0';
        if (call.compare(0, 2, "7K") >= 0 && call.compare(0, 2, "7N") <= 0)
            return 1;
        return call[2] - '0';
    };
    // Minutes since 2015-01-01 00:00 as "yy/mm/dd" and "hh:mm".
    auto stamp = [](long minutes, std::string& date, std::string& time, char zone) {
        static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        long day = minutes / 1440;
        int y = 2015, m = 0;
        for (;;) {
            const bool leap = y % 4 == 0;
            const long inYear = leap ? 366 : 365;
            if (day < inYear)
                break;
            day -= inYear;
            ++y;
        }
        for (;; ++m) {
            const int d = days[m] + (m == 1 && y % 4 == 0 ? 1 : 0);
            if (day < d)
                break;
            day -= d;
        }
        char d[48], t[48];
        std::snprintf(d, sizeof d, "%02d/%02d/%02ld", y % 100, m + 1, day + 1);
        std::snprintf(t, sizeof t, "%02ld:%02ld%c", minutes / 60 % 24, minutes % 60, zone);
        date = d;
        time = t;
    };
    const bool written = WriteBenchLog(dataPath, n, 2024, [&](int i, BenchQso& q) {
        const bool dx = !(q.call[0] == 'J' || q.call[0] == '7' || q.call[0] == '8');
        q.dx = dx;
        if (dx) {
            q.code.clear();
            q.qth = "DX";
        } else {
            const auto& codes = byArea[areaOf(q.call)];
            const auto& [code, name] = codes[rng() % codes.size()];
            q.code = code;
            q.qth = name;
        }
        const bool digital = q.mode == "FT8" || q.mode == "FT4";
        if (digital) {
            char r[8];
            std::snprintf(r, sizeof r, "%+03d", int(rng() % 35) - 24);
            q.his = r;
            std::snprintf(r, sizeof r, "%+03d", int(rng() % 35) - 24);
            q.my = r;
        } else if (q.mode == "SSB" || q.mode == "FM") {
            q.his = q.my = "59";
        }
        const long jst = long(i) * 5;
        if (digital)
            stamp(jst - 9 * 60 + 24 * 60, q.date, q.time, 'U');
        else
            stamp(jst + 24 * 60, q.date, q.time, 'J');
        q.qsl = i >= n - n / 100 ? "J  " : "JN ";
        // Slips: a report, a code from another area, a doubled comma.
        switch (rng() % 400) {
        case 0: q.his = "5"; break;
        case 1: if (!dx) q.code = byArea[(areaOf(q.call) + 1) % 10][0].first; break;
        case 2: q.freq = "7,026"; break;
        default: break;
        }
    });
    auto b = std::make_unique<LogBlock>();
    if (!written || !openLog(*b, dataPath))
        return false;
    const bool filled = testdata::AppendMasterRecords(*b, master) == 0 && ZVK_flush(b.get()) == 0;
    return NubrixClose(b.get(), 0) == 0 && filled;
}

void report(const char* what, double ours, double peer, double goal)
{
    std::printf("%-34s %8.2f s  peer %8.2f s  ratio %5.2f (goal %.1f)\n", what, ours, peer, ours / peer, goal);
}


// A report's bytes in one number, to tell whether a change to the checker
// changed what it writes.
std::uint64_t reportHash(const DataCheckReport& r)
{
    std::uint64_t h = 1469598103934665603ull;
    r.ForEachLine([&h](const char* line) {
        for (const char* p = line;; ++p) {
            h = (h ^ std::uint8_t(*p)) * 1099511628211ull;
            if (!*p)
                return true;
        }
    });
    return h;
}

// The checker's eight and nine checks beside the warm decoded scan, on the
// generated log and on an operator's one (written in its own folder and
// removed after), runs times each.
bool benchChecker(LogBlock& log, const std::string& place, int count, int runs)
{
    // The checker runs on a warm mapping (as in the program, whose log is in
    // use): the warm scan is its peer; the first, cold one is printed beside
    // it. Warm: every record read once out of order, through the log's map (a
    // walk in record order reads copies and leaves the map as it is).
    const double coldScan = fullScan(log);
    touchEveryRecord(log);
    const double scan = fullScan(log);
    std::printf("(decoded full scan: cold %.3f s, warm %.3f s)\n", coldScan, scan);
    // The window starts the checker's threads when it opens, before its
    // start button can be pressed.
    const auto opened = Clock::now();
    WorkerThreads threads;
    threads.Wait();
    std::printf("(%d checker threads started in %.2f ms, as the window opens)\n", threads.Count(),
                since(opened) * 1e3);
    DataCheckOptions eight;
    eight.Set = kAllDataChecks & ~kCheckCode;
    eight.Pool = &threads;
    DataCheckOptions nine;
    nine.Set = kAllDataChecks;
    nine.Pool = &threads;
    for (int run = 0; run < runs; ++run) {
        auto t = Clock::now();
        const DataCheckReport report8 = RunDataCheck(log, 1, eight);
        const double check8 = since(t);
        t = Clock::now();
        const DataCheckReport report9 = RunDataCheck(log, 1, nine);
        const double check9 = since(t);
        std::printf("(checker findings: %zu, %zu; reports %016llx, %016llx)\n", report8.size(), report9.size(),
                    static_cast<unsigned long long>(reportHash(report8)),
                    static_cast<unsigned long long>(reportHash(report9)));
        // A run after the first writes its report into memory this process
        // has had before: on a virtual machine that the host took back, the
        // first touch of memory can cost more than the checks themselves.
        report(run ? "checker, eight checks, again" : "checker, eight checks", check8, scan, 2.0);
        report(run ? "checker, all nine, again" : "checker, all nine", check9, scan, 3.0);
    }
    const std::string dir2 = place + "/operator", data2 = dir2 + "/NUBRIX.MST";
    fs::create_directories(dir2);
    auto log2 = std::make_unique<LogBlock>();
    if (!writeOperatorLog(data2, count) || !openLog(*log2, data2))
        return false;
    fullScan(*log2);
    touchEveryRecord(*log2);
    const double scan2 = fullScan(*log2);
    DataCheckOptions own[2] = {eight, nine};
    for (DataCheckOptions& o : own)
        o.ModeLists = "FT8,FT4,JT65;CW,RTTY";
    for (int run = 0; run < runs; ++run) {
        double took[2];
        std::size_t found[2];
        std::uint64_t hash[2];
        for (int k = 0; k < 2; ++k) {
            const auto t = Clock::now();
            const DataCheckReport r = RunDataCheck(*log2, 1, own[k]);
            took[k] = since(t);
            found[k] = r.size() - 2;
            hash[k] = reportHash(r);
        }
        std::printf("(operator's log: warm scan %.3f s, findings %zu, %zu; reports %016llx, %016llx)\n", scan2,
                    found[0], found[1], static_cast<unsigned long long>(hash[0]),
                    static_cast<unsigned long long>(hash[1]));
        report("checker, eight checks, operator's", took[0], scan2, 2.0);
        report("checker, all nine, operator's", took[1], scan2, 3.0);
    }
    // A stop asked 10 ms in (the window pumps its events every 30 ms, so Esc
    // reaches a progress call within that): how long the walk runs on after
    // the call that says stop.
    {
        Clock::time_point asked{};
        const auto t = Clock::now();
        const DataCheckReport r = RunDataCheck(*log2, 1, own[1], [&](int) {
            if (asked == Clock::time_point{} && since(t) >= 0.010)
                asked = Clock::now();
            return asked == Clock::time_point{};
        });
        if (asked != Clock::time_point{})
            std::printf("(checker stopped %.2f ms after the call that asked, %zu lines kept)\n", since(asked) * 1e3,
                        r.size());
    }
    // The same on one thread, for what each record costs.
    for (int k = 0; k < 2; ++k) {
        own[k].Threads = 1;
        const auto t = Clock::now();
        const DataCheckReport r = RunDataCheck(*log2, 1, own[k]);
        const double took = since(t);
        std::printf("%-34s %8.2f s  peer %8.2f s  ratio %5.2f (one thread, report %016llx)\n",
                    k ? "checker, all nine, operator's" : "checker, eight checks, operator's", took, scan2,
                    took / scan2, static_cast<unsigned long long>(reportHash(r)));
    }
    NubrixClose(log2.get(), 0);
    fs::remove_all(dir2);
    return true;
}
} // namespace

// "merge [runs]" times only the merge, runs times (the log put back between);
// "check [runs]" only the checker.
int main(int argc, char** argv)
{
    const bool mergeOnly = argc > 1 && std::strcmp(argv[1], "merge") == 0;
    const bool checkOnly = argc > 1 && std::strcmp(argv[1], "check") == 0;
    const int runs = (mergeOnly || checkOnly) && argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const int n = BenchQsoCount();
    const int merged = std::max(1000, n / 10);
    BenchDir place("nubrix-maintenance-bench");
    const std::string dir = place.Path() + "/log", dataPath = dir + "/NUBRIX.MST", table = dir + "/NUBRIX.qdb";
    fs::create_directories(dir);
    std::printf("writing a log of %d QSOs...\n", n);
    if (!WriteBenchLog(dataPath, n)) {
        std::fprintf(stderr, "cannot write the log\n");
        return 1;
    }
    Saved saved{dir, place.Path() + "/keep"};
    saved.save();
    if (checkOnly) {
        auto log = std::make_unique<LogBlock>();
        return openLog(*log, dataPath) && benchChecker(*log, place.Path(), n, runs) ? 0 : 1;
    }

    // The CSV of the merge: other QSOs, with a number column.
    const std::string csv = place.Path() + "/merge.csv";
    std::vector<ImportedQso> records;
    {
        std::ofstream out(csv, std::ios::binary);
        BenchQsoSource src(merged, 99);
        for (int i = 1; i <= merged; ++i) {
            const BenchQso q = src.Next();
            out << i << ',' << q.call << ",20" << q.date << ',' << q.time << ",599,599," << q.freq << ',' << q.mode
                << ',' << q.code << ',' << q.gl << ",,\"" << q.name << "\"," << q.qth << ',' << q.remarks << ",\r\n";
        }
    }
    {
        std::ifstream in(csv, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            records.push_back(CsvRecord(SplitCsvLine(line), true));
        }
    }

    auto log = std::make_unique<LogBlock>();
    char title[64];
    std::snprintf(title, sizeof title, "merge %d CSV QSOs, duplicate check", merged);
    for (int run = 0; run < runs; ++run) {
        if (run > 0)
            saved.restore();
        if (!openLog(*log, dataPath))
            return 1;
        auto t = Clock::now();
        const bool peerOk = copyAndAppend(table, records);
        const double peer = since(t);
        t = Clock::now();
        const bool ours = importCsv(*log, csv);
        const double merge = since(t);
        if (!peerOk || !ours) {
            std::fprintf(stderr, "merge failed\n");
            return 1;
        }
        report(title, merge, peer, 2.0);
    }
    if (mergeOnly)
        return 0;

    saved.restore();
    if (!openLog(*log, dataPath))
        return 1;
    auto t = Clock::now();
    std::error_code ec;
    const bool copied = fs::copy_file(table, table + ".cp", ec) && syncFile(table + ".cp");
    const double cp = since(t);
    fs::remove(table + ".cp", ec);
    std::array<std::uint8_t, 8> widths{};
    for (int k = 0; k < 8; ++k)
        widths[std::size_t(k)] = log->Qso.FieldWidth[k];
    widths[VRemarks1] = widths[VRemarks2] = 100;
    t = Clock::now();
    std::string error;
    const bool converted = ConvertWidths(*log, widths, false, &error);
    const double widen = since(t);
    if (!copied || !converted) {
        std::fprintf(stderr, "width change failed: %s\n", error.c_str());
        return 1;
    }
    report("width change (Remarks 54 -> 100)", widen, cp, 2.0);

    saved.restore();
    if (!openLog(*log, dataPath))
        return 1;
    const int count = log->RecordCount();
    const int from = std::max(1, count - merged + 1);

    // Bulk replace over the last records' Remarks1.
    ReplaceRequest request;
    request.Field = RRemarks1;
    request.Search = "rig";
    request.Replacement = "RIG";
    t = Clock::now();
    const std::vector<ReplaceChange> changes = PlanReplace(*log, from, count, request);
    const bool replaced = ApplyReplace(*log, RRemarks1, changes, &error);
    const double replace = since(t);
    saved.restore();
    if (!openLog(*log, dataPath))
        return 1;
    const FieldSlice slice = ReplaceSlice(log->Qso, RRemarks1);
    t = Clock::now();
    std::vector<std::pair<int, std::string>> raw;
    std::string field(std::size_t(slice.Width), ' ');
    for (int n = from; n <= count; ++n) {
        if (dbf_read2(&log->QsoDbf, n, field.data(), slice.Offset, slice.Width) != 0)
            break;
        if (const auto p = field.find("rig"); p != std::string::npos) {
            std::string after = field;
            after.replace(p, 3, "RIG");
            raw.emplace_back(n, after);
        }
    }
    bool peerWrites = dbf_write_batch_begin(&log->QsoDbf) == 0;
    for (const auto& [n, bytes] : raw)
        peerWrites = peerWrites && dbf_write2(&log->QsoDbf, n, bytes.data(), slice.Offset, slice.Width) == 0;
    peerWrites = dbf_write_batch_end(&log->QsoDbf) == 0 && peerWrites;
    const double rawWrites = since(t);
    if (!replaced || !peerWrites || raw.size() != changes.size()) {
        std::fprintf(stderr, "replace failed: %s (%zu / %zu)\n", error.c_str(), changes.size(), raw.size());
        return 1;
    }
    std::snprintf(title, sizeof title, "replace %zu Remarks1 texts", changes.size());
    report(title, replace, rawWrites, 2.0);

    saved.restore();
    if (!openLog(*log, dataPath))
        return 1;
    // The checker and the counts run on a warm mapping (as in the program,
    // whose log is in use): the warm scan is their peer; the first, cold one
    // is printed beside it.
    if (!benchChecker(*log, place.Path(), count, 2))
        return 1;

    AreaCountRange range;
    range.From = 1;
    range.To = count;
    // The counts and their peer scan run beside each other on the same warm
    // pages, as in the program, whose log is in use. The window starts its
    // threads when it opens, before a count.
    WorkerThreads threads;
    threads.Wait();
    touchEveryRecord(*log);
    const double touched = fullScan(*log);
    t = Clock::now();
    const AreaCounts counts = CountByArea(*log, range, {}, &threads);
    const double area = since(t);
    const double scanBeside = fullScan(*log);
    std::printf("(decoded full scan before the counts %.3f s, beside them %.3f s)\n", touched, scanBeside);
    report("counts by call area", area, scanBeside, 2.0);
    t = Clock::now();
    const AreaCounts oneThreadCounts = CountByArea(*log, range);
    const double oneThread = since(t);
    std::printf("%-34s %8.2f s  peer %8.2f s  ratio %5.2f (one thread, no goal)\n", "counts by call area", oneThread,
                scanBeside, oneThread / scanBeside);
    if (oneThreadCounts.Distinct != counts.Distinct || oneThreadCounts.Cell != counts.Cell ||
        oneThreadCounts.Unknown.size() != counts.Unknown.size()) {
        std::fprintf(stderr, "counts on threads differ from one thread's\n");
        return 1;
    }
    // A stop asked 5 ms in (the window pumps its events every 30 ms, so Esc
    // reaches a tick within that): how long the counts run on after the tick
    // that says stop.
    Clock::time_point asked{};
    t = Clock::now();
    const AreaCounts stopped = CountByArea(
        *log, range,
        [&] {
            if (asked == Clock::time_point{} && since(t) >= 0.005)
                asked = Clock::now();
            return asked == Clock::time_point{};
        },
        &threads);
    if (stopped.Stopped)
        std::printf("(counts stopped %.2f ms after the tick that asked)\n", since(asked) * 1e3);
    else
        std::printf("(counts ended before a stop was asked)\n");

    // SQLite over the same rows, indexed, outside the timing.
    sqlite3* db = nullptr;
    if (sqlite3_open((place.Path() + "/counts.sqlite").c_str(), &db) != SQLITE_OK)
        return 1;
    sqlite3_exec(db, "CREATE TABLE q(call TEXT, band INT, area INT); BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO q VALUES(?, ?, ?)", -1, &ins, nullptr);
    auto q = std::make_unique<QsoRecord>();
    for (int n = 1; n <= count; ++n) {
        if (ZVK_readv(log.get(), n, q.get()) != 0)
            continue;
        const std::string call(q->Call, strnlen(q->Call, 16));
        sqlite3_bind_text(ins, 1, call.c_str(), int(call.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(ins, 2, BandRow(q->Freq()));
        sqlite3_bind_int(ins, 3, AreaColumn(*q, range.Area1));
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT; CREATE INDEX qb ON q(band, area); CREATE INDEX qc ON q(call)", nullptr, nullptr, nullptr);
    t = Clock::now();
    long long cells = 0, distinct = 0;
    sqlite3_exec(
        db, "SELECT band, area, COUNT(*) FROM q GROUP BY band, area",
        [](void* c, int, char**, char**) {
            ++*static_cast<long long*>(c);
            return 0;
        },
        &cells, nullptr);
    sqlite3_exec(
        db, "SELECT COUNT(DISTINCT call) FROM q",
        [](void* c, int, char** v, char**) {
            *static_cast<long long*>(c) = std::atoll(v[0]);
            return 0;
        },
        &distinct, nullptr);
    const double sql = since(t);
    sqlite3_close(db);
    std::printf("(distinct stations: ours %lld, SQLite %lld)\n", counts.Distinct, distinct);
    report("counts by call area vs SQLite", area, sql, 1.0);

    // The counts window's recount (the counts, the grid and the list of the
    // unknown records) beside the counts alone, offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int appArgc = 1;
    char name[] = "maintenance_bench";
    char* appArgv[] = {name, nullptr};
    const bench::RuntimeFolder runtime;
    QApplication app(appArgc, appArgv);
    SettingsStore store(QString::fromStdString(place.Path() + "/Nubrixw.ini"), false);
    SettingsStoreAccess ini(store);
    store.WriteString("EriaWin", "Rec", "1");
    double window = 0, alone = 0;
    {
        CallAreaCounts w(*log, ini, range.Area1);
        w.show();
        QApplication::processEvents();
        t = Clock::now();
        w.Speed1Click();
        QApplication::processEvents();
        window = since(t);
        w.close();
    }
    t = Clock::now();
    const AreaCounts again = CountByArea(*log, range, {}, &threads);
    alone = since(t);
    std::printf("(unknown lines: %zu)\n", again.Unknown.size() - 1);
    std::printf("%-34s %8.2f s  peer %8.2f s  ratio %5.2f (no goal)\n", "counts window recount", window, alone,
                window / alone);
    return 0;
}
