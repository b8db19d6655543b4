// The main window's log grid on a log of a million QSOs, offscreen at
// 1280 x 1024, beside a plain QTableView over an in-memory model holding the
// same texts: row fetch of the model, repaint after a jump (also on a log of
// 1,000), the first painted page, and a new QSO's row with its paint.
//
//   grid_bench [--benchmark_filter=...]     (NUBRIX_BENCH_QSOS changes the size)
#include "bench/BenchApp.h"
#include "bench/BenchLog.h"
#include "core/MainWindow.h"
#include "core/LogGridModel.h"
#include "core/LogGridView.h"
#include "core/Program.h"
#include "engine/Nubrix50.h"
#include "platform/RegistryStore.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>

using namespace nubrix;
using Clock = std::chrono::steady_clock;

namespace {

// The main window, the bare grids and the peer share this size, so their repaints cover the same
// area.
constexpr int kWidth = 1280, kHeight = 1024;

// The peer: every text of the log in memory, one string a row.
class PeerModel : public QAbstractTableModel {
public:
    // Reads every record once and joins its column texts into one string, noting where each
    // begins. Later reads then touch memory only, which makes this the baseline for the grid.
    void Load(LogBlock& block, int columns)
    {
        cols_ = columns;
        const int n = block.RecordCount();
        rows_.reserve(std::size_t(n));
        starts_.reserve(std::size_t(n) * std::size_t(columns + 1));
        QsoRecord q{};
        // Records count from 1 while rows_ counts from 0, so record r ends up in row r - 1.
        for (int r = 1; r <= n; ++r) {
            ZVK_readv(&block, r, &q);
            std::string row;
            for (int c = 0; c < columns; ++c) {
                // Offsets are 16 bits wide, so the joined text of a row has to stay below 65,536
                // bytes.
                starts_.push_back(std::uint16_t(row.size()));
                // Column 0 is the record number, which is not taken from the record, so it is made
                // here.
                row += c == 0 ? std::to_string(r) : QsoColumnText(q, c, false);
            }
            // One extra offset marks the end of the row, so the last column's length is found like
            // the others'.
            starts_.push_back(std::uint16_t(row.size()));
            rows_.push_back(std::move(row));
        }
    }
    int rowCount(const QModelIndex& = {}) const override { return int(rows_.size()); }
    int columnCount(const QModelIndex& = {}) const override { return cols_; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        // Each row owns cols_ + 1 offsets. With 16 columns, row 2 and column 3 give 2 * 17 + 3 =
        // 37, and the text runs from starts_[37] to starts_[38].
        const std::size_t at = std::size_t(index.row()) * std::size_t(cols_ + 1) + std::size_t(index.column());
        const std::string& row = rows_[std::size_t(index.row())];
        return QString::fromLatin1(row.data() + starts_[at], starts_[at + 1] - starts_[at]);
    }

private:
    int cols_ = 0;
    std::vector<std::string> rows_;
    std::vector<std::uint16_t> starts_;
};

struct World {
    std::unique_ptr<bench::BenchDir> dir;
    std::unique_ptr<MainWindow> main;
    int records = 0;
    // A bare grid over the big log, one over a log of 1,000, and the peer.
    std::unique_ptr<LogBlock> small;
    // Each grid has its own record buffer and cached row number, so painting one does not disturb
    // what another has fetched.
    QsoRecord bigBuffer{}, smallBuffer{};
    int bigCache = -1, smallCache = -1;
    std::unique_ptr<ViewerGrid> big, little;
    // Declared before peer, which uses it without owning it, so the view goes first on destruction
    // as well.
    std::unique_ptr<PeerModel> peerModel;
    std::unique_ptr<QTableView> peer;
    QFont font;
    int rowHeight = 20;
};

World* w = nullptr;

// Builds a grid outside the main window, standing on its last record. The source carries plain
// pointers, so the block, buffer and cache have to outlive the grid.
std::unique_ptr<ViewerGrid> bareGrid(LogBlock* block, QsoRecord* buffer, int* cache, int records)
{
    LogGridModel::Source src;
    src.Block = block;
    src.RowBuffer = buffer;
    src.RowCache = cache;
    src.Env = &TheEnvSettings;
    // The titles belong to the main window, which therefore has to exist before any bare grid is
    // made.
    src.Titles = &w->main->TextTable;
    auto* model = new LogGridModel(src);
    // The same 16 columns that setUp loads into the peer, so both show equal content.
    model->SetGridColCount(16);
    auto g = std::make_unique<ViewerGrid>(model);
    // Hands the model to the grid, which deletes it with itself.
    model->setParent(g.get());
    g->setFont(w->font);
    g->SetRowHeight(w->rowHeight);
    // One row more than there are records: row 0 holds the titles and record r sits in row r.
    model->SetGridRowCount(records + 1);
    g->resize(kWidth, kHeight);
    g->SetRow(records);
    g->show();
    return g;
}

// Matches the bare grid in font, row height, size and starting position, so that a difference in
// time comes from the view and its model. It needs peerModel loaded.
std::unique_ptr<QTableView> peerView()
{
    auto v = std::make_unique<QTableView>();
    v->setFont(w->font);
    v->verticalHeader()->setDefaultSectionSize(w->rowHeight);
    // Fixed rows keep the header from sizing rows by their contents.
    v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    v->setModel(w->peerModel.get());
    v->resize(kWidth, kHeight);
    // The peer has no title row and counts from 0, so its last record is at rowCount() - 1.
    v->setCurrentIndex(w->peerModel->index(w->peerModel->rowCount() - 1, 2));
    v->scrollTo(v->currentIndex());
    v->show();
    return v;
}

// The folder of everything the run writes, the settings and lock folders
// among them; before the application starts, so that nothing lands elsewhere.
bool makeFolder()
{
    w->dir = std::make_unique<bench::BenchDir>("nubrix-grid-bench");
    return bench::PointHomeInto(QString::fromStdString(w->dir->Path()));
}

// The order matters: the logs are written before the program opens one, and the main window comes
// before the grids that borrow its font, row height and titles.
bool setUp()
{
    const QString root = QString::fromStdString(w->dir->Path());
    if (!bench::MakeProgramFolders(root, {"/data", "/small"}))
        return false;
    {
        SettingsStore ini(root + QStringLiteral("/prog/Nubrixw.ini"), false);
        ini.WriteString("Config", "Main", "0,0,0," + std::to_string(kWidth) + "," + std::to_string(kHeight));
    }
    w->records = bench::BenchQsoCount();
    const std::string data = QFile::encodeName(root + QStringLiteral("/data/NUBRIX.MST")).toStdString();
    const std::string small = QFile::encodeName(root + QStringLiteral("/small/SMALL.MST")).toStdString();
    if (!bench::WriteBenchLog(data, w->records) || !bench::WriteBenchLog(small, 1000, 99))
        return false;

    w->main = bench::StartShownMainWindow(root, data, QSize(kWidth, kHeight));
    if (!w->main)
        return false;
    // Taken from the real grid, so the bare grid and the peer show as many rows per page as the
    // program does.
    w->font = w->main->VwrGrid1->font();
    w->rowHeight = w->main->VwrGrid1->verticalHeader()->defaultSectionSize();

    w->small = std::make_unique<LogBlock>();
    if (NubrixOpen(nullptr, w->small.get(), small.c_str(), 33) != 0)
        return false;
    // Reads through LOG, the block the program itself has open, so this grid must be gone before
    // the program ends.
    w->big = bareGrid(&LOG, &w->bigBuffer, &w->bigCache, LOG.RecordCount());
    w->little = bareGrid(w->small.get(), &w->smallBuffer, &w->smallCache, w->small->RecordCount());
    w->peerModel = std::make_unique<PeerModel>();
    w->peerModel->Load(LOG, 16);
    w->peer = peerView();
    // Lets the windows just shown handle their pending events, which would otherwise fall into the
    // first measurement.
    QApplication::processEvents();
    return true;
}

// Also called after a failed setUp, so parts may be missing. Views go before the models, blocks
// and main window they read from, and the folder goes last, once the logs in it are closed.
void tearDown()
{
    w->peer.reset();
    w->big.reset();
    w->little.reset();
    if (w->small)
        NubrixClose(w->small.get(), 0);
    if (w->main)
        EndProgram(std::move(w->main));
    w->peerModel.reset();
    w->dir.reset();
}

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Fetches random rows, every column, as the cells' painter asks for them.
void BM_RowFetchGrid(benchmark::State& st)
{
    const LogGridModel& m = *w->big->Model();
    // The same seed as in the peer's benchmark, so both visit the same records in the same order.
    std::mt19937 rng(1);
    std::size_t bytes = 0;
    for (auto _ : st) {
        // Gives 1 to records and skips the title row 0.
        const int row = 1 + int(rng() % unsigned(w->records));
        for (int c = 0; c < m.GridColCount(); ++c)
            bytes += m.CellString(row, c).size();
    }
    // Using the sum keeps the compiler from dropping the fetches, whose texts nobody reads.
    benchmark::DoNotOptimize(bytes);
    st.SetItemsProcessed(st.iterations());
}

void BM_RowFetchPeer(benchmark::State& st)
{
    const PeerModel& m = *w->peerModel;
    std::mt19937 rng(1);
    std::size_t bytes = 0;
    for (auto _ : st) {
        const int row = int(rng() % unsigned(w->records));
        for (int c = 0; c < m.columnCount(); ++c)
            bytes += m.data(m.index(row, c), Qt::DisplayRole).toString().size();
    }
    benchmark::DoNotOptimize(bytes);
    st.SetItemsProcessed(st.iterations());
}

// A jump to a random row and the repaint of the whole grid.
template <class Jump> void jumpRepaint(benchmark::State& st, QWidget* view, int rows, Jump jump)
{
    // Reseeded for each benchmark, so the grid and the peer jump through the same sequence of
    // records.
    std::mt19937 rng(7);
    double worst = 0;
    for (auto _ : st) {
        const int row = 1 + int(rng() % unsigned(rows));
        const auto t0 = Clock::now();
        jump(row);
        // repaint() paints before it returns; update() would only queue the work, and the clock
        // would miss it.
        view->repaint();
        const double s = since(t0);
        worst = std::max(worst, s);
        st.SetIterationTime(s);
    }
    st.counters["worst_ms"] = worst * 1000;
}

void BM_JumpRepaintGrid(benchmark::State& st)
{
    jumpRepaint(st, w->big.get(), w->records, [](int r) { w->big->SetRow(r); });
}

void BM_JumpRepaintGrid1000(benchmark::State& st)
{
    jumpRepaint(st, w->little.get(), 1000, [](int r) { w->little->SetRow(r); });
}

void BM_JumpRepaintPeer(benchmark::State& st)
{
    jumpRepaint(st, w->peer.get(), w->records, [](int r) {
        // Turns the record number, counted from 1, into the peer's row counted from 0.
        // setCurrentIndex and scrollTo together stand for the grid's SetRow.
        const QModelIndex i = w->peerModel->index(r - 1, 2);
        w->peer->setCurrentIndex(i);
        w->peer->scrollTo(i);
    });
}

// A new grid over the open log until its first page is painted.
void BM_FirstPageGrid(benchmark::State& st)
{
    for (auto _ : st) {
        const auto t0 = Clock::now();
        // Declared before the grid, so they are still there when the grid is destroyed at the end
        // of the pass. That destruction falls outside the reported time.
        QsoRecord buffer{};
        int cache = -1;
        auto g = bareGrid(&LOG, &buffer, &cache, LOG.RecordCount());
        g->repaint();
        st.SetIterationTime(since(t0));
    }
}

void BM_FirstPagePeer(benchmark::State& st)
{
    for (auto _ : st) {
        const auto t0 = Clock::now();
        // Only the view is new. The model was loaded in setUp, so this time leaves out reading the
        // log.
        auto v = peerView();
        v->repaint();
        st.SetIterationTime(since(t0));
    }
}

// The whole start on the big log: settings, log open, window, first page.
void BM_StartToFirstPage(benchmark::State& st)
{
    const QString root = QString::fromStdString(w->dir->Path());
    const QString data = root + QStringLiteral("/data/NUBRIX.MST");
    for (auto _ : st) {
        // The running program is ended before the clock starts, so only the new start is measured.
        EndProgram(std::move(w->main));
        const auto t0 = Clock::now();
        w->main = StartProgram(StartOptions{root + QStringLiteral("/prog/Nubrixw"), {data}});
        if (!w->main) {
            st.SkipWithError("start failed");
            break;
        }
        w->main->show();
        w->main->repaint();
        st.SetIterationTime(since(t0));
    }
    // The measured start stops at the first paint. If activation has not run by then, it is made
    // up for here, untimed, so that later benchmarks get a fully started window.
    if (w->main && !w->main->Started)
        w->main->FormActivate();
}

// The saver's call after an append, with the paint it causes, beside a
// repaint of the same grid.
void BM_ShowNewQsoPaint(benchmark::State& st)
{
    // Range 1: with the Wkd/Cfm tally of the new record (on by default).
    const bool tally = TheEnvSettings.KSet18;
    // The setting is global to the program; it is put back after the loop, which a failed append
    // also reaches.
    TheEnvSettings.KSet18 = st.range(0) != 0;
    bench::BenchQsoSource source(1000, 5);
    for (auto _ : st) {
        // Filling and appending the record are not timed. Each pass makes the log one record
        // longer, and RecordCount() below is then the number of the new one.
        bench::FillBenchQso(LOG, source.Next());
        int answer = 0;
        if (ZVK_append(&LOG, 16, &answer) != 0) {
            st.SkipWithError("append failed");
            break;
        }
        const auto t0 = Clock::now();
        w->main->ShowNewQso(LOG.RecordCount());
        w->main->VwrGrid1->repaint();
        st.SetIterationTime(since(t0));
    }
    TheEnvSettings.KSet18 = tally;
}

void BM_RepaintMainGrid(benchmark::State& st)
{
    for (auto _ : st) {
        const auto t0 = Clock::now();
        // Forgets the cached row, so the repaint cannot use a record left over from the paint
        // before.
        w->main->ViewerRowCache = -1;
        w->main->VwrGrid1->repaint();
        st.SetIterationTime(since(t0));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    World world;
    w = &world;
    if (!makeFolder())
        return 1;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Needs the application object, as it creates widgets, so it cannot move up to makeFolder.
    if (!setUp()) {
        std::fprintf(stderr, "grid_bench: could not set up the logs\n");
        tearDown();
        return 1;
    }
    benchmark::RegisterBenchmark("RowFetch/grid", BM_RowFetchGrid);
    benchmark::RegisterBenchmark("RowFetch/peer", BM_RowFetchPeer);
    benchmark::RegisterBenchmark("JumpRepaint/grid", BM_JumpRepaintGrid)
        ->UseManualTime()
        ->Iterations(200)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("JumpRepaint/peer", BM_JumpRepaintPeer)
        ->UseManualTime()
        ->Iterations(200)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("JumpRepaint/grid_1000", BM_JumpRepaintGrid1000)
        ->UseManualTime()
        ->Iterations(200)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FirstPage/grid", BM_FirstPageGrid)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("FirstPage/peer", BM_FirstPagePeer)
        ->UseManualTime()
        ->Iterations(5)
        ->Unit(benchmark::kMillisecond);
    // This replaces the main window, whose titles the grids from setUp point to, so the benchmarks
    // on those grids are registered ahead of it.
    benchmark::RegisterBenchmark("FirstPage/start", BM_StartToFirstPage)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    // Each of the two arguments appends 100 records, so this stands after the benchmarks that
    // measure the log at its original length.
    benchmark::RegisterBenchmark("NewQso/show_and_paint", BM_ShowNewQsoPaint)
        ->Arg(0)
        ->Arg(1)
        ->UseManualTime()
        ->Iterations(100)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("NewQso/repaint", BM_RepaintMainGrid)
        ->UseManualTime()
        ->Iterations(100)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Destroys the widgets while the application still exists. world was declared before app, so
    // its own destructor would run too late for them.
    tearDown();
    return 0;
}
