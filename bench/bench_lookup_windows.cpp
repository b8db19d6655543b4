// The lookup windows on the bench generator's log of a million QSOs, list
// U of 100,000 and V/W of 10,000 entries, offscreen, one run, each beside
// its peer in the same program: the suffix search (suffix, substring,
// wildcard) to the list painted and its log part beside SQLite's GROUP BY
// over the same calls in memory; the user-list viewer's first paint and
// Page Down beside a plain QTableView over the texts, and its worked
// narrowing with the longest event-loop gap; the memo load on a callsign
// change beside QTextEdit::setPlainText; StoreWatchData at 10,000 entries
// beside writeFileAtomic of the same bytes.
//
//   lookup_windows_bench [suffix] [viewer] [memo] [watch]
//                                  (no part named: all; NUBRIX_BENCH_QSOS
//                                  changes the log size)
#include "bench/BenchLog.h"
#include "bench/BenchRuntime.h"
#include "core/ByteLimitedEdit.h"
#include "core/EnvSettings.h"
#include "engine/Nubrix50.h"
#include "lookup/TextMemo.h"
#include "lookup/UserListViewer.h"
#include "lookup/WatchDataRules.h"
#include "platform/AtomicFile.h"
#include "search/SuffixSearch.h"
#include "search/SuffixSearchRules.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <vector>

using namespace nubrix;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Takes the nearest rank and works on its own copy, so the caller's samples keep their order. For
// 21 samples the median is sorted entry 10 and p95 is entry 19, from 0.95 * 20 + 0.5 = 19.5 cut
// down. No samples give 0.
double pct(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5))];
}

// An empty peer leaves out the second half of the line. The ratio is our median over the peer's,
// so above 1 means slower than the peer; the small floor prevents a division by zero when the
// peer's median is 0.
void report(const char* what, const std::vector<double>& ours, const std::vector<double>& peer, const char* peerName)
{
    std::printf("%-44s median %8.2f ms  p95 %8.2f ms  p99 %8.2f ms", what, pct(ours, 0.5), pct(ours, 0.95),
                pct(ours, 0.99));
    if (!peer.empty())
        std::printf("   %s median %8.2f ms  p95 %8.2f ms  ratio %.2f", peerName, pct(peer, 0.5), pct(peer, 0.95),
                    pct(ours, 0.5) / std::max(1e-6, pct(peer, 0.5)));
    std::printf("\n");
}

// A list of n entries: every other one a callsign of the log (so some are
// worked), the others made up.
bool writeList(const std::string& path, const char* title, int n, const char* prefix, LogBlock& log)
{
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(title);
    f.write("\r\n");
    const int count = log.RecordCount();
    for (int i = 0; i < n; ++i) {
        // The made-up call, such as JA1X1000 for the first entry of list U, stays for odd entries
        // and for even ones whose record can't be read.
        std::string call = prefix + std::to_string(1000 + i);
        QsoRecord r;
        // Multiplying by 7919 scatters the picks over the log: with a million QSOs entry 2 takes
        // record 15839. The product is formed in long long because it would pass the int range
        // beyond about 271,000 entries. The log must hold at least one record.
        if (i % 2 == 0 && ZVK_readv(&log, 1 + int((long long)i * 7919 % count), &r) == 0) {
            call.assign(r.Call, strnlen(r.Call, 7));
            // Keeps the part before a space or a slash, so the 7 bytes "JA1ABC/" become JA1ABC.
            // With neither present the whole call stays.
            call = call.substr(0, call.find_first_of(" /"));
        }
        char line[160];
        // Five fields separated by tabs. The third runs from 1001 to 1047 and repeats, and every
        // fiftieth entry has a link as its last field.
        std::snprintf(line, sizeof line, "%s\tName%d\t%d\tTown %d\t%s\r\n", call.c_str(), i, 1001 + i % 47, i,
                      i % 50 == 0 ? "http://example.org/" : "remarks");
        f.write(line);
    }
    return true;
}

