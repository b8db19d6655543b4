// QSL cards: a typical card (30 texts, 10 lines, a 1600x1200 photo drawn
// 50 mm wide, a BMP logo, the QSO's QR code by the real library) printed
// into a 600-dpi PDF through QPrinter and drawn as the 96-dpi preview.
// The peer is the same card with the photo decoded again for every card;
// spool bytes per card after the first are reported as a counter.
#include <benchmark/benchmark.h>

#include "engine/Nubrix50.h"
#include "platform/TextCodec.h"
#include "core/PrintPage.h"
#include "qsl/QslPrintWindow.h"
#include "bench/BenchRuntime.h"

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

using namespace nubrix;

namespace {

// Each benchmark builds its own Fixture outside the timed loop: a one-QSO log, two picture files
// and a card definition in a temporary folder, with a print window tied to them. The loops then
// call RunQslDefinition on that window card after card, either as pages of one PDF between
// BeginDoc and EndDoc, or as the preview. State_.Pictures lasts from card to card, and emptying it
// before each card is what makes the peer run.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<LogBlock> log = std::make_unique<LogBlock>();
    std::unique_ptr<QslPrintWindow> form;

    Fixture()
    {
        QsoTableLayout layout{};
        const int w[8] = {3, 3, 7, 4, 12, 28, 54, 54};
        for (int k = 0; k < 8; ++k)
            layout.Field[k].Width = w[k];
        dbf_create(QFile::encodeName(dir.filePath("B.qdb")).constData(), &layout);
        std::memset(log.get(), 0, sizeof(LogBlock));
        NubrixOpen(nullptr, log.get(), QFile::encodeName(dir.filePath("B.MST")).constData(), 33);
        std::memset(&log->Qso, 0, sizeof log->Qso);
        std::strcpy(log->Qso.Call, "JA1ABC");
        std::strcpy(log->Qso.Date, "26/04/07");
        std::strcpy(log->Qso.Time, "09:05J");
        std::strcpy(log->Qso.Code, "1001");
        std::strcpy(log->Qso.QSL, "J  ");
        log->PointFields();
        const char* vars[] = {"599", "579", "7.026", "CW", "Taro", "Tokyo", "TNX QSO", ""};
        for (int k = 0; k < 8; ++k)
            std::strcpy(log->Qso.Var(k), vars[k]);
        int answer = 0;
        // The table was just created empty, so this QSO becomes record 1, which the next call
        // reads back for the card.
        ZVK_append(log.get(), 16, &answer);
        ZVK_read(log.get(), 1, 3);

        QImage photo(1600, 1200, QImage::Format_RGB32);
        QPainter p(&photo);
        QLinearGradient g(0, 0, 1600, 1200);
        g.setColorAt(0, Qt::darkBlue);
        g.setColorAt(1, Qt::yellow);
        p.fillRect(photo.rect(), g);
        p.end();
        photo.save(dir.filePath("photo.jpg"), "JPEG", 85);
        QImage logo(200, 80, QImage::Format_RGB32);
        logo.fill(Qt::red);
        logo.save(dir.filePath("logo.bmp"), "BMP");

        std::string def = "#FontName=\"DejaVu Sans\"\n#FontSize=9\n";
        // Three columns and ten rows: i = 29 lands at x 50 + 2 * 300 = 650, y 100 + 9 * 60 = 640,
        // above the first rule at 700.
        for (int i = 0; i < 30; ++i)
            def += "#Print " + std::to_string(50 + (i % 3) * 300) + "," + std::to_string(100 + (i / 3) * 60) +
                ",\"!cp !DT !TH:!TM !FR !MD\"\n";
        for (int i = 0; i < 10; ++i)
            def += "#LineX 50," + std::to_string(700 + i * 50) + ",900\n";
        // The photo's 500 stands for 50 mm, so units are tenths of a millimetre: about 1181 dots
        // at 600 dpi, but only 189 in the 96-dpi preview.
        def += "#Jpg 450,750,500,0,\"photo.jpg\"\n#Bmp 50,1300,300,0,\"logo.bmp\"\n#QRCode 50,750,350,0,\"JR1XYZ\"\n";
        form = std::make_unique<QslPrintWindow>();
        form->Quiet = true;
        QslState& st = form->State_;
        st.Log = log.get();
        st.DefPath = dir.filePath("card.qsl");
        st.ProgramDir = dir.path();
        st.QrBmpPath = dir.filePath("qr/QR$Code.bmp");
        // The text ends in a newline and split keeps empty parts, so the 45 lines written above
        // are followed by one empty entry.
        for (const QString& l : QString::fromStdString(def).split('\n'))
            st.DefLines.push_back(toCp932(l));
        form->BindQrCode({QStringLiteral(NUBRIX_BUILD_DIR "/qrcode")});
        // All printer settings are made here because QPrinter refuses a new resolution once a
        // document has begun.
        QPrinter& pr = form->Printer;
        pr.setOutputFormat(QPrinter::PdfFormat);
        pr.setOutputFileName(dir.filePath("cards.pdf"));
        pr.setResolution(600);
        pr.setFullPage(true);
        pr.setPageSize(QPageSize(QPageSize::Postcard));
        st.QslC2 = true;
    }
    ~Fixture()
    {
        // The form holds a raw pointer to the log, so it goes before the log is closed; members
        // would otherwise be destroyed only after this body.
        form.reset();
        NubrixClose(log.get(), 0);
    }
};

