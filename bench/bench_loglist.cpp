// Log lists on a log of a million QSOs: the shipped definition written as
// text beside the ADIF export of the same rows and a plain write of the same
// bytes; printed pages (40 rows of 7 texts and rules) into a 600-dpi PDF
// beside plain QPainter drawing of the same; a preview page; the area-code
// walk of a city beside SQLite's indexed query for the same QSOs, repeated
// and first after an open; Page Down in the index list (p95, goal under
// 10 ms); a code of 50,000 QSOs listed by the area-code QSO list (goal
// under 250 ms).
//
//   loglist_bench [--benchmark_filter=...]     (NUBRIX_BENCH_QSOS changes the size)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QPrinter>
#include <QTableView>

#include <benchmark/benchmark.h>

#include "bench/BenchLog.h"
#include "bench/BenchRuntime.h"
#include "core/EnvSettings.h"
#include "core/PrintPage.h"
#include "core/PrintProgressBox.h"
#include "core/SettingsStore.h"
#include "engine/Nubrix50.h"
#include "search/ListWriters.h"
#include "search/AreaQsoList.h"
#include "search/AreaQsoRules.h"
#include "search/IndexList.h"
#include "search/LogList.h"

#include <sqlite3.h>

using namespace nubrix;

namespace {

// One log and its helpers shared by the benchmarks that call world(). dir is declared first so
// that it is destroyed last, after the destructor body has closed the database and the log that
// live in it.
struct World {
    bench::BenchDir dir{"nubrix-loglist-bench"};
    std::unique_ptr<LogBlock> block = std::make_unique<LogBlock>();
    int count = bench::BenchQsoCount();
    std::vector<int> rows;
    std::vector<std::string> shipped;

