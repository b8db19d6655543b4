// The QSL tools beside plain Qt or the tools' own peers in the same run:
// listing 10,000 card files (QDirIterator with size, time and a sort), a
// 24-megapixel card shown by the image viewer (QImageReader::read), its peak
// memory (each in a child process), the definition editor loading a
// 10,000-line definition and replacing 1,000 words, the editor's preview
// card after card beside qslrender drawing the same cards, and CQ calls
// keyed on a pty beside paplay. Medians of several rounds; a ratio is ours
// over the peer's.
#include "qsl/QslEditor.h"
#include "qsl/QslImageList.h"
#include "qsl/QslImageViewer.h"
#include "qsl/QslLang.h"
#include "qsl/QslPrintWindow.h"
#include "engine/Nubrix50.h"
#include "bench/BenchLog.h"
#include "bench/BenchRuntime.h"
#include "bench/CqCallBench.h"
#include "bench/QslBenchCard.h"

#include <QAction>
#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace nubrix;

namespace {

double medianMs(int rounds, const std::function<void()>& work)
{
    std::vector<double> ms;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// Ours and the peer's medians, their rounds taken in turn so that a change
// in the machine's load falls on both.
std::pair<double, double> medianPair(int rounds, const std::function<void()>& ours, const std::function<void()>& peer)
{
    std::vector<double> a, b;
    for (int i = 0; i < rounds; ++i) {
        a.push_back(medianMs(1, ours));
        b.push_back(medianMs(1, peer));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return {a[a.size() / 2], b[b.size() / 2]};
}

void report(const char* what, double ours, double peer, double goal)
{
    const double ratio = peer > 0 ? ours / peer : 0.0;
    std::printf("%-40s %9.1f ms  peer %9.1f ms  ratio %.2f (goal %.2f: %s)\n", what, ours, peer, ratio, goal,
                peer <= 0           ? "no figure"
                    : ratio <= goal ? "met"
                                    : "MISSED");
}

void reportBound(const char* what, double ms, double bound)
{
    std::printf("%-40s %9.1f ms  (bound %.0f ms: %s)\n", what, ms, bound, ms <= bound ? "met" : "MISSED");
}

// The child's peak resident size, KiB: its own, not the parent's it was
// started from.
long selfPeakKib()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The child's side of a peak-memory figure: one picture shown by the
// viewer, or read by QImageReader, or nothing (the start alone); prints
// its peak.
int peakChild(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QByteArray what = argv[2];
    const QString path = QString::fromLocal8Bit(argv[3]);
    bool ok = true;
    if (what == "viewer") {
        QslImageViewer viewer(nullptr);
        ok = viewer.ShowQslImages(path, {}, 1) == 1;
        ok = ok && !viewer.Picture().isNull() && !viewer.grab().isNull();
    } else if (what == "reader") {
        QImageReader reader(path);
        ok = !reader.read().isNull();
    }
    std::printf("%ld\n", selfPeakKib());
    return ok ? 0 : 1;
}

// The peak resident size of this program run as a child doing what, KiB.
long peakKib(const char* what, const QString& path)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--peak-child"), QString::fromLatin1(what), path});
    if (!child.waitForFinished(60000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        return -1;
    return child.readAllStandardOutput().trimmed().toLong();
}

void listing(const QTemporaryDir& dir)
{
    // 10,000 files of 3 KB.
    const QString cards = dir.filePath(QStringLiteral("cards"));
    QDir().mkpath(cards);
    const QByteArray body(3072, 'x');
    for (int i = 0; i < 10000; ++i) {
        QFile f(cards + QStringLiteral("/JA%1_1.jpg").arg(i, 5, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
        f.write(body);
    }
    const auto [ours, peer] = medianPair(
        7,
        [&] {
            std::vector<QslImageEntry> e;
            ListQslImages(cards + QStringLiteral("/JA*_*.jpg"), false, e, [] {
                QCoreApplication::processEvents();
                return true;
            });
            SortQslImages(e, false);
        },
        [&] {
            struct Row {
                QString path;
                qint64 size;
                QDateTime time;
            };
            std::vector<Row> rows;
            QDirIterator it(cards, {QStringLiteral("JA*_*.jpg")}, QDir::Files);
            while (it.hasNext()) {
                it.next();
                rows.push_back({it.filePath(), it.fileInfo().size(), it.fileInfo().lastModified()});
            }
            std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.time > b.time; });
        });
    report("list 10,000 card files", ours, peer, 1.5);
    reportBound("  the listing alone", ours, 250);
}

void bigCard(const QTemporaryDir& dir)
{
    const QString big = dir.filePath(QStringLiteral("JA9BIG_1.jpg"));
    {
        QImage image(6000, 4000, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                row[x] = qRgb(x & 255, y & 255, (x ^ y) & 255);
        }
        image.save(big, "JPEG", 90);
    }
    {
        // Shown: listed, decoded and painted as the window's picture.
        QslImageViewer viewer(nullptr);
        const auto [ours, peer] = medianPair(
            7,
            [&] {
                viewer.ShowQslImages(big, {}, 1);
                const QPixmap shown = viewer.grab();
            },
            [&] {
                QImageReader reader(big);
                const QImage image = reader.read();
            });
        report("show a 24-megapixel card", ours, peer, 1.2);
    }
    const long base = peakKib("start", big), ours = peakKib("viewer", big), peer = peakKib("reader", big);
    const double ratio = peer > 0 ? double(ours) / double(peer) : 0.0;
    std::printf("%-40s %9.1f MiB peer %9.1f MiB ratio %.2f (goal 1.25: %s); above the start %.1f against %.1f "
                "MiB\n",
                "peak RSS showing it", ours / 1024.0, peer / 1024.0, ratio,
                ours > 0 && peer > 0 && ratio <= 1.25 ? "met" : "MISSED", (ours - base) / 1024.0,
                (peer - base) / 1024.0);
}

void editorText(const QTemporaryDir& dir)
{
    const QString def = dir.filePath(QStringLiteral("big.qsl"));
    {
        QString text;
        for (int i = 0; i < 10000; ++i)
            text += (i % 10 == 0 ? QStringLiteral("#Print 100, %1, \"!cp\"\n") : QStringLiteral("#LineX 10, %1, 500\n"))
                        .arg(i);
        QString error;
        SaveDefinitionFile(def, text, &error);
    }
    QslEditor editor(nullptr, nullptr);
    const double load = medianMs(5, [&] { editor.LoadFile(def); });
    std::vector<double> rounds;
    for (int i = 0; i < 5; ++i) {
        editor.LoadFile(def);
        editor.QslCard->moveCursor(QTextCursor::Start);
        QElapsedTimer t;
        t.start();
        const int n = editor.FindReplace(QStringLiteral("!cp"), QStringLiteral("!CP"), true, true, {});
        rounds.push_back(double(t.nsecsElapsed()) / 1e6);
        if (n != 1000)
            std::printf("replace: %d words replaced, not 1000\n", n);
    }
    std::sort(rounds.begin(), rounds.end());
    const double replace = rounds[rounds.size() / 2];
    reportBound("load a 10,000-line definition", load, 150);
    reportBound("replace 1,000 words", replace, 150);
    editor.QslCard->document()->setModified(false);
}

// The editor's preview of the benchmarks' typical card, record after record
// (KN3), beside qslrender drawing the same cards at the same DPI in a
// process of its own: its 201 cards less its 1 card is 200 cards without
// its start.
void preview(const QTemporaryDir& dir)
{
    const QString folder = dir.filePath(QStringLiteral("preview"));
    QDir().mkpath(folder);
    // The same log twice: the editor holds its own open.
    const QString logPath = folder + QStringLiteral("/B.MST"), ownLog = folder + QStringLiteral("/A.MST");
    if (!bench::WriteBenchLog(logPath.toStdString(), 201) || !bench::WriteBenchLog(ownLog.toStdString(), 201)) {
        std::printf("preview: the log cannot be written\n");
        return;
    }
    bench::WriteTypicalCard(folder);
    const QString def = folder + QStringLiteral("/card.qsl");
    const QString qrDir = QStringLiteral(NUBRIX_BUILD_DIR "/qrcode");
    const int dpi = 96;

    auto render = [&](int to) {
        return medianMs(1, [&] {
            QProcess p;
            p.start(QStringLiteral(QSLRENDER),
                    {QStringLiteral("--log"), logPath, QStringLiteral("--def"), def, QStringLiteral("--dpi"),
                     QString::number(dpi), QStringLiteral("--qr-dir"), qrDir, QStringLiteral("--to"),
                     QString::number(to)});
            p.waitForFinished(120000);
            if (p.exitCode() != 0)
                std::printf("qslrender failed: %s\n", p.readAllStandardError().constData());
        });
    };

    auto log = std::make_unique<LogBlock>();
    std::memset(log.get(), 0, sizeof(LogBlock));
    if (NubrixOpen(nullptr, log.get(), QFile::encodeName(ownLog).constData(), 33) != 0) {
        std::printf("preview: the log cannot be opened\n");
        return;
    }
    SetScreenDpi(dpi);
    std::vector<double> ours, peer;
    {
        QslPrintWindow form;
        form.Quiet = true;
        QslState& st = form.State_;
        st.Log = log.get();
        st.DefPath = def;
        st.EditorPath = def;
        st.ProgramDir = folder;
        LoadDefinitionLines(def, st.DefLines);
        form.BindQrCode({qrDir});
        QslEditor editor(&form, nullptr);
        editor.show(); // loads the definition
        QAction* next = editor.findChild<QAction*>(QStringLiteral("KN3"));
        if (!next || !editor.Edt8Click()) {
            std::printf("preview: the editor shows no card\n");
        } else {
            // Rounds in turn, so that a change in the machine's load falls
            // on both.
            for (int round = 0; round < 11; ++round) {
                peer.push_back((render(201) - render(1)) / 200);
                ours.push_back(medianMs(1,
                                        [&] {
                                            for (int i = 0; i < 200; ++i) {
                                                next->trigger();
                                                QCoreApplication::processEvents();
                                            }
                                        }) /
                               200);
            }
            if (!editor.InPreview())
                std::printf("preview: the editor left the preview\n");
        }
        editor.QslCard->document()->setModified(false);
        editor.hide();
    }
    std::sort(ours.begin(), ours.end());
    std::sort(peer.begin(), peer.end());
    NubrixClose(log.get(), 0);
    if (!ours.empty())
        report("a card in the editor's preview (KN3)", ours[ours.size() / 2], peer[peer.size() / 2], 1.2);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && std::strcmp(argv[1], "--peak-child") == 0)
        return peakChild(argc, argv);
    bench::RuntimeFolder runtime;
    QApplication app(argc, argv);
    // Names on the command line run those parts only.
    const QStringList parts = app.arguments().mid(1);
    auto wanted = [&parts](const char* name) { return parts.isEmpty() || parts.contains(QLatin1String(name)); };
    QTemporaryDir dir;
    if (wanted("list"))
        listing(dir);
    if (wanted("show"))
        bigCard(dir);
    if (wanted("editor"))
        editorText(dir);
    if (wanted("preview"))
        preview(dir);
    return !wanted("cq") || bench::RunCqCalls(50) ? 0 : 1;
}
