// The FT8 link, offscreen, over the program's own log: the refresh that
// follows a decode file burst by burst (per filter and band state) on a log
// of a million QSOs with user lists U 100,000, V and W 10,000, beside an
// empty log and a 1,000-line file in the same run; bursts of Decodes taken
// in on loopback; the Reply on a full ring; the monthly split of a
// 1,000,000-line file beside cp of the same file.
//
//   ft8_bench [--benchmark_filter=...]     (NUBRIX_BENCH_QSOS changes the log's size)
#include "bench/BenchApp.h"
#include "bench/BenchLog.h"
#include "bench/BenchRuntime.h"
#include "core/MainWindow.h"
#include "core/Program.h"
#include "engine/Nubrix50.h"
#include "ft8/Ft8Window.h"
#include "ft8/WsjtxLink.h"
#include "ft8/Ft8MonthSplit.h"
#include "platform/RegistryStore.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <QTime>
#include <QUdpSocket>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <cstdio>
#include <memory>
#include <random>
#include <set>

using namespace nubrix;
using Clock = std::chrono::steady_clock;

namespace {

// Gives seconds as a double, the unit SetIterationTime expects, so callers can pass the result
// straight on.
double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Percentiles of a run's times, in ms, as counters.
void timeCounters(benchmark::State& st, std::vector<double> s, double scale = 1000)
{
    // An empty run adds no counters; the index arithmetic below and s.back() both need at least
    // one time.
    if (s.empty())
        return;
    std::sort(s.begin(), s.end());
    // Picks the sorted entry at size * pct / 100, rounded down. With 150 times the median is
    // s[75], p95 is s[142] and p99 is s[148]. The times are in seconds, so scale turns them into
    // ms by default and into µs when the caller passes 1e6.
    auto at = [&](int pct) {
        return s[std::min(s.size() - 1, s.size() * static_cast<std::size_t>(pct) / 100)] * scale;
    };
    st.counters["median"] = at(50);
    st.counters["p95"] = at(95);
    st.counters["p99"] = at(99);
    st.counters["max"] = s.back() * scale;
}

// Decoded stations: 60 % of them in the log, the rest never worked; a few
// that hold hundreds of QSOs, none of them on FT8; some portable.
class Stations {
public:
    // The fixed seed makes every run draw the same sequence of calls, so times from separate runs
    // are comparable.
    Stations(int logQsos, const std::vector<std::string>& heavy) : rng_(15)
    {
        bench::BenchQsoSource source(logQsos);
        // The set drops repeated calls and leaves worked_ sorted, which lets runOn cut its user
        // lists from the two ends of it.
        std::set<std::string> seen;
        for (int i = 0; i < 60000; ++i)
            seen.insert(source.Next().call);
        worked_.assign(seen.begin(), seen.end());
        // The three letters are i written in base 26, lowest digit first, so the 4,000 calls are
        // all different. For i = 700 the digit is 0 and the letters are Y, A and B, which gives
        // JR0YAB.
        for (int i = 0; i < 4000; ++i)
            fresh_.push_back("JR" + std::to_string(i % 10) + char('A' + i % 26) + char('A' + i / 26 % 26) +
                             char('A' + i / 676 % 26));
        heavy_ = heavy;
    }
    std::string Next()
    {
        // 0 to 4 picks a heavy station (5 %), 5 to 59 a worked one (55 %) and 60 to 99 a fresh one
        // (40 %). The lists must not be empty, as their sizes serve as divisors.
        const unsigned r = rng_() % 100;
        std::string c = r < 5 ? heavy_[rng_() % heavy_.size()]
            : r < 60          ? worked_[rng_() % worked_.size()]
                              : fresh_[rng_() % fresh_.size()];
        // The draw comes before the test for a slash, so each call to Next uses up exactly three
        // random numbers whatever it returns. A call that already has a slash is left as it is.
        if (rng_() % 25 == 0 && c.find('/') == std::string::npos)
            c += "/P";
        return c;
    }
    const std::vector<std::string>& Worked() const { return worked_; }
    const std::vector<std::string>& Fresh() const { return fresh_; }

private:
    std::mt19937 rng_;
    std::vector<std::string> worked_, fresh_, heavy_;
};

// A decode file written cycle by cycle: 15-s bursts of 25 lines, the
// six-digit layout (WSJT-X) or the eight-digit one with band lines (JTDX).
class DecodeFile {
public:
    // Keeps a reference to the stations, which must outlive this object. Files that share one
    // Stations also share its random sequence, so what one draws shifts what the next gets.
    DecodeFile(Stations& s, bool jtdx) : s_(s), jtdx_(jtdx) { }
    std::string Burst()
    {
        std::string out;
        // A day holds 5,760 cycles of 15 s. Cycle 5761 gives day 2 and second 15, stamped
        // 231002_000015. The day returns to 1 after 28, while the month stays fixed in the format
        // string.
        const int day = 1 + cycle_ / 5760 % 28, sec = cycle_ % 5760 * 15;
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%s2310%02d_%02d%02d%02d", jtdx_ ? "20" : "", day, sec / 3600, sec / 60 % 60,
                      sec % 60);
        // The band changes every 40 cycles, that is every ten minutes, starting on 14.074. In this
        // layout the decode lines carry no frequency, so the band line has to come before the
        // burst it applies to.
        if (jtdx_ && cycle_ % 40 == 0)
            out += std::string(stamp) + (cycle_ / 40 % 2 ? "  7.074 MHz  FT8\r\n" : " 14.074 MHz  FT8\r\n");
        for (int i = 0; i < 25; ++i) {
            // A repeatable number from 0 to 96 that sets message kind, level, time offset and
            // audio frequency together. In cycle 4 the first line has k = 100 % 97 = 3: a CQ at
            // -3, 0.3 and 375.
            const int k = (cycle_ * 25 + i) % 97;
            const std::string call = s_.Next();
            // About a third of the lines are CQs and a third are addressed to JA1ZZZ, the MyCall
            // that runOn writes to the settings. The rest are traffic between other stations.
            std::string msg = k % 3 == 0 ? "CQ " + call + " PM95"
                : k % 3 == 1             ? "JA1ZZZ " + call + " -12"
                                         : "JH1ABC " + call + " R-05";
            char line[160];
            if (jtdx_)
                std::snprintf(line, sizeof line, "%s %3d %4.1f %4d ~ %s\r\n", stamp, -(k % 24), (k % 9) / 10.0,
                              300 + k * 25, msg.c_str());
            else
                std::snprintf(line, sizeof line, "%s %9s Rx FT8    %3d %4.1f %4d %s\r\n", stamp,
                              cycle_ / 40 % 2 ? "7.074" : "14.074", -(k % 24), (k % 9) / 10.0, 300 + k * 25,
                              msg.c_str());
            out += line;
        }
        // The cycle carries on from call to call, so a burst appended later follows in time on the
        // text already written.
        ++cycle_;
        lines_ += 25;
        return out;
    }
    // Whole bursts up to about n lines.
    std::string Lines(int n)
    {
        // lines_ counts from construction, not from this call, so asking twice for the same n
        // returns nothing the second time. The total is rounded up to a full burst of 25, and band
        // lines are not counted.
        std::string out;
        while (lines_ < n)
            out += Burst();
        return out;
    }

private:
    Stations& s_;
    bool jtdx_;
    int cycle_ = 0, lines_ = 0;
};