// A plain model over texts, the viewer's peer.
class TextModel : public QAbstractTableModel {
public:
    explicit TextModel(std::vector<std::array<QString, 6>> rows) : rows_(std::move(rows)) { }
    int rowCount(const QModelIndex& = {}) const override { return int(rows_.size()); }
    int columnCount(const QModelIndex& = {}) const override { return 6; }
    // Only the display text is answered. The empty value for other roles leaves fonts, colours and
    // alignment to the view's defaults.
    QVariant data(const QModelIndex& i, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(rows_[std::size_t(i.row())][std::size_t(i.column())]) : QVariant();
    }

private:
    std::vector<std::array<QString, 6>> rows_;
};

// Times the first paint of a widget: from t0 to the end of its first paint
// event, whenever the window system lets it come.
class FirstPaint : public QObject {
public:
    // The filter works for one paint only, and this object must live until then. out is held by
    // reference and has to outlive it as well.
    FirstPaint(QWidget* widget, Clock::time_point t0, std::vector<double>& out, std::function<void()> then)
        : widget_(widget), t0_(t0), out_(out), then_(std::move(then))
    {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Other events, and those of other objects, pass through untouched.
        if (watched != widget_ || e->type() != QEvent::Paint)
            return false;
        // Must come before the event is sent again, or the filter would catch its own event and
        // recurse.
        widget_->removeEventFilter(this);
        QCoreApplication::sendEvent(widget_, e); // painted now, inside the window's paint
        out_.push_back(ms(t0_));
        // The follow-up closes a window or quits a loop, so it waits until the paint event has
        // been left. With the widget as context it is dropped if the widget is destroyed first.
        QTimer::singleShot(0, widget_, then_);
        // The widget has painted already; passing the event on would paint it a second time.
        return true;
    }

private:
    QWidget* widget_;
    Clock::time_point t0_;
    std::vector<double>& out_;
    std::function<void()> then_;
};

