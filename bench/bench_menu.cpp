// The main window's menu commands on a log of a million QSOs, each beside
// the engine doing the same work directly in the same run: the index
// rebuild (KX2) and the date-time sort of the whole log (KS2); the callsign
// search until the edit window shows (KC1); and the command interface over
// its socket: a round trip of ask 115, and 10,000 set-field commands in a
// burst, none lost.
//
//   menu_bench [--benchmark_filter=...]     (NUBRIX_BENCH_QSOS changes the size)
#include "bench/BenchApp.h"
#include "bench/BenchLog.h"
#include "core/ByteLimitedEdit.h"
#include "core/InputWindow.h"
#include "core/MainWindow.h"
#include "core/Program.h"
#include "engine/Nubrix50.h"
#include "platform/CopyData.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace nubrix;
using Clock = std::chrono::steady_clock;

namespace {

// Gives seconds, the unit SetIterationTime expects. The steady clock isn't moved by changes to the
// system time.
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// State shared by all the benchmarks. It lives on main's stack and is reached through w, which is
// null until main sets it.
struct World {
    std::unique_ptr<bench::BenchDir> dir;
    std::unique_ptr<MainWindow> main;
    QString qdb, unsorted;
    std::string callsign; // one that is in the log
};
World* w = nullptr;

// Sorts a copy, so the caller's order stays. The index is p times the size, cut to a whole number:
// 200 times at 0.95 give index 190, the 191st smallest. min keeps p = 1 on the last element.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// Answers what the commands ask: message boxes with OK or Yes, the line
// dialog with text.
class Answers {
public:
    explicit Answers(QString text) : text_(std::move(text))
    {
        // A modal dialog blocks trigger() in an event loop of its own. The timer fires in that
        // loop too, which is how the dialog gets answered while the command is still waiting.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* m = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(m)) {
                // Yes is preferred, then OK, then the first button the box has.
                QAbstractButton* b = box->button(QMessageBox::Yes);
                (b                                  ? b
                     : box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)
                                                    : box->buttons().value(0))
                    ->click();
            } else if (m && m->objectName() == QLatin1String("Form_In")) {
                m->findChild<QComboBox*>(QStringLiteral("Combo1"))->setEditText(text_);
                m->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
            }
        });
        // An interval of 0 fires on every turn of the event loop, so the answer adds little to the
        // measured time.
        timer_.start(0);
    }

private:
    QString text_;
    QTimer timer_;
};

// Any failed step returns false, and main then skips the benchmarks and ends with 1. The log is
// written before the window starts because the window opens it.
bool setUp()
{
    const QString root = QString::fromStdString(w->dir->Path());
    if (!bench::MakeProgramFolders(root, {"/data"}))
        return false;
    const std::string dataPath = QFile::encodeName(root + QStringLiteral("/data/NUBRIX.MST")).toStdString();
    if (!bench::WriteBenchLog(dataPath, bench::BenchQsoCount()))
        return false;
    w->main = bench::StartShownMainWindow(root, dataPath, QSize(1280, 1024));
    if (!w->main)
        return false;
    w->qdb = QFile::decodeName(QByteArray(LOG.QsoPath));
    w->unsorted = w->qdb + QStringLiteral(".unsorted");
    // This copy must be taken before any benchmark sorts the log, since each sort starts from it.
    QFile::copy(w->qdb, w->unsorted);
    if (ZVK_read(&LOG, LOG.RecordCount() / 2, 3) != 0)
        return false;
    // At most six characters are taken, fewer if a NUL comes first, so a call that fills the field
    // needs no terminator.
    w->callsign = std::string(LOG.Qso.Call, strnlen(LOG.Qso.Call, 6));
    return true;
}

// The action's handlers run before trigger() returns, so a clock around it covers the command with
// its dialogs. The action must exist, as the pointer is not checked.
void trigger(const char* name) { w->main->findChild<QAction*>(QString::fromLatin1(name))->trigger(); }

// The unsorted file back in place, the log closed (engine) or open (menu).
void restoreUnsorted(bool open)
{
    NubrixClose(&LOG, 5);
    // QFile::copy doesn't overwrite, so the old file has to go first, and the log is closed before
    // its file is replaced.
    QFile::remove(w->qdb);
    QFile::copy(w->unsorted, w->qdb);
    if (open)
        NubrixOpen(nullptr, &LOG, nullptr, 1);
}