void printCards(benchmark::State& state, bool shared)
{
    Fixture f;
    PrinterPage& page = f.form->PrinterPage();
    page.BeginDoc();
    bool first = true;
    qint64 afterFirst = 0;
    int cards = 0;
    for (auto _ : state) {
        if (!shared)
            f.form->State_.Pictures.Clear();
        // BeginDoc has already opened the first page, so only later cards ask for a new one.
        if (!first)
            page.NewPage();
        if (!f.form->RunQslDefinition(true, false))
            state.SkipWithError("card failed");
        if (first) {
            // The first page's bytes, as far as the engine has written them.
            afterFirst = QFileInfo(f.form->Printer.outputFileName()).size();
            first = false;
        }
        ++cards;
    }
    page.EndDoc();
    // Measured after EndDoc so that the pages and closing data still held back are in the file.
    const qint64 total = QFileInfo(f.form->Printer.outputFileName()).size();
    // Neither real nor manual time is chosen at registration, so this rate is over CPU time.
    state.counters["cards/s"] = benchmark::Counter(double(cards), benchmark::Counter::kIsRate);
    // The first card's bytes are taken off, so 200 cards are averaged over 199; a single card
    // would divide by zero.
    if (cards > 1)
        state.counters["spool_bytes_per_card"] = double(total - afterFirst) / (cards - 1);
}

void BM_PrintSharedPhoto(benchmark::State& state) { printCards(state, true); }
void BM_PrintPhotoDecodedEachCard(benchmark::State& state) { printCards(state, false); }

void preview(benchmark::State& state, bool shared)
{
    SetScreenDpi(96);
    Fixture f;
    int cards = 0;
    for (auto _ : state) {
        if (!shared)
            f.form->State_.Pictures.Clear();
        // With false as the first argument the card is drawn as the preview, so no document is
        // begun.
        if (!f.form->RunQslDefinition(false, false))
            state.SkipWithError("card failed");
        ++cards;
    }
    state.counters["cards/s"] = benchmark::Counter(double(cards), benchmark::Counter::kIsRate);
}

void BM_PreviewSharedPhoto(benchmark::State& state) { preview(state, true); }
void BM_PreviewPhotoDecodedEachCard(benchmark::State& state) { preview(state, false); }

// A fixed count spares the library's trial runs with growing counts, so each printing benchmark
// fills a single document.
BENCHMARK(BM_PrintSharedPhoto)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_PrintPhotoDecodedEachCard)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_PreviewSharedPhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PreviewPhotoDecodedEachCard)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform when QApplication is constructed, so the default has to be set before
    // that.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const nubrix::bench::RuntimeFolder runtime;
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