// Shared by appendHeavy, which logs these calls, and by Stations, which decodes them, so that the
// decodes really hit the stations with long histories.
const std::vector<std::string> kHeavy = {"JA9HVA", "JA9HVB", "JA9HVC", "JA9HVD",
                                         "JA9HVE", "JA9HVF", "JA9HVG", "JA9HVH"};

// State kept between benchmarks, so that the costly log, lists and decode files are made once and
// used again.
struct World {
    std::unique_ptr<bench::BenchDir> dir;
    QString root;
    std::unique_ptr<MainWindow> main;
    // Starts at -1, which no requested size equals, so the first runOn always starts the program.
    int qsos = -1; // of the log the program runs on
    std::unique_ptr<Stations> stations;
    // Keyed by path. The generator stays with its file so that a later benchmark continues the
    // file instead of writing it afresh. Declared after stations, which the generators refer to,
    // so they are destroyed first.
    std::map<QString, std::unique_ptr<DecodeFile>> files;
};
World* w = nullptr;

// Writes n rows in all: the given calls first, cut at n, then filler calls numbered from where
// those stopped. With 21,000 calls and n = 100,000 the filler runs from JU21000 to JU99999.
bool writeList(const QString& path, const char* title, const std::vector<std::string>& calls, int n, const char* filler)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(title);
    f.write("\r\n");
    int i = 0;
    for (const auto& c : calls)
        if (i++ < n)
            f.write((c + "\tName\t1001\tTokyo\tremarks\r\n").c_str());
    for (; i < n; ++i)
        f.write((filler + std::to_string(i) + "\tName\t1001\tTokyo\tremarks\r\n").c_str());
    return true;
}