void deleteIndexes()
{
    // Called after the close, so it relies on LOG still holding the slot paths.
    for (int slot = 1; slot <= 5; ++slot)
        QFile::remove(QFile::decodeName(QByteArray(LOG.Slot(slot).Path)));
}

void BM_IndexRebuild_Engine(benchmark::State& st)
{
    for (auto _ : st) {
        const auto t0 = Clock::now();
        // The rebuild happens inside the open, which finds no index files. The log is left open
        // for the menu benchmark that follows.
        NubrixClose(&LOG, 1);
        deleteIndexes();
        NubrixOpen(nullptr, &LOG, nullptr, 0);
        st.SetIterationTime(since(t0));
    }
}
BENCHMARK(BM_IndexRebuild_Engine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IndexRebuild_Menu(benchmark::State& st)
{
    Answers answers{QString()};
    for (auto _ : st) {
        const auto t0 = Clock::now();
        trigger("KX2");
        st.SetIterationTime(since(t0));
    }
    st.counters["open"] = w->main->LogOpen();
}
BENCHMARK(BM_IndexRebuild_Menu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Sort_Engine(benchmark::State& st)
{
    for (auto _ : st) {
        // Each pass needs the unsorted file again, or later passes would sort a log already in
        // order. It is put back before the clock starts.
        restoreUnsorted(false);
        const auto t0 = Clock::now();
        const int rc = DateTimeSort(w->qdb.toLocal8Bit().constData(), 1, int(bench::BenchQsoCount()));
        // Sorting moves records to new numbers, so the index files of slots 1 and 2 are removed
        // before the log is opened again.
        for (int slot = 1; slot <= 2; ++slot)
            QFile::remove(QFile::decodeName(QByteArray(LOG.Slot(slot).Path)));
        NubrixOpen(nullptr, &LOG, nullptr, 1);
        st.SetIterationTime(since(t0));
        st.counters["result"] = rc;
    }
}
BENCHMARK(BM_Sort_Engine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Sort_Menu(benchmark::State& st)
{
    // The text for the line dialog is the whole range, for example "1-1000000" for a million QSOs.
    Answers answers(QStringLiteral("1-%1").arg(bench::BenchQsoCount()));
    for (auto _ : st) {
        restoreUnsorted(true);
        const auto t0 = Clock::now();
        trigger("KS2");
        st.SetIterationTime(since(t0));
    }
    st.counters["open"] = w->main->LogOpen();
}
BENCHMARK(BM_Sort_Menu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CallsignSearchShown(benchmark::State& st)
{
    Answers answers(QString::fromStdString(w->callsign));
    InputWindow* edit = InputWindows[kEditWindowNo];
    std::vector<double> times;
    for (auto _ : st) {
        // The window is closed first, so each search has to bring it up again.
        edit->close();
        const auto t0 = Clock::now();
        trigger("KC1");
        // repaint() draws at once, while update() would wait for the event loop, so the time
        // includes the drawing.
        edit->repaint();
        const double s = since(t0);
        st.SetIterationTime(s);
        times.push_back(s);
    }
    st.counters["p95_ms"] = 1000 * percentile(times, 0.95);
    st.counters["shown"] = edit->isVisible();
}
BENCHMARK(BM_CallsignSearchShown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// A raw client of the command interface in a thread of its own.
struct Client {
    int fd = -1;
    // Bytes received but not yet used; it can hold part of a frame or several frames.
    std::vector<char> buf;
    bool open(const QString& path)
    {
        fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The address starts zeroed and the path is cut to one byte less than the field, so it
        // always ends with a NUL.
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        std::memcpy(a.sun_path, p.constData(), std::min<std::size_t>(p.size(), sizeof a.sun_path - 1));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return false;
        // The hello is exchanged first: the connection counts as open only if the first frame back
        // is a hello too.
        send(kCopyDataHello, "Bench");
        std::uint32_t word = 0;
        return read(word) && word == kCopyDataHello;
    }
    void send(std::uint32_t word, const std::string& bytes)
    {
        const QByteArray f = CopyDataFrame(word, QByteArray::fromStdString(bytes));
        ::send(fd, f.constData(), std::size_t(f.size()), 0);
    }
    // A frame is a 4-byte word, a 4-byte length and the payload, so 5 payload bytes make 13. Until
    // a whole frame is in buf, more is received; what follows it stays for the next call. The
    // payload is dropped, and word is valid only when true is returned.
    bool read(std::uint32_t& word)
    {
        for (;;) {
            if (buf.size() >= 8) {
                std::uint32_t n = 0;
                std::memcpy(&word, buf.data(), 4);
                std::memcpy(&n, buf.data() + 4, 4);
                if (buf.size() >= 8 + n) {
                    buf.erase(buf.begin(), buf.begin() + 8 + n);
                    return true;
                }
            }
            char chunk[65536];
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            // 0 means the other end closed and a negative value means an error; both end the
            // reading.
            if (got <= 0)
                return false;
            buf.insert(buf.end(), chunk, chunk + got);
        }
    }
    // Reads up to the result frame; the replies before it are counted.
    bool result(int* replies = nullptr)
    {
        std::uint32_t word = 0;
        while (read(word))
            if (word == kCopyDataResult)
                return true;
            else if (replies)
                ++*replies;
        return false;
    }
    ~Client()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Runs work in a client thread while the main window serves the socket.
void serveWhile(const std::function<void(Client&)>& work)
{
    std::atomic<bool> done{false};
    const QString path = w->main->CommandServer->SocketPath();
    std::thread t([&] {
        Client c;
        if (c.open(path))
            work(c);
        // Set even when the connection failed, or the loop below would never end.
        done = true;
    });
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done)
            loop.quit();
    });
    // The flag is checked about once a millisecond, so the loop may end that much after the work
    // does.
    poll.start(1);
    loop.exec();
    // The thread uses locals of this function and of the caller by reference, so it must end
    // before they go.
    t.join();
}

void BM_CommandRoundTrip(benchmark::State& st)
{
    std::vector<double> times;
    serveWhile([&](Client& c) {
        // The benchmark's loop itself runs in the client thread, which leaves connecting and the
        // polling delay out of each time. times is read only after the join.
        for (auto _ : st) {
            const auto t0 = Clock::now();
            c.send(115, "");
            int replies = 0;
            c.result(&replies);
            const double s = since(t0);
            st.SetIterationTime(s);
            times.push_back(s);
        }
    });
    st.counters["p99_ms"] = 1000 * percentile(times, 0.99);
}
BENCHMARK(BM_CommandRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(5000);

void BM_SetFieldBurst(benchmark::State& st)
{
    constexpr int kBurst = 10000;
    int answered = 0;
    for (auto _ : st) {
        const auto t0 = Clock::now();
        serveWhile([&](Client& c) {
            // Every command goes out before any answer is read, so they pile up at the server.
            // Each text is different, which lets the last one be recognised.
            for (int i = 0; i < kBurst; ++i)
                c.send(12, "Q" + std::to_string(i));
            // One result is awaited per command. If the connection ends early, the count stays
            // below 10,000 and the counter shows it.
            for (answered = 0; answered < kBurst && c.result(); ++answered) {
            }
        });
        st.SetIterationTime(since(t0));
    }
    st.counters["answered"] = answered;
    // 1 if the field holds "Q9999", the text of the last command, which shows that the commands
    // were also applied in order up to the end.
    st.counters["last_kept"] = InputWindows[0]->Items[ItQTH]->text() == QStringLiteral("Q%1").arg(kBurst - 1) ? 1 : 0;
}
BENCHMARK(BM_SetFieldBurst)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    World world;
    w = &world;
    world.dir = std::make_unique<bench::BenchDir>("nubrix-menu-bench");
    // The home folder is redirected before QApplication is built, so nothing started later uses
    // the user's own.
    if (!bench::PointHomeInto(QString::fromStdString(world.dir->Path())))
        return 1;
    QApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    int rc = 0;
    if (setUp())
        ::benchmark::RunSpecifiedBenchmarks();
    else
        rc = 1;
    // The window is ended while the application and the folder still exist. It is null if setUp
    // failed before creating it.
    if (world.main)
        EndProgram(std::move(world.main));
    // world was declared before app and would outlive it, so the folder is released here, after
    // the program has let go of its files.
    world.dir.reset();
    ::benchmark::Shutdown();
    return rc;
}