    // A failed step aborts the process, since none of the benchmarks on this log could measure
    // anything without it.
    World()
    {
        const std::string dp = dir.Path() + "/NUBRIX.MST";
        // The block must be zeroed before NubrixOpen. BM_AreaWalkFirst repeats the same pair of
        // steps at each reopening.
        std::memset(block.get(), 0, sizeof(LogBlock));
        if (!bench::WriteBenchLog(dp, count) || NubrixOpen(nullptr, block.get(), dp.c_str(), 33) != 0)
            std::abort();
        // Record numbers start at 1, so a log of 1,000 QSOs gives rows 1 to 1000 in record order.
        for (int i = 1; i <= count; ++i)
            rows.push_back(i);
        QFile f(QStringLiteral(NUBRIX_SOURCE_DIR "/app/TEXTOUT.fjp"));
        if (!f.open(QIODevice::ReadOnly))
            std::abort();
        // The definition is kept as raw bytes, one string a line. Empty lines are dropped and a
        // trailing CR is cut, so the lines match those that lines() makes from a literal with
        // plain LF ends.
        for (QByteArray l : f.readAll().split('\n'))
            if (!l.isEmpty())
                shipped.push_back(l.endsWith('\r') ? l.chopped(1).toStdString() : l.toStdString());
    }
    // Runs at program exit, after main's QApplication is gone, because world() keeps the object in
    // a static. db is still null when no SQLite benchmark was run.
    ~World()
    {
        if (db)
            sqlite3_close(db);
        NubrixClose(block.get(), 5);
    }
    sqlite3* db = nullptr;
    // The codes of the log in SQLite, indexed (made on first use).
    sqlite3* Sqlite()
    {
        // Later calls get the open connection back, so the table is filled once a process, by
        // whichever SQLite benchmark comes first, and outside its timed loop.
        if (db)
            return db;
        sqlite3_open((dir.Path() + "/codes.sqlite").c_str(), &db);
        // Journal and sync are off because the file can be made again from the log. The BEGIN at
        // the end stays open over all the inserts, which would otherwise each be a transaction of
        // their own.
        sqlite3_exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                         "CREATE TABLE qso(recno INTEGER PRIMARY KEY, code TEXT); BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO qso VALUES(?1, ?2)", -1, &st, nullptr);
        auto copy = std::make_unique<LogBlock>();
        CopyLogContext(*block, *copy);
        for (int n = 1; n <= count; ++n) {
            QsoRecord q{};
            if (ZVK_readv(copy.get(), n, &q) != 0)
                std::abort();
            sqlite3_bind_int(st, 1, n);
            // Code may fill its 6 bytes without a terminator, hence the bounded length.
            // SQLITE_TRANSIENT makes SQLite take its own copy, as q is a new object in the next
            // turn.
            sqlite3_bind_text(st, 2, q.Code, int(strnlen(q.Code, 6)), SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_finalize(st);
        // The index is built after the rows are in, which is cheaper than keeping it up to date
        // during the load. With code first and recno second it holds both columns sqliteArea asks
        // for, already in the order it wants, so neither a sort nor a table lookup is needed.
        sqlite3_exec(db, "COMMIT; CREATE INDEX qso_code ON qso(code, recno)", nullptr, nullptr, nullptr);
        return db;
    }
};

// Built on the first call, so a filtered run of BM_AreaList50k alone doesn't pay for this log.
// Callers fetch it before their timed loop.
World& world()
{
    static World w;
    return w;
}

// A missing file counts as 0 bytes instead of throwing. BM_TextPlainWrite relies on that to notice
// that the text list was not written yet.
std::int64_t fileSize(const std::string& path)
{
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : std::int64_t(n);
}

// Every row read once before a timing: the first pass over a freshly
// opened log pays for mapping its pages, which the text list and the ADIF
// export are not to be told apart by.
void readAllRows(World& w)
{
    auto copy = std::make_unique<LogBlock>();
    CopyLogContext(*w.block, *copy);
    QsoRecord q{};
    for (const int n : w.rows)
        if (ZVK_readv(copy.get(), n, &q) != 0)
            std::abort();
}

void BM_LogListText(benchmark::State& state)
{
    World& w = world();
    readAllRows(w);
    const std::string path = w.dir.Path() + "/LogList";
    for (auto _ : state) {
        // Copying the definition and the row numbers into the new list is part of the time. Commit
        // is reached when both Open and Run succeeded, and the file it leaves is the input of
        // BM_TextPlainWrite.
        LogList run(*w.block);
        run.Lines = w.shipped;
        run.Rows = w.rows;
        ListOutput out(QString::fromStdString(path));
        run.Text = &out;
        if (!out.Open() || !run.Run(LogList::kText) || !out.Commit())
            state.SkipWithError("list failed");
    }
    // Each pass writes the same list, so the size of the last file times the passes is the total
    // written.
    state.SetBytesProcessed(state.iterations() * fileSize(path));
}

void BM_AdifSameRows(benchmark::State& state)
{
    World& w = world();
    readAllRows(w);
    const std::string path = w.dir.Path() + "/all.adi";
    for (auto _ : state) {
        ListOutput out(QString::fromStdString(path));
        ListWalk walk;
        walk.log = w.block.get();
        walk.rows = w.rows;
        // The export has to report itself complete before it is committed, so a walk that stopped
        // early is not timed as a full one.
        if (!out.Open() || !WriteAdifList(walk, {}, out, "1.00").complete || !out.Commit())
            state.SkipWithError("export failed");
    }
    state.SetBytesProcessed(state.iterations() * fileSize(path));
}

void BM_TextPlainWrite(benchmark::State& state)
{
    World& w = world();
    const std::string from = w.dir.Path() + "/LogList", to = w.dir.Path() + "/plain";
    // The bytes are loaded before the loop, so only writing is timed. If the list file is missing,
    // the string is empty and the benchmark is skipped with an error, which also keeps the loop
    // from running.
    std::string bytes(std::size_t(fileSize(from)), '\0');
    const int in = ::open(from.c_str(), O_RDONLY);
    if (bytes.empty() || in < 0 || ::read(in, bytes.data(), bytes.size()) != ssize_t(bytes.size()))
        state.SkipWithError("run BM_LogListText first");
    if (in >= 0)
        ::close(in);
    for (auto _ : state) {
        const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The flush to disk belongs to each timed write, and a short write counts as a failure.
        if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != ssize_t(bytes.size()) || ::fsync(fd) != 0)
            state.SkipWithError("write failed");
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes.size()));
}

constexpr int kPdfPages = 100;

