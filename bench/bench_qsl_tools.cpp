// The QSL tools beside plain Qt doing the same work in the same run:
// listing 10,000 card files (QDirIterator with size, time and a sort), a
// 24-megapixel card shown by the image viewer (QImageReader::read), and the
// definition editor loading a 10,000-line definition and replacing 1,000
// words. Medians of several rounds; the ratio is ours over the peer's.
#include "qsl/QslEditor.h"
#include "qsl/QslImageList.h"
#include "qsl/QslImageViewer.h"
#include "bench/BenchRuntime.h"

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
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

void report(const char* what, double ours, double peer)
{
    std::printf("%-40s %9.1f ms  peer %9.1f ms  ratio %.2f\n", what, ours, peer, peer > 0 ? ours / peer : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    bench::RuntimeFolder runtime;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;

    // 10,000 files of 3 KB.
    const QString cards = dir.filePath(QStringLiteral("cards"));
    QDir().mkpath(cards);
    const QByteArray body(3072, 'x');
    for (int i = 0; i < 10000; ++i) {
        QFile f(cards + QStringLiteral("/JA%1_1.jpg").arg(i, 5, 10, QLatin1Char('0')));
        f.open(QIODevice::WriteOnly);
        f.write(body);
    }
    const double listOurs = medianMs(5, [&] {
        std::vector<QslImageEntry> e;
        ListQslImages(cards + QStringLiteral("/JA*_*.jpg"), false, e, [] {
            QCoreApplication::processEvents();
            return true;
        });
        SortQslImages(e, false);
    });
    const double listPeer = medianMs(5, [&] {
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
    report("list 10,000 card files", listOurs, listPeer);

    // A 24-megapixel card.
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
    QslImageViewer viewer(nullptr);
    const double showOurs = medianMs(3, [&] { viewer.ShowQslImages(big, {}, 1); });
    const double showPeer = medianMs(3, [&] {
        QImageReader reader(big);
        const QImage image = reader.read();
    });
    report("show a 24-megapixel card", showOurs, showPeer);

    // A 10,000-line definition, loaded and 1,000 words replaced.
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
    const double replace = medianMs(5, [&] {
        editor.LoadFile(def);
        editor.QslCard->moveCursor(QTextCursor::Start);
        editor.FindReplace(QStringLiteral("!cp"), QStringLiteral("!CP"), true, true, {});
    }) - load;
    std::printf("%-40s %9.1f ms  (bound 150 ms)\n", "load a 10,000-line definition", load);
    std::printf("%-40s %9.1f ms  (bound 150 ms)\n", "replace 1,000 words", replace);
    editor.QslCard->document()->setModified(false);
    return 0;
}