// Until the window of w may be painted.
void waitExposed(QWidget& w)
{
    // windowHandle is null until the native window exists. The wait is bounded at 1,000 rounds of
    // at most about 10 ms of event handling each, after which the caller goes on regardless.
    for (int i = 0; i < 1000 && !(w.windowHandle() && w.windowHandle()->isExposed()); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Page Down times of a grid, its window shown and exposed.
void pageTimes(QTableView& grid, QWidget& window, std::vector<double>& pages)
{
    window.show();
    grid.setFocus();
    waitExposed(window);
    // Paints the first page outside the samples, so that each one holds just a key press and the
    // page it leads to.
    grid.viewport()->repaint();
    grid.setCurrentIndex(grid.model()->index(0, 1));
    for (int i = 0; i < 60; ++i) {
        const auto t = Clock::now();
        QKeyEvent e(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(&grid, &e);
        // Forces the drawing into the sample instead of leaving it to a later turn of the event
        // loop.
        grid.viewport()->repaint();
        pages.push_back(ms(t));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication loads its platform plugin. Unlike a default, it also replaces a
    // value the user has set.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Line buffering makes each result appear as it is ready, even when the output goes into a
    // pipe or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const bench::RuntimeFolder runtime;
    QApplication app(argc, argv);
    // Read after QApplication has taken its own options out of argv, so what remains is the part
    // names. An empty set means that all parts run.
    const std::set<std::string> named(argv + 1, argv + argc);
    const auto part = [&](const char* name) { return named.empty() || named.count(name) > 0; };
    bench::BenchDir dir("nubrix-lookup-windows");
    const std::string data = dir.Path() + "/BENCH.MST";
    const int qsos = bench::BenchQsoCount();
    std::printf("writing a log of %d QSOs...\n", qsos);
    if (!bench::WriteBenchLog(data, qsos))
        return 1;
    // Kept on the heap and zeroed before the open. The log must be open before the lists are
    // written, because writeList takes half of its callsigns from it.
    auto log = std::make_unique<LogBlock>();
    std::memset(log.get(), 0, sizeof(LogBlock));
    if (NubrixOpen(nullptr, log.get(), data.c_str(), 33) != 0)
        return 1;
    std::array<UserListHandle, 3> lists{};
    const char* prefixes[3] = {"JA1X", "JR2X", "JH3X"};
    const int sizes[3] = {100000, 10000, 10000};
    for (int n = 0; n < 3; ++n) {
        const std::string p = dir.Path() + "/list" + std::to_string(n) + ".txt";
        lists[std::size_t(n)].Count = -1;
        if (!writeList(p, "Bench list", sizes[n], prefixes[n], *log) ||
            User_open(nullptr, n, &lists[std::size_t(n)], p.c_str()) != 0)
            return 1;
    }
    TheEnvSettings.QCount[1] = 1; // V and W searched too

    // ---- suffix search
    if (part("suffix")) {
        sqlite3* db = nullptr;
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, "CREATE TABLE q(call TEXT)", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        // The record number becomes the rowid, so max(rowid) in the queries below gives the latest
        // record of each callsign.
        sqlite3_prepare_v2(db, "INSERT INTO q(rowid, call) VALUES(?, ?)", -1, &ins, nullptr);
        for (int n = 1; n <= log->RecordCount(); ++n) {
            QsoRecord r;
            ZVK_readv(log.get(), n, &r);
            std::string call(r.Call, strnlen(r.Call, 16));
            // Cuts the padding so that GROUP BY and the patterns see the bare callsign. For a
            // field of spaces find_last_not_of gives npos, and npos + 1 is 0, which leaves an
            // empty string.
            call = call.substr(0, call.find_last_not_of(' ') + 1);
            sqlite3_bind_int(ins, 1, n);
            sqlite3_bind_text(ins, 2, call.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        // Each search mode is paired with SQL for a like search. The suffix query looks from the
        // fourth character on, so JA1ABC matches ABC by its tail.
        struct Pattern {
            const char* name;
            const char* pattern;
            int mode;
            const char* sql;
        } patterns[] = {
            {"suffix ABC", "ABC", kSuffixMode,
             "SELECT call, max(rowid) FROM q WHERE substr(call, 4) LIKE '%ABC%' GROUP BY call"},
            {"substring 1AB", "1AB", 4, "SELECT call, max(rowid) FROM q WHERE call LIKE '%1AB%' GROUP BY call"},
            {"wildcard JA1A*", "JA1A*", kWildcardMode,
             "SELECT call, max(rowid) FROM q WHERE call GLOB 'JA1A*' GROUP BY call"},
        };
        SuffixSearch search(*log, lists, nullptr);
        ByteLimitedEdit edit(0, nullptr);
        for (const Pattern& p : patterns) {
            std::vector<double> painted, logPart, peer;
            for (int i = 0; i < 21; ++i) {
                // Its clock starts before the text is set, so a sample covers the entry, the
                // search and the painting. The callback then closes the window, ready for the next
                // round.
                FirstPaint paint(search.Grid7->viewport(), Clock::now(), painted, [&] { search.reject(); });
                edit.setText(QString::fromLatin1(p.pattern));
                search.SearchPartialCall(edit, p.pattern, p.mode);
                auto t1 = Clock::now();
                // The three null lists leave the user lists out, so that the log alone is
                // searched, as in the SQLite table.
                const auto hits =
                    KeepOnePerKey(CollectSuffixHits(*log, {nullptr, nullptr, nullptr}, p.pattern, p.mode, false));
                logPart.push_back(ms(t1));
                t1 = Clock::now();
                sqlite3_stmt* st = nullptr;
                // Preparing the statement counts for the peer, and its rows are counted no further
                // than kMaxSuffixHits.
                sqlite3_prepare_v2(db, p.sql, -1, &st, nullptr);
                int rows = 0;
                while (sqlite3_step(st) == SQLITE_ROW && rows < kMaxSuffixHits)
                    ++rows;
                sqlite3_finalize(st);
                peer.push_back(ms(t1));
                // Shown once for each pattern, so that the reader can see whether both sides found
                // a similar amount of work.
                if (i == 0)
                    std::printf("%s: %zu log hits kept, SQLite %d rows\n", p.name, hits.size(), rows);
            }
            report((std::string("suffix search ") + p.name + ", painted").c_str(), painted, {}, "");
            report((std::string("  its log part")).c_str(), logPart, peer, "SQLite");
        }
        sqlite3_close(db);
    }

    // ---- user-list viewer at 100,000
    if (part("viewer")) {
        std::vector<std::array<QString, 6>> texts;
        // Entries are numbered from 1, and the first failing read ends the list. Each read puts
        // its entry into lists[0].Rec, so the texts are copied out before the next one. The number
        // and five columns make the six that TextModel reports.
        for (int n = 1; User_Read('Z', n, &lists[0]) == 0; ++n) {
            const UserListRecord& r = lists[0].Rec;
            texts.push_back({QString::number(n), QString::fromLatin1(r.Col1, 7), QString::fromLatin1(r.Col2, 13),
                             QString::fromLatin1(r.Col3, 7), QString::fromLatin1(r.Col4, 29),
                             QString::fromLatin1(r.Col5, 55)});
        }
        TextModel model(std::move(texts));
        // First paint: each time a new window, timed from the command to
        // the end of the grid's first paint.
        std::vector<double> first, pages, peerFirst, peerPages, narrow, gaps;
        for (int i = 0; i < 11; ++i) {
            UserListViewer viewer(*log, lists, nullptr);
            FirstPaint ours(viewer.UsGrid1->viewport(), Clock::now(), first, [&] { viewer.reject(); });
            // The paint callback rejects the viewer, and the peer's turn comes once this call has
            // returned.
            viewer.ShowUserList(0);

            QTableView plain;
            plain.verticalHeader()->hide(); // as the viewer's grid
            // The same size as the viewer, so that both paint about as many rows.
            plain.resize(viewer.size());
            QEventLoop loop;
            // The peer's clock starts before the model is set, so attaching the 100,000 rows is
            // part of its first paint. The callback is deferred by a zero timer, which keeps quit
            // from being called before exec has started, where it would have no effect.
            FirstPaint peer(plain.viewport(), Clock::now(), peerFirst, [&] { loop.quit(); });
            plain.setModel(&model);
            plain.show();
            plain.setFocus();
            loop.exec();
        }
        UserListViewer viewer(*log, lists, nullptr);
        // Queued before ShowUserList so that it runs inside the event loop of the shown viewer.
        // The reject at its end lets that call return, and by then the samples are filled.
        QTimer::singleShot(0, &viewer, [&] {
            pageTimes(*viewer.UsGrid1, viewer, pages);
            auto last = Clock::now();
            double worst = 0;
            QTimer tick;
            // Each tick measures the time since the one before. While Narrow handles events the
            // ticks come close together, and a long stretch of work shows as one large gap.
            QObject::connect(&tick, &QTimer::timeout, [&] {
                worst = std::max(worst, ms(last));
                last = Clock::now();
            });
            tick.start(1);
            // Restarted so that setting up the timer is not counted as a gap.
            last = Clock::now();
            const auto t0 = Clock::now();
            viewer.Narrow(1);
            narrow.push_back(ms(t0));
            // Counts the stretch after the last tick. If no tick came at all, the gap is the whole
            // narrowing.
            worst = std::max(worst, ms(last));
            gaps.push_back(worst);
            viewer.reject();
        });
        viewer.ShowUserList(0);
        QTableView plain;
        plain.verticalHeader()->hide();
        plain.resize(viewer.size());
        plain.setModel(&model);
        // The plain view is its own window, so it is passed as both grid and window.
        pageTimes(plain, plain, peerPages);
        report("viewer first paint", first, peerFirst, "plain QTableView");
        report("viewer Page Down", pages, peerPages, "plain QTableView");
        report("viewer worked narrowing", narrow, {}, "");
        report("  its longest event-loop gap", gaps, {}, "");
    }

    // ---- memos
    if (part("memo")) {
        EnvSettings env;
        env.TxtPath = dir.Path();
        std::string small, big;
        // A line has 27 bytes, so the small memo ends at 152 lines or 4,104 bytes, the first
        // length not below 4,096.
        while (small.size() < 4096)
            small += "memo line \x93\xfa\x96\x7b 0123456789\r\n";
        while (big.size() < (1 << 20))
            big += "memo line \x93\xfa\x96\x7b 0123456789\r\n";
        for (const char* c : {"JA1AAA", "JA1BBB"}) {
            QFile f(QString::fromStdString(dir.Path() + "/" + c + ".txt"));
            f.open(QIODevice::WriteOnly);
            f.write(small.c_str());
        }
        QFile f(QString::fromStdString(dir.Path() + "/JA1BIG.txt"));
        f.open(QIODevice::WriteOnly);
        f.write(big.c_str());
        // f lives to the end of this part, so it is closed by hand: bytes still buffered would be
        // missing when the memo reads the file. The small files are closed by leaving their loop
        // body.
        f.close();
        TextMemo memo(0, env, nullptr);
        QTextEdit peerEdit;
        peerEdit.resize(memo.size());
        peerEdit.show(); // laid out as the memo's editor is
        // One character more makes the two peer texts differ, so the peer also changes its text in
        // each round.
        const QString a = QString::fromUtf8(small.c_str()), b = a + QStringLiteral("x");
        std::vector<double> ours, peer, bigOurs, bigPeer;
        for (int i = 0; i < 400; ++i) {
            auto t = Clock::now();
            // The callsign alternates, so each round is a change of callsign and not a repeat of
            // the one just loaded.
            memo.LoadMemoText(i % 2 ? "JA1AAA" : "JA1BBB", true);
            ours.push_back(ms(t));
            t = Clock::now();
            peerEdit.setPlainText(i % 2 ? a : b);
            peer.push_back(ms(t));
        }
        const QString bigText = QString::fromUtf8(big.c_str());
        for (int i = 0; i < 5; ++i) {
            auto t = Clock::now();
            memo.LoadMemoText(i % 2 ? "JA1BIG" : "JA1AAA", true);
            // Rounds 1 and 3 load the large memo, and the even ones put the small one back in
            // between. With two samples the reported median is the larger, since 0.5 * 1 + 0.5
            // picks entry 1.
            if (i % 2)
                bigOurs.push_back(ms(t));
            t = Clock::now();
            peerEdit.setPlainText(i % 2 ? bigText : a);
            if (i % 2)
                bigPeer.push_back(ms(t));
        }
        report("LoadMemoText 4 KB", ours, peer, "setPlainText");
        report("LoadMemoText 1 MB", bigOurs, bigPeer, "setPlainText");
    }

    // ---- watch data at 10,000 entries
    if (part("watch")) {
        const std::string wdt = dir.Path() + "/BENCH.wdt";
        std::vector<std::string> lines;
        for (int i = 0; i < 10000; ++i)
            lines.push_back("\"JA1W" + std::to_string(i) +
                            "\",\"24/05/01\",\"12:00J\",\"599\",\"599\",\"7.026\",\"CW\",\"Taro\",\"100110\",\"Tokyo\","
                            "\"PM95\",\"J  \",\"remarks one\",\"remarks two\",\"0\"");
        QFile f(QString::fromStdString(wdt));
        f.open(QIODevice::WriteOnly);
        const std::string bytes = WatchFileBytes(lines);
        f.write(bytes.data(), qint64(bytes.size()));
        f.close();
        WatchStore store;
        // The maximum equals the number of entries in the file, so the store is full from the
        // start and its size stays the same through the 100 rounds.
        store.Open(wdt, 10000, false);
        // The disk's flush times wander: many samples, each pair taken in
        // turns, first ours then the peer's and the other way round.
        std::vector<double> ours, peer;
        for (int i = 0; i < 100; ++i) {
            const auto storeOne = [&] {
                const auto t = Clock::now();
                store.Store(lines[std::size_t(i)], nullptr, 0); // at the max: the oldest goes
                ours.push_back(ms(t));
            };
            if (i % 2 == 0)
                storeOne();
            // Built before the peer's clock starts, so the peer is timed for the write alone.
            // Taking the store's current lines gives it a file of matching content.
            const std::string same = WatchFileBytes(store.Lines());
            const auto t = Clock::now();
            writeFileAtomic(QString::fromStdString(dir.Path() + "/peer.wdt"), same);
            peer.push_back(ms(t));
            if (i % 2 == 1)
                storeOne();
        }
        report("StoreWatchData at 10,000", ours, peer, "writeFileAtomic");
    }
    // The windows that used the lists and the log were local to the parts above and are gone by
    // now. The lists are closed first, then the log.
    for (auto& l : lists)
        User_close(&l);
    NubrixClose(log.get(), 5);
    return 0;
}
