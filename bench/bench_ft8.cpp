// The FT8 link: bursts of Decodes taken in on loopback, the Reply on a full
// ring, the rows of a decode file's tail, and the monthly split beside a
// plain copy of the same file.
#include "links/Unit23Link.h"
#include "links/Unit23Rules.h"
#include "links/Unit23Split.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>
#include <QUdpSocket>

#include <benchmark/benchmark.h>

using namespace nubrix;

namespace {

QByteArray decode(const QByteArray& id, int i)
{
    QByteArray b;
    QDataStream out(&b, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << quint32(0xadbccbda) << quint32(3) << quint32(2) << id << true << QTime(12, 0) << qint32(-(i % 24))
        << 0.2f << quint32(300 + i % 2500) << QByteArray("~") << (QByteArray("CQ K") + QByteArray::number(i) + " FN42")
        << false << false;
    return b;
}

// 300 Decodes from two clients on two ports, all taken in.
void BM_UdpBurst(benchmark::State& state)
{
    Ft8UdpLink link;
    if (!link.Open(0, "127.0.0.1")) {
        state.SkipWithError("no port");
        return;
    }
    QUdpSocket a, b;
    a.bind(QHostAddress::LocalHost, 0);
    b.bind(QHostAddress::LocalHost, 0);
    std::vector<QByteArray> da, db;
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
        for (int spins = 0; received < 300 && spins < 100000; ++spins)
            QCoreApplication::processEvents();
        lost += 300 - received;
    }
    state.counters["lost"] = static_cast<double>(lost);
    state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_UdpBurst)->Unit(benchmark::kMillisecond);

// The oldest entry of a full ring: the longest search a Reply makes.
void BM_ReplyOnFullRing(benchmark::State& state)
{
    DecodeRing ring;
    for (int i = 0; i < DecodeRing::kSize; ++i) {
        StoredDecode e;
        QByteArray d = decode("WSJT-X", i);
        e.bytes.assign(d.constData(), static_cast<std::size_t>(d.size()));
        e.parsed = *ParseWsjtx(e.bytes);
        e.client = WsjtxClient::Wsjtx;
        e.port = 2237;
        ring.Add(std::move(e));
    }
    for (auto _ : state) {
        int i = ring.FindStoredDecode(0, "CQ K0 FN42");
        benchmark::DoNotOptimize(BuildReply(ring.At(i).bytes, ring.At(i).parsed));
    }
}
BENCHMARK(BM_ReplyOnFullRing)->Unit(benchmark::kMicrosecond);

std::string decodeLines(int n, const char* month)
{
    std::string s;
    for (int i = 0; i < n; ++i) {
        char line[128];
        std::snprintf(line, sizeof line, "%s15_%06d     7.074 Rx FT8    -%02d  0.1 %4d CQ K%d FN42\r\n", month, i % 1000000,
                      i % 24, 300 + i % 2500, i);
        s += line;
    }
    return s;
}

// Rows of the tail a refresh reads (66,590 bytes), without the log.
void BM_TailRows(benchmark::State& state)
{
    std::string text = decodeLines(1000, "2312");
    text = text.substr(text.size() - std::min<std::size_t>(text.size(), 66590));
    for (auto _ : state) {
        AllTxtRowMaker maker(AllTxtLayout::SixDigit, {});
        std::vector<AllTxtRow> rows;
        std::size_t start = 0;
        while (start < text.size()) {
            auto nl = text.find('\n', start);
            maker.Take(std::string_view(text).substr(start, nl - start), rows);
            start = nl + 1;
        }
        benchmark::DoNotOptimize(rows.size());
    }
}
BENCHMARK(BM_TailRows)->Unit(benchmark::kMillisecond);

// The split of 200,000 lines of three months, and a copy of the same file.
void BM_Split(benchmark::State& state)
{
    const bool copyOnly = state.range(0) == 1;
    QTemporaryDir dir;
    const std::string text = decodeLines(60000, "2310") + decodeLines(70000, "2311") + decodeLines(70000, "2312");
    const QString all = dir.filePath("ALL.TXT");
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(all);
        QFile::remove(dir.filePath("copy.txt"));
        QFile f(all);
        f.open(QIODevice::WriteOnly);
        f.write(text.data(), static_cast<qint64>(text.size()));
        f.close();
        state.ResumeTiming();
        if (copyOnly)
            QFile::copy(all, dir.filePath("copy.txt"));
        else
            benchmark::DoNotOptimize(SplitAllTxtByMonth(all, "2312").files);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Split)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