// Positions match those BM_PlainQPainterPdf draws at, and the two must be changed together. #While
// 400,60,40 puts row r at 400 + r * 60, so the last of the 40 rows is at 2740, above the closing
// rule at 2830. The third number of #LineX is a length: 100 plus 1900 ends at 2000.
const char* const kPageDef = "#LineS 3,0,0\n#LineX 100,300,1900\n#While 400,60,40\n"
                             "#Data 100,0,\"!cp\"\n#Print 500,0,\"!DT\"\n#Print 750,0,\"!TH:!TM\"\n"
                             "#Print 950,0,\"!HR\"\n#Print 1100,0,\"!F5\"\n#Print 1350,0,\"!MD\"\n"
                             "#Print 1550,0,\"!JC\"\n#End\n#LineX 100,2830,1900\n";

// Empty pieces are dropped, so the newline that ends the text adds no blank line to the
// definition.
std::vector<std::string> lines(const char* text)
{
    std::vector<std::string> out;
    for (const QByteArray& l : QByteArray(text).split('\n'))
        if (!l.isEmpty())
            out.push_back(l.toStdString());
    return out;
}

// Shared by both PDF benchmarks so that they differ in the drawing and not in the device.
// Full-page mode puts the origin at the corner of the paper instead of at the margins.
void setUpPdf(QPrinter& p, const std::string& path)
{
    p.setOutputFormat(QPrinter::PdfFormat);
    p.setOutputFileName(QString::fromStdString(path));
    p.setResolution(600);
    p.setFullPage(true);
}

void BM_LogListPdf(benchmark::State& state)
{
    World& w = world();
    const std::string path = w.dir.Path() + "/list.pdf";
    // 40 rows for each of 100 pages take the first 4,000 records; a smaller log gives all it has.
    std::vector<int> rows(w.rows.begin(), w.rows.begin() + std::min<std::size_t>(w.rows.size(), 40 * kPdfPages));
    PrintProgressBox box;
    for (auto _ : state) {
        // Printer, page and list are new in each pass, so making and finishing the PDF is timed
        // too. They are destroyed in reverse order, the list before the page it points to and the
        // page before its printer.
        QPrinter printer(QPrinter::HighResolution);
        setUpPdf(printer, path);
        PrinterPage page(printer);
        LogList run(*w.block);
        run.Lines = lines(kPageDef);
        run.Rows = rows;
        run.Page = &page;
        run.Box = &box;
        if (!run.Run(LogList::kPrinter))
            state.SkipWithError("print failed");
    }
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()) * kPdfPages, benchmark::Counter::kIsRate);
}

// The same texts and rules at the same places with QPainter alone.
void BM_PlainQPainterPdf(benchmark::State& state)
{
    World& w = world();
    const std::string path = w.dir.Path() + "/plain.pdf";
    auto copy = std::make_unique<LogBlock>();
    CopyLogContext(*w.block, *copy);
    const char* const items[7] = {"!cp", "!DT", "!TH:!TM", "!HR", "!F5", "!MD", "!JC"};
    const int xs[7] = {100, 500, 750, 950, 1100, 1350, 1550};
    for (auto _ : state) {
        QPrinter printer(QPrinter::HighResolution);
        setUpPdf(printer, path);
        QPainter p(&printer);
        const int dpi = printer.logicalDpiY();
        auto dev = [dpi](int n) { return TenthMmToDev(dpi, true, n); };
        // The record number runs on across pages: page pg starts at record pg * 40 + 1, so the
        // second page starts at 41.
        int rec = 1;
        for (int pg = 0; pg < kPdfPages; ++pg) {
            // The painter begins on a first page that is already there, so 100 pages need 99
            // breaks.
            if (pg > 0)
                printer.newPage();
            p.setFont(QFont(p.font().family(), 10));
            // drawText takes the baseline, while the list positions give the top of a text, so the
            // ascent is added to each row's y.
            const int ascent = p.fontMetrics().ascent();
            p.setPen(QPen(Qt::black, dev(3)));
            p.drawLine(dev(100), dev(300), dev(2000), dev(300));
            for (int r = 0; r < 40; ++r, ++rec) {
                // Loads the record into the copied context that PrintDataFmt formats from, so it
                // has to come before the seven items.
                ZVK_read(copy.get(), rec, 3);
                for (int k = 0; k < 7; ++k) {
                    char out[512];
                    PrintDataFmt(copy.get(), out, items[k]);
                    p.drawText(QPoint(dev(xs[k]), dev(400 + r * 60) + ascent), QString::fromLatin1(out));
                }
            }
            p.drawLine(dev(100), dev(2830), dev(2000), dev(2830));
        }
        p.end();
    }
    state.counters["pages/s"] = benchmark::Counter(double(state.iterations()) * kPdfPages, benchmark::Counter::kIsRate);
}