// The heavy stations' hundreds of QSOs, none on FT8.
bool appendHeavy(const std::string& dataPath)
{
    LogBlock b{};
    if (NubrixOpen(nullptr, &b, dataPath.c_str(), 33) != 0)
        return false;
    bench::BenchQsoSource source(1000, 7);
    // Eight calls with 400 QSOs each add 3,200 records. The mode alternates between SSB and CW, so
    // a lookup for FT8 has to go through them without finding one.
    for (const auto& call : kHeavy)
        for (int i = 0; i < 400; ++i) {
            bench::BenchQso q = source.Next();
            q.call = call;
            q.mode = i % 2 ? "CW" : "SSB";
            bench::FillBenchQso(b, q);
            int answer = 0;
            if (ZVK_append(&b, 16, &answer) != 0)
                return false;
        }
    // The block is closed here because runOn starts the program on the same file right afterwards.
    return NubrixClose(&b, 0) == 0;
}

void endProgram()
{
    // There may be no program yet, as on the first runOn or when only benchmarks without a log
    // were chosen.
    if (w->main) {
        w->main->close();
        EndProgram(std::move(w->main));
    }
}

// The program on a log of qsos QSOs (0: empty), its FT8 window open.
bool runOn(int qsos)
{
    // Benchmarks on the same log size share one running program. main registers them grouped by
    // size, so a full run starts it only twice.
    if (w->qsos == qsos && w->main)
        return true;
    endProgram();
    // Done once for both logs: folders, user lists and settings do not depend on the log's size.
    if (!w->dir) {
        w->dir = std::make_unique<bench::BenchDir>("nubrix-ft8-bench");
        w->root = QString::fromStdString(w->dir->Path());
        if (!bench::PointHomeInto(w->root) ||
            !bench::MakeProgramFolders(w->root, {"/data", "/users", "/wsjtx", "/jtdx"}))
            return false;
        // Uses the full log's count even when the empty log comes first, so both are measured
        // against the same mix of stations.
        w->stations = std::make_unique<Stations>(bench::BenchQsoCount(), kHeavy);
        const auto& worked = w->stations->Worked();
        // U takes up to 20,000 calls from the front of the sorted worked list and 1,000 fresh
        // ones, so some stations are in a user list but not in the log. V and W share up to 2,000
        // from the back.
        std::vector<std::string> u(worked.begin(), worked.begin() + std::min<std::size_t>(worked.size(), 20000));
        u.insert(u.end(), w->stations->Fresh().begin(), w->stations->Fresh().begin() + 1000);
        std::vector<std::string> vw(worked.end() - std::min<std::size_t>(worked.size(), 2000), worked.end());
        if (!writeList(w->root + "/users/U.txt", "U", u, 100000, "JU") ||
            !writeList(w->root + "/users/V.txt", "V", vw, 10000, "JV") ||
            !writeList(w->root + "/users/W.txt", "W", vw, 10000, "JW"))
            return false;
        SettingsStore ini(w->root + QStringLiteral("/prog/Nubrixw.ini"), false);
        ini.WriteString("Config", "Main", "0,0,0,1280,1024");
        ini.WriteString("Config", "LogUser_U", toCp932(w->root + "/users/U.txt"));
        ini.WriteString("Config", "LogUser_V", toCp932(w->root + "/users/V.txt"));
        ini.WriteString("Config", "LogUser_W", toCp932(w->root + "/users/W.txt"));
        ini.WriteString("WSJT", "UDPport", "0");
        ini.WriteString("WSJT", "MyCall", "JA1ZZZ");
        ini.WriteString("WSJT", "Check", "204");
    }
    const std::string dataPath = QFile::encodeName(w->root + QStringLiteral("/data/NUBRIX.MST")).toStdString();
    // The heavy stations go only into the filled log, which therefore holds 3,200 records more
    // than qsos. The empty one stays empty.
    const bool written =
        qsos == 0 ? bench::CreateBenchLog(dataPath) : bench::WriteBenchLog(dataPath, qsos) && appendHeavy(dataPath);
    if (!written)
        return false;
    w->main = bench::StartShownMainWindow(w->root, dataPath);
    if (!w->main)
        return false;
    w->main->ALL1Click();
    if (!w->main->Ft8Win)
        return false;
    w->main->Ft8Win->Timer1->stop(); // the benchmark drives the refresh
    // Set only once everything has worked, so a failed start on this size is tried again by the
    // next benchmark.
    w->qsos = qsos;
    return true;
}

// The order must match the names in filters[] in main, which casts its loop index to this type.
enum Filter { None, CqOnly, PortableOnly, AudioFreq };