void BM_PreviewPage(benchmark::State& state)
{
    World& w = world();
    // A fixed resolution keeps the size of the picture independent of the machine's screen.
    SetScreenDpi(96);
    ImagePage picture;
    LogList run(*w.block);
    // The page size line goes ahead of the shipped definition. The list and the picture are made
    // once and reused, so their construction is not timed.
    run.Lines = lines("#Size 2100,2970\n");
    for (const std::string& l : w.shipped)
        run.Lines.push_back(l);
    run.Page = &picture;
    for (auto _ : state)
        if (!run.Run(LogList::kPreview))
            state.SkipWithError("preview failed");
}

// The lower bound of the range in sqliteArea as well as the key of the walk. The upper bound
// there, 1235, has to follow any change made here.
const char* const kCity = "1234";

// The walk and the query with the records they read already in memory (the
// database's pages are, after its making): one pass of each before the timing.
void BM_AreaWalk(benchmark::State& state)
{
    World& w = world();
    AreaQsoQuery q;
    q.key = kCity;
    std::size_t n = FindAreaQsos(*w.block, q).records.size();
    for (auto _ : state)
        n = FindAreaQsos(*w.block, q).records.size();
    // The SQLite benchmarks report the same counter, so differing numbers show that the two sides
    // did not find the same QSOs.
    state.counters["qsos"] = double(n);
}

std::size_t sqliteArea(sqlite3* db)
{
    sqlite3_stmt* st = nullptr;
    // The half-open range stands for a prefix: it takes 1234, 12345 and 123401 but not 1235.
    // Preparing the statement is part of every measured query.
    sqlite3_prepare_v2(db, "SELECT recno, code FROM qso WHERE code >= ?1 AND code < ?2 ORDER BY code, recno", -1, &st,
                       nullptr);
    std::vector<int> rows;
    sqlite3_bind_text(st, 1, kCity, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 2, "1235", -1, SQLITE_STATIC);
    while (sqlite3_step(st) == SQLITE_ROW) {
        // The same class rule as the walk: a city key leaves 5-digit codes.
        const int len = sqlite3_column_bytes(st, 1);
        // Of the three codes above, 12345 is dropped here by its length, while 1234 and 123401
        // stay.
        if (len != 5)
            rows.push_back(sqlite3_column_int(st, 0));
    }
    sqlite3_finalize(st);
    return rows.size();
}

void BM_AreaSQLite(benchmark::State& state)
{
    sqlite3* db = world().Sqlite();
    std::size_t n = sqliteArea(db);
    for (auto _ : state)
        n = sqliteArea(db);
    state.counters["qsos"] = double(n);
}

// The first walk after the log is opened, and the first query on a new
// connection: each reads what it needs from the file system's cache.
void BM_AreaWalkFirst(benchmark::State& state)
{
    World& w = world();
    const std::string dp = w.dir.Path() + "/NUBRIX.MST";
    AreaQsoQuery q;
    q.key = kCity;
    std::size_t n = 0;
    for (auto _ : state) {
        // Closing and reopening are kept out of the time. The shared block is reopened in place
        // and left open after the last pass, so later benchmarks and the destructor of World find
        // it usable.
        state.PauseTiming();
        NubrixClose(w.block.get(), 5);
        std::memset(w.block.get(), 0, sizeof(LogBlock));
        if (NubrixOpen(nullptr, w.block.get(), dp.c_str(), 33) != 0)
            std::abort();
        state.ResumeTiming();
        n = FindAreaQsos(*w.block, q).records.size();
    }
    state.counters["qsos"] = double(n);
}