// One measured case: qsos selects the log, lines and jtdx select the decode file, and band and
// filter are set on the window.
struct Refresh {
    int qsos; // 0: an empty log
    int lines;
    bool jtdx;
    int band;
    Filter filter;
};

// Opens and closes the file on each call, so the text has left Qt's buffer before the refresh
// reads the file.
void appendTo(const QString& path, const std::string& text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append))
        f.write(text.data(), static_cast<qint64>(text.size()));
}

// One refresh per burst appended, as the window's timer meets them.
void BM_Refresh(benchmark::State& st, Refresh r)
{
    if (!runOn(r.qsos)) {
        st.SkipWithError("the program could not start on the log");
        return;
    }
    Ft8Window* win = w->main->Ft8Win;
    const QString path = w->root + (r.jtdx ? "/jtdx/" : "/wsjtx/") + QString::number(r.lines) + "/ALL.TXT";
    // A reference into the map: the first use of a path leaves a null entry, which is then filled
    // and kept. Each full run appends 150 bursts, or 3,750 lines, so the next benchmark on the
    // 1,000-line file opens it at 4,750.
    auto& file = w->files[path];
    if (!file) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        file = std::make_unique<DecodeFile>(*w->stations, r.jtdx);
        QFile::remove(path);
        appendTo(path, file->Lines(r.lines));
    }
    // All four are set each time, because the window still holds the values of the benchmark
    // before.
    win->BandState = r.band;
    win->CqOnly = r.filter == CqOnly;
    win->PortableOnly = r.filter == PortableOnly;
    win->FreqFilter = r.filter == AudioFreq ? 1000 : 0;
    // Reading what the file already holds happens here, outside the measured loop.
    win->OpenDecodeFile(path);
    std::vector<double> times;
    for (auto _ : st) {
        // The append stays outside the clock; only Timer1Timer, the call the window's own timer
        // would make, is reported.
        appendTo(path, file->Burst());
        const auto t0 = Clock::now();
        win->Timer1Timer();
        const double s = since(t0);
        st.SetIterationTime(s);
        times.push_back(s);
    }
    timeCounters(st, times);
    st.counters["rows"] = static_cast<double>(
        std::count_if(win->Rows.begin(), win->Rows.end(), [](const std::string& s) { return s.size() > 7; }));
}

// Builds a Decode datagram whose text and level depend on i; i = 0 gives CQ K0 FN42. The order and
// width of the fields are the message format. At this stream version QDataStream writes the float
// as an eight-byte double.
QByteArray decode(const QByteArray& id, int i)
{
    QByteArray b;
    QDataStream out(&b, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << quint32(0xadbccbda) << quint32(3) << quint32(2) << id << true << QTime(12, 0) << qint32(-(i % 24)) << 0.2f
        << quint32(300 + i % 2500) << QByteArray("~") << (QByteArray("CQ K") + QByteArray::number(i) + " FN42") << false
        << false;
    return b;
}

// 300 Decodes from two clients on two ports, all taken in.
void BM_UdpBurst(benchmark::State& state)
{
    Ft8UdpLink link;
    // Port 0 lets the system pick a free one, which is why the sends below ask for LocalPort().
    if (!link.Open(0, "127.0.0.1")) {
        state.SkipWithError("no port");
        return;
    }
    QUdpSocket a, b;
    a.bind(QHostAddress::LocalHost, 0);
    b.bind(QHostAddress::LocalHost, 0);
    std::vector<QByteArray> da, db;
    // The datagrams are built beforehand, so the loop measures sending and taking in, not
    // encoding.
    for (int i = 0; i < 150; ++i) {
        da.push_back(decode("WSJT-X", i));
        db.push_back(decode("JTDX", i));
    }
    int received = 0;
    QObject::connect(&link, &Ft8UdpLink::Received, [&](int) { ++received; });
    std::int64_t lost = 0;
    for (auto _ : state) {
        received = 0;
        for (int i = 0; i < 150; ++i) {
            a.writeDatagram(da[static_cast<std::size_t>(i)], QHostAddress::LocalHost, link.LocalPort());
            b.writeDatagram(db[static_cast<std::size_t>(i)], QHostAddress::LocalHost, link.LocalPort());
        }
        // The link's socket is served by this thread's event loop, so nothing arrives unless
        // events are processed. UDP may drop datagrams, and the limit on spins ends the wait when
        // fewer than 300 come.
        for (int spins = 0; received < 300 && spins < 100000; ++spins)
            QCoreApplication::processEvents();
        // Summed over all iterations, so the counter is the total for the run and not a figure per
        // burst.
        lost += 300 - received;
    }
    state.counters["lost"] = static_cast<double>(lost);
    state.SetItemsProcessed(state.iterations() * 300);
}

// A Reply to the oldest entry of a full ring: the longest search there is.
void BM_ReplyOnFullRing(benchmark::State& st)
{
    DecodeRing ring;
    // Adds exactly kSize entries with i rising, so K0 is the oldest and occurs once; the search
    // below cannot stop at a newer match.
    for (int i = 0; i < DecodeRing::kSize; ++i) {
        StoredDecode e;
        QByteArray d = decode("WSJT-X", i);
        e.bytes.assign(d.constData(), static_cast<std::size_t>(d.size()));
        // The dereference needs a message that parses, which decode() has to supply.
        e.parsed = *ParseWsjtx(e.bytes);
        e.client = WsjtxClient::Wsjtx;
        e.port = 2237;
        ring.Add(std::move(e));
    }
    std::vector<double> times;
    for (auto _ : st) {
        // The time covers all three steps: preparing the text, the search and building the reply.
        const auto t0 = Clock::now();
        const int i = ring.FindStoredDecode(0, ReplyMessageText("CQ K0 FN42 *"));
        benchmark::DoNotOptimize(BuildReply(ring.At(i).bytes, ring.At(i).parsed));
        const double s = since(t0);
        st.SetIterationTime(s);
        times.push_back(s);
    }
    timeCounters(st, times, 1e6); // µs
}

// The split of a 1,000,000-line file of three months, and cp of the same file.
void BM_Split(benchmark::State& st)
{
    // Argument 0 runs the split and 1 runs cp, so both appear side by side in the report.
    const bool cp = st.range(0) == 1;
    bench::BenchDir dir("nubrix-ft8-split");
    const QString folder = QString::fromStdString(dir.Path());
    // Has its own small set of stations, so this benchmark runs without the program or its log.
    Stations stations(1000, kHeavy);
    DecodeFile gen(stations, false);
    const std::string text = gen.Lines(1000000);
    const QString all = folder + "/ALL.TXT";
    for (auto _ : st) {
        st.PauseTiming();
        // Clears the results of the last pass and ALL.TXT itself. appendTo only appends, so
        // without this the input would grow by a million lines each time.
        for (const QString& f : QDir(folder).entryList(QDir::Files))
            QFile::remove(folder + "/" + f);
        appendTo(all, text);
        st.ResumeTiming();
        // This time includes starting the cp process.
        if (cp)
            QProcess::execute("cp", {all, folder + "/copy.txt"});
        else
            benchmark::DoNotOptimize(SplitAllTxtByMonth(all, "2311").files);
    }
    st.SetBytesProcessed(st.iterations() * static_cast<std::int64_t>(text.size()));
}

} // namespace

int main(int argc, char** argv)
{
    World world;
    w = &world;
    const bench::RuntimeFolder runtime;
    // Has to be set before QApplication is built, which chooses its platform then. A value already
    // in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    const int full = bench::BenchQsoCount();
    auto refresh = [](const std::string& name, Refresh r) {
        benchmark::RegisterBenchmark(("Refresh/" + name).c_str(), BM_Refresh, r)
            ->UseManualTime()
            ->Iterations(150)
            ->Unit(benchmark::kMillisecond);
    };
    const char* filters[] = {"all", "cq", "portable", "audio_freq"};
    // The sizes are kept together, empty log first: alternating them would end and restart the
    // program, and rewrite the log, between cases.
    for (int band = 0; band < 3; ++band)
        refresh("log_empty/lines_1M/band" + std::to_string(band) + "/all", {0, 1000000, false, band, None});
    for (int band = 0; band < 3; ++band)
        for (int f = 0; f < 4; ++f)
            refresh("log_1M/lines_1M/band" + std::to_string(band) + "/" + filters[f],
                    {full, 1000000, false, band, Filter(f)});
    for (int band : {0, 2}) {
        refresh("log_1M/lines_1k/band" + std::to_string(band) + "/all", {full, 1000, false, band, None});
        refresh("log_1M/jtdx_1M/band" + std::to_string(band) + "/all", {full, 1000000, true, band, None});
    }
    benchmark::RegisterBenchmark("UdpBurst300", BM_UdpBurst)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("ReplyOnFullRing", BM_ReplyOnFullRing)
        ->UseManualTime()
        ->Iterations(20000)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Split1M", BM_Split)
        ->Arg(0)
        ->Arg(1)
        ->ArgName("cp")
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The program has to end while the application object still exists, and before its folder is
    // removed.
    endProgram();
    w->dir.reset();
    return 0;
}