void BM_AreaSQLiteFirst(benchmark::State& state)
{
    World& w = world();
    // Makes the database file if no earlier benchmark did. The connections opened in the loop are
    // separate from the one World keeps.
    w.Sqlite();
    std::size_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3* db = nullptr;
        // sqlite3_open hardly reads anything; the schema and the index pages are loaded by the
        // timed query.
        sqlite3_open((w.dir.Path() + "/codes.sqlite").c_str(), &db);
        state.ResumeTiming();
        n = sqliteArea(db);
        state.PauseTiming();
        sqlite3_close(db);
        state.ResumeTiming();
    }
    state.counters["qsos"] = double(n);
}

// Page Down in the index list along the callsign index, each page drawn.
void BM_IndexPageDown(benchmark::State& state)
{
    World& w = world();
    SettingsStore ini(QString(), false);
    SettingsStoreAccess access(ini);
    IndexList list(*w.block, access);
    list.Kind = 16;
    // Makes the middle record current before the list is shown.
    if (ZVK_read(w.block.get(), w.count / 2, 3) != 0)
        state.SkipWithError("no record");
    list.show();
    // Lets the window's first layout and painting finish before the first key is timed.
    QApplication::processEvents();
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(list.Grid1, &down);
        // repaint draws at once, so the new page falls within the sample; update would only queue
        // the drawing for later.
        list.Grid1->viewport()->repaint();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    list.hide();
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
        state.counters["p50_ms"] = ms[ms.size() / 2];
        // With 1,000 samples this is the sorted entry 950. The integer division keeps the index
        // below the size for any count above zero.
        state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
    }
}

// A log of a million QSOs with every twentieth filed under one city:
// 50,000 QSOs of one code (and its wards) among the rest.
struct CodeLog {
    bench::BenchDir dir{"nubrix-loglist-code"};
    std::unique_ptr<LogBlock> block = std::make_unique<LogBlock>();
    CodeLog()
    {
        const std::string dp = dir.Path() + "/NUBRIX.MST";
        std::memset(block.get(), 0, sizeof(LogBlock));
        // The hook changes the generated QSO before it is written. One in twenty of a million
        // gives the 50,000 QSOs that BM_AreaList50k lists.
        const bool ok = bench::WriteBenchLog(dp, bench::BenchQsoCount(), 2024, [](int i, bench::BenchQso& q) {
            if (i % 20 == 0)
                q.code = "1001";
        });
        if (!ok || NubrixOpen(nullptr, block.get(), dp.c_str(), 33) != 0)
            std::abort();
    }
    ~CodeLog() { NubrixClose(block.get(), 5); }
};

// The list of that city: the walk, the rows and the first page drawn.
void BM_AreaList50k(benchmark::State& state)
{
    // Made on entry and kept until exit, so writing this second log costs nothing when the
    // benchmark is filtered out.
    static CodeLog log;
    SettingsStore ini(QString(), false);
    SettingsStoreAccess access(ini);
    AreaQsoList list(*log.block, access);
    list.resize(800, 400);
    list.show();
    QApplication::processEvents();
    for (auto _ : state) {
        // Any result but 0 is taken as an empty list, which would make the timing meaningless.
        if (list.Search("1001", 0, 16, "") != 0)
            state.SkipWithError("nothing listed");
        list.Grid->viewport()->repaint();
    }
    list.hide();
    state.counters["qsos"] = double(list.Count);
}

} // namespace

// Benchmarks run in the order registered here, and BM_TextPlainWrite has to stay after
// BM_LogListText, whose file it reads. The fixed iteration counts keep the passes that write whole
// files down to two.
BENCHMARK(BM_AreaWalk)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_AreaSQLite)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_AreaWalkFirst)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_AreaSQLiteFirst)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LogListText)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_AdifSameRows)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_TextPlainWrite)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LogListPdf)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainQPainterPdf)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PreviewPage)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_IndexPageDown)->Unit(benchmark::kMillisecond)->Iterations(1000);
BENCHMARK(BM_AreaList50k)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv)
{
    const bench::RuntimeFolder runtime;
    // A platform chosen by the user is kept. The default has to be set before QApplication is
    // made, because that is when the platform plugin is loaded.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
