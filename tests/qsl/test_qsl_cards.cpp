// Whole cards: pictures from files ImageMagick wrote, the QR library's
// binding, text layouts in the preview, and the qslrender tool over a real
// log into a postcard PDF, PNGs and ADIF.
#include "engine/EngineFixture.h"

#include "QslTestTools.h"

#include "platform/TextCodec.h"
#include "qsl/QslLang.h"
#include "qsl/QslPicture.h"
#include "qsl/QslPrintWindow.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace nubrix;
using namespace qsltest;

namespace {

// Fixture for drawing one card in memory: the base class opens an engine log, SetUp puts a QSO
// into it and hands the log to a print window, and each test gives run() a definition and then
// looks at the pixels of form->Image0 or at form->Messages.
class QslCardTest : public enginetest::EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // At 96 dpi a tenth of a millimetre is 96/254 of a pixel. at() converts with the same 96,
        // so changing one of them alone would make the tests sample the wrong points.
        SetScreenDpi(96);
        form = std::make_unique<QslPrintWindow>();
        // The tests read a card's errors from form->Messages, so the window has to run without
        // anybody answering a box.
        form->Quiet = true;
        form->State_.Log = block.get();
        form->State_.DefPath = q(dir + "/card.qsl");
        form->State_.ProgramDir = q(dir);
        ASSERT_EQ(append("JA1ABC", "26/04/07", "09:05J", "1001", "7.026", ""), 0);
        // A definition is drawn for the QSO held in the block, so record 1 is read back after the
        // append before any card runs.
        ASSERT_EQ(ZVK_read(block.get(), 1, 3), 0);
    }
    void TearDown() override
    {
        // The form holds a plain pointer to the block that the base class owns, so it has to go
        // before the base class tears the log down.
        form.reset();
        SetScreenDpi(0);
        EngineTest::TearDown();
    }
    static QString q(const std::string& s) { return QString::fromStdString(s); }
    // A picture written by ImageMagick; false when it is not there.
    bool magick(const QStringList& args)
    {
        bool ok = false;
        tool("convert", args, &ok);
        return ok;
    }
    // Replaces the whole definition before running it, so each call draws a card of its own and
    // nothing of an earlier definition stays in DefLines. A false result means that the card
    // failed.
    bool run(const char* def)
    {
        form->State_.DefLines = linesOf(def);
        return form->RunQslDefinition(false, false);
    }
    // Colour at a point given in tenths of a millimetre from the card's top left corner: (200,
    // 200) is 20 mm in and 20 mm down, about pixel (75, 75). The point has to lie inside the
    // image.
    QColor at(const QImage& img, int x01, int y01)
    {
        return QColor(img.pixel(TenthMmToDev(96, false, x01), TenthMmToDev(96, false, y01)));
    }
    std::unique_ptr<QslPrintWindow> form;
};

// Compares channel by channel, since JPEG coding and the conversion from CMYK or grey shift pure
// colours a little. With a tolerance of 40, a red of 230,20,10 still passes as 255,0,0, while blue
// does not.
bool near(const QColor& a, const QColor& b, int tol = 40)
{
    return std::abs(a.red() - b.red()) <= tol && std::abs(a.green() - b.green()) <= tol &&
        std::abs(a.blue() - b.blue()) <= tol;
}

} // namespace

TEST_F(QslCardTest, PicturesKeepAspectAndReadEveryCommonJpeg)
{
    if (!have("convert"))
        GTEST_SKIP() << "ImageMagick missing";
    // 200 x 100: left half red, right half blue.
    const QString bmp = q(dir + "/logo.bmp");
    ASSERT_TRUE(magick({"-size", "100x100", "xc:red", "-size", "100x100", "xc:blue", "+append", bmp}));
    // A height of 0 is worked out from the width: 50 mm across for a 200 x 100 picture gives 25 mm
    // down. The picture then covers x 100 to 600 and y 100 to 350, with the colours meeting at x
    // 350.
    ASSERT_TRUE(run("#Bmp 100,100,500,0,\"logo.bmp\""));
    QImage img = form->Image0.Image();
    EXPECT_TRUE(near(at(img, 200, 200), Qt::red));
    EXPECT_TRUE(near(at(img, 500, 200), Qt::blue));
    EXPECT_TRUE(near(at(img, 500, 370), Qt::white)); // 50 mm wide is 25 mm high
    EXPECT_TRUE(near(at(img, 500, 330), Qt::blue));

    const struct {
        const char* name;
        QStringList args;
        QColor left;
    } jpegs[] = {
        {"rgb.jpg", {"-size", "100x100", "xc:red", "-size", "100x100", "xc:blue", "+append"}, Qt::red},
        {"grey.jpg",
         {"-size", "100x100", "xc:black", "-size", "100x100", "xc:white", "+append", "-colorspace", "Gray"},
         Qt::black},
        {"cmyk.jpg",
         {"-size", "100x100", "xc:red", "-size", "100x100", "xc:blue", "+append", "-colorspace", "CMYK"},
         Qt::red},
        {"progressive.jpg",
         {"-size", "100x100", "xc:red", "-size", "100x100", "xc:blue", "+append", "-interlace", "Plane"},
         Qt::red},
    };
    for (const auto& j : jpegs) {
        SCOPED_TRACE(j.name);
        ASSERT_TRUE(magick(QStringList(j.args) << q(dir + "/" + j.name)));
        // Here the width is the 0 and comes from the height: 250 high makes a 2:1 picture 500
        // wide, so the point (200, 200) lies in its left half for each of the files.
        const std::string def = std::string("#Jpg 100,100,0,250,\"") + j.name + "\"";
        ASSERT_TRUE(run(def.c_str()));
        img = form->Image0.Image();
        EXPECT_TRUE(near(at(img, 200, 200), j.left)) << at(img, 200, 200).name().toStdString();
    }
    // A broken JPEG is the card's error naming the file, not an empty picture.
    QFile broken(q(dir + "/broken.jpg"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // The first four bytes are a JPEG's start marker and the beginning of its first segment, so
    // the file looks like a JPEG and only fails once it is decoded. The space after E0 also ends
    // the hex escape.
    broken.write("\xFF\xD8\xFF\xE0 not a jpeg at all");
    broken.close();
    // Emptied first, so that the count of one below belongs to this run alone.
    form->Messages.clear();
    EXPECT_FALSE(run("#Jpg 100,100,0,250,\"broken.jpg\""));
    ASSERT_EQ(form->Messages.size(), 1u);
    EXPECT_NE(form->Messages[0].find("broken.jpg"), std::string::npos);
    // A JPEG cut short after its header fails the card too.
    {
        // Plasma at quality 95 compresses badly, so most of the file is picture data and a cut at
        // half its size falls well inside that data.
        ASSERT_TRUE(magick({"-size", "200x200", "plasma:", "-quality", "95", q(dir + "/whole.jpg")}));
        QFile whole(q(dir + "/whole.jpg"));
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        QFile cut(q(dir + "/cut.jpg"));
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        cut.write(bytes.left(bytes.size() / 2));
        cut.close();
        form->Messages.clear();
        // The uncut file runs first and must pass, which shows that the picture itself is good.
        // The single message found after both runs is then the cut file's.
        EXPECT_TRUE(run("#Jpg 100,100,0,250,\"whole.jpg\""));
        EXPECT_FALSE(run("#Jpg 100,100,0,250,\"cut.jpg\""));
        ASSERT_EQ(form->Messages.size(), 1u);
        EXPECT_NE(form->Messages[0].find("cut.jpg"), std::string::npos);
    }
    // Backslashes are separators; a name from a subfolder.
    QDir().mkpath(q(dir + "/pics"));
    QFile::copy(bmp, q(dir + "/pics/logo.bmp"));
    EXPECT_TRUE(run("#Bmp 100,100,500,0,\"pics\\logo.bmp\""));
}

// A JPEG can be decoded straight to a fraction of its size. The decoder has to choose the smallest
// fraction that still covers the size asked for, and the cache should decode again only when its
// image is too small.
TEST(QslPictureTest, DctScalingDecodesSmallAndOnce)
{
    if (!have("convert"))
        GTEST_SKIP() << "ImageMagick missing";
    QTemporaryDir dir;
    const QString jpg = dir.filePath("photo.jpg");
    bool ok = false;
    tool("convert", {"-size", "1600x1200", "gradient:red-blue", jpg}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(JpegFileSize(jpg), QSize(1600, 1200));
    // An eighth of 1600 x 1200 is 200 x 150, which just covers 190 x 140. For 500 x 300 a quarter
    // would be 400 x 300, too narrow, so the half is taken. Without a size the picture comes out
    // whole.
    EXPECT_EQ(DecodeJpegFile(jpg, 190, 140).size(), QSize(200, 150)); // 1/8
    EXPECT_EQ(DecodeJpegFile(jpg, 500, 300).size(), QSize(800, 600)); // 1/2
    EXPECT_EQ(DecodeJpegFile(jpg).size(), QSize(1600, 1200));
    QslPictureCache cache;
    const QImage& a = cache.Get(jpg, true, 190, 140);
    // Copies of a QImage share their cacheKey until one is changed, so an equal key means the same
    // decoded pixels. The key is copied now because a later Get may replace the image that the
    // reference stands for.
    const qint64 key = a.cacheKey();
    EXPECT_EQ(cache.Get(jpg, true, 150, 100).cacheKey(), key); // drawn again from the same image
    // 700 x 500 needs more pixels than the 200 x 150 held, and enlarging that image would blur the
    // print.
    EXPECT_NE(cache.Get(jpg, true, 700, 500).cacheKey(), key); // larger: decoded again
}

// Whole pictures come out as Qt's own reader gives them, pixel for pixel
// and opaque, whatever the file's colours and coding.
TEST(QslPictureTest, DecodesAsQtsReaderDoes)
{
    if (!have("convert"))
        GTEST_SKIP() << "ImageMagick missing";
    QTemporaryDir dir;
    const struct {
        const char* name;
        QStringList args;
    } cases[] = {
        {"rgb.jpg", {"-size", "203x61", "plasma:", "-quality", "90"}},
        {"grey.jpg", {"-size", "203x61", "plasma:", "-colorspace", "Gray"}},
        {"progressive.jpg", {"-size", "203x61", "plasma:", "-interlace", "Plane"}},
        {"444.jpg", {"-size", "203x61", "plasma:", "-sampling-factor", "1x1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        bool ok = false;
        tool("convert", QStringList(c.args) << path, &ok);
        ASSERT_TRUE(ok);
        const QImage ours = DecodeJpegFile(path);
        // Qt may read a grey file into an 8-bit format, so its picture is converted before the
        // pixels are compared as 32-bit values.
        const QImage qt = QImage(path).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(ours.format(), QImage::Format_RGB32);
        // Fatal, because the loop below reads our image at the coordinates of Qt's.
        ASSERT_EQ(ours.size(), qt.size());
        // Differing pixels are counted, so a bad decode gives one number instead of thousands of
        // failures.
        int differ = 0;
        for (int y = 0; y < qt.height(); ++y)
            for (int x = 0; x < qt.width(); ++x)
                differ += ours.pixel(x, y) != qt.pixel(x, y);
        EXPECT_EQ(differ, 0);
    }
}

TEST_F(QslCardTest, TextLayouts)
{
    form->State_.Draw.FontName = "DejaVu Sans";
    // #PrintA: a box narrower than one character still advances line by line.
    ASSERT_TRUE(run("#PrintA 990,100,0,\"WWWW\""));
    // #PrintA: a line before "<BR>" wraps at the right edge like the last one.
    {
        ASSERT_TRUE(run("#FontSize=20\n#PrintA 100,100,0,\"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW<BR>WW\""));
        const QImage page = form->Image0.Image();
        const int right = TenthMmToDev(96, false, 1000);
        // A band is a run of neighbouring pixel rows with ink, in other words one line of text. It
        // is counted on the step from a blank row to an inked one. Pixels more than 2 to the right
        // of the 100 mm edge count as overrun, which leaves room for smoothed glyph edges.
        int bands = 0, beyond = 0;
        bool inBand = false;
        for (int y = 0; y < page.height(); ++y) {
            bool dark = false;
            for (int x = 0; x < page.width(); ++x)
                if (qGray(page.pixel(x, y)) < 100) {
                    dark = true;
                    beyond += x > right + 2;
                }
            bands += dark && !inBand;
            inBand = dark;
        }
        EXPECT_GE(bands, 3); // the long line in two or more, then "WW"
        EXPECT_EQ(beyond, 0);
    }
    // #PrintC / #PrintK with an empty text draw nothing and do not fail.
    ASSERT_TRUE(run("#PrintC 0,100,1000,\"\"\n#PrintK 0,200,1000,\"!$$A\""));
    // #PrintK spreads: the last character lies near the box's end.
    ASSERT_TRUE(run("#FontSize=20\n#PrintK 100,100,800,\"IIII\""));
    QImage img = form->Image0.Image();
    // Gives the columns that have ink between two rows, from left to right and each of them once,
    // so front() and back() are the left and right ends of the text. It reads img by reference and
    // so sees whatever card was stored there last.
    auto darkColumns = [&](int y0, int y1) {
        std::vector<int> xs;
        for (int x = 0; x < img.width(); ++x)
            for (int y = y0; y < y1; ++y)
                if (qGray(img.pixel(x, y)) < 100) {
                    xs.push_back(x);
                    break;
                }
        return xs;
    };
    const auto cols = darkColumns(TenthMmToDev(96, false, 100), TenthMmToDev(96, false, 180));
    ASSERT_FALSE(cols.empty());
    EXPECT_NEAR(cols.front(), TenthMmToDev(96, false, 100), 4);
    // Four characters share the 80 mm, 20 mm each, so the last one starts at 3/4 of the box: about
    // 38 + 226 pixels. The bar of an "I" is narrow, hence the small correction and the tolerance
    // of 8.
    EXPECT_NEAR(cols.back(), TenthMmToDev(96, false, 100) + 3 * TenthMmToDev(96, false, 800) / 4 - 3, 8);
    // #PrintL 90 turns counter-clockwise: the text runs upwards from its point.
    ASSERT_TRUE(run("#FontSize=20\n#PrintL 500,1000,90,\"LLLLLLLL\""));
    img = form->Image0.Image();
    // Both start at the opposite end, so the first inked pixel sets them. With no ink at all, top
    // stays at the image height and the last check fails. The strip from 480 to 620 holds the
    // turned text, whose height now runs across the page.
    int top = img.height(), bottom = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = TenthMmToDev(96, false, 480); x < TenthMmToDev(96, false, 620); ++x)
            if (qGray(img.pixel(x, y)) < 100) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_LE(bottom, TenthMmToDev(96, false, 1000) + 2);
    EXPECT_LT(top, TenthMmToDev(96, false, 1000) - 100);
}

// Binding has three outcomes: a usable library, one that is found but too old, and none. An old
// library still reports its version, yet gives no function to call. Each binding is released
// before b is used again, or its library handle would be lost.
TEST_F(QslCardTest, QrLibraryBinding)
{
    QrBinding b = BindQrLibrary({QStringLiteral(NUBRIX_BUILD_DIR "/qrcode")});
    EXPECT_NE(b.Func, nullptr);
    EXPECT_GE(b.Version, 104);
    EXPECT_TRUE(b.Error.empty());
    ReleaseQrLibrary(b);
    b = BindQrLibrary({QStringLiteral(QSL_QR_OLD_DIR)});
    EXPECT_EQ(b.Func, nullptr);
    EXPECT_EQ(b.Version, 103);
    EXPECT_EQ(b.Error, toCp932(QString::fromUtf8("ZvkQRCode.dll が古いです！")));
    ReleaseQrLibrary(b);
    b = BindQrLibrary({q(dir + "/none")});
    if (!b.Library) { // unless the loader's path holds one
        EXPECT_EQ(b.Error, toCp932(QString::fromUtf8("ZvkQRCode.dll が見つかりません！")));
    }
    ReleaseQrLibrary(b);
}

// Without a #FontName the card's text in the PDF reads back as printed.
TEST_F(QslCardTest, DefaultFontTextReadsBackFromThePdf)
{
    if (!have("pdftotext"))
        GTEST_SKIP() << "poppler-utils missing";
    // A second QSO makes it a print of two cards, so the default font is tried on more than the
    // first page.
    ASSERT_EQ(append("W1AW", "26/04/08", "12:00U", "", "14.025", ""), 0);
    QFile def(q(dir + "/plain.qsl"));
    ASSERT_TRUE(def.open(QIODevice::WriteOnly));
    def.write(toCp932Bytes(QString::fromUtf8("#Print 100,100,\"!cp 0123456789\"\r\n#Print 100,300,\"東京都 ＪＡ１\"\r\n")));
    def.close();
    // Closed before the tool starts, because the tool opens the same log.
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    const QString pdf = q(dir + "/plain.pdf");
    // Starts at -1, so that a tool which could not be run is not taken for one that ended with 0.
    int code = -1;
    const QByteArray out = tool(QSLRENDER, {"--log", q(dataPath), "--def", q(dir + "/plain.qsl"), "--pdf", pdf},
                                nullptr, &code);
    ASSERT_EQ(code, 0) << out.toStdString();
    bool ok = false;
    // pdftotext breaks lines and pads columns as it likes; simplified() turns each run of white
    // space into one blank before the search.
    const QString text = QString::fromUtf8(tool("pdftotext", {pdf, "-"}, &ok)).simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("JA1ABC 0123456789"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("W1AW 0123456789"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("東京都 ＪＡ１"))) << text.toStdString();
}

TEST_F(QslCardTest, RendererPrintsAPostcardPdfPngsAndAdif)
{
    if (!have("pdftotext") || !have("pdftoppm") || !have("zbarimg") || !have("convert"))
        GTEST_SKIP() << "poppler-utils, zbar-tools or ImageMagick missing";
    ASSERT_EQ(append("W1AW", "26/04/08", "12:00U", "", "14.025", "Rig#2"), 0);
    ASSERT_TRUE(magick({"-size", "160x120", "xc:lime", q(dir + "/photo.jpg")}));
    QFile rigFile(q(dir + "/RIGANT.DAT"));
    ASSERT_TRUE(rigFile.open(QIODevice::WriteOnly));
    // Only No1 has a Freq. W1AW on 14 MHz matches no band here and can get its rig only through
    // the number in its remarks.
    rigFile.write("[Count]\r\nMax=10\r\n[No1]\r\nFreq=7\r\nRig=IC-7300\r\n[No2]\r\nRig=FT-991A\r\n");
    rigFile.close();
    QFile def(q(dir + "/card.qsl"));
    ASSERT_TRUE(def.open(QIODevice::WriteOnly));
    // The photo is 30 mm wide with its height left at 0, so 160 x 120 pixels become 22.5 mm and
    // cover y 100 to 325. The pen of 10 draws the frame 1 mm thick.
    def.write(toCp932Bytes(QString::fromUtf8("QSL card\r\n#FontName=\"DejaVu Sans\"\r\n#FontSize=14\r\n"
                                             "#Print 100,100,\"!cp\"\r\n#Print 100,200,\"Rig: !RG\"\r\n"
                                             "#LineS 10,0,0\r\n#LineR 50,50,950,1430\r\n"
                                             "#Jpg 600,100,300,0,\"photo.jpg\"\r\n"
                                             "#QRCode 100,800,400,0,\"!Ca\"\r\n")));
    def.close();
    // The tool opens the log itself; the engine lets one writer in.
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    const QString pdf = q(dir + "/cards.pdf");
    int code = -1;
    const QByteArray out =
        tool(QSLRENDER,
             {"--log", q(dataPath), "--def", q(dir + "/card.qsl"), "--pdf", pdf, "--rigant", q(dir + "/RIGANT.DAT"),
              "--own-call", "JR1XYZ", "--qr-dir", QStringLiteral(NUBRIX_BUILD_DIR "/qrcode"), "--offset-x", "10"},
             nullptr, &code);
    ASSERT_EQ(code, 0) << out.toStdString();
    EXPECT_EQ(out, "card 1: ok\ncard 2: ok\n");
    bool ok = false;
    const QString text = QString::fromUtf8(tool("pdftotext", {"-layout", pdf, "-"}, &ok));
    EXPECT_TRUE(text.contains("JA1ABC"));
    EXPECT_TRUE(text.contains("Rig: IC-7300")); // 7 MHz row by band
    EXPECT_TRUE(text.contains("Rig: FT-991A")); // "Rig#2" in the remarks
    EXPECT_TRUE(QString::fromUtf8(tool("pdfinfo", {pdf})).contains(QRegularExpression("Pages:\\s+2")));
    tool("pdftoppm", {"-r", "150", "-png", pdf, q(dir + "/page")}, &ok);
    ASSERT_TRUE(ok);
    // pdftoppm pads page numbers to the width of the last one; with two pages the name is page-1,
    // with ten it would be page-01.
    const QImage page(q(dir + "/page-1.png"));
    ASSERT_FALSE(page.isNull());
    EXPECT_NEAR(page.width(), 591, 2); // 100 mm at 150 dpi
    // Converts tenths of a millimetre to pixels at the 150 dpi given to pdftoppm: 760 * 150 / 254
    // is pixel 448.
    auto px = [&](int x01, int y01) { return QColor(page.pixel(x01 * 150 / 254, y01 * 150 / 254)); };
    EXPECT_TRUE(near(px(760, 200), Qt::green)) << px(760, 200).name().toStdString(); // photo at 61..91 mm
    EXPECT_TRUE(near(px(940, 200), Qt::white));
    EXPECT_TRUE(near(px(60, 700), Qt::black, 60)); // the frame's left side at 6 mm, 1 mm wide
    EXPECT_TRUE(near(px(90, 700), Qt::white));
    const QString codes = QString::fromUtf8(tool("zbarimg", {"-q", "--raw", q(dir + "/page-2.png")}, &ok));
    // The QSO was logged at 12:00 UTC and the code carries Japanese time, nine hours later, hence
    // 2100 on the same day.
    EXPECT_EQ(codes.trimmed(), QStringLiteral("!!JR1XYZ_260408_2100_14.025_CW_W1AW"));

    // The QR code goes into the PDF with its exact pixels; only the photo is JPEG.
    const QStringList images = QString::fromUtf8(tool("pdfimages", {"-list", pdf}, &ok)).split('\n').mid(2);
    int lossless = 0;
    for (const QString& row : images) {
        const QStringList col = row.simplified().split(' ');
        if (col.size() < 9)
            continue;
        if (col[8] == QStringLiteral("jpeg"))
            EXPECT_EQ(col[3], QStringLiteral("160")) << row.toStdString(); // the photo's width
        else
            ++lossless;
    }
    EXPECT_GE(lossless, 1) << images.join('\n').toStdString();

    // Preview PNGs at a fixed dpi.
    tool(QSLRENDER,
         {"--log", q(dataPath), "--def", q(dir + "/card.qsl"), "--png", q(dir + "/png"), "--dpi", "96", "--qr-dir",
          QStringLiteral(NUBRIX_BUILD_DIR "/qrcode"), "--own-call", "JR1XYZ"},
         &ok);
    EXPECT_TRUE(ok);
    const QImage png(q(dir + "/png/card-1.png"));
    ASSERT_FALSE(png.isNull());
    EXPECT_EQ(png.width(), TenthMmToDev(96, false, 1000) + 20);
    EXPECT_TRUE(near(QColor(png.pixel(TenthMmToDev(96, false, 750), TenthMmToDev(96, false, 200))), Qt::green));

    // ADIF mode writes a file instead of drawing.
    QFile adifDef(q(dir + "/adif.qsl"));
    ASSERT_TRUE(adifDef.open(QIODevice::WriteOnly));
    // Each !Af becomes the length of the value after its tag: 6 for JA1ABC, 4 for W1AW, 3 for 40m.
    // The expected records have no RIG field at all, in a run without --rigant.
    adifDef.write("#Adif\r\n#Print 0,0,\"<CALL:!Af>!cp <BAND:!Af>!Bt <MODE:!Af>!MD <RIG:!Af>!RG <EOR>\"\r\n");
    adifDef.close();
    tool(QSLRENDER, {"--log", q(dataPath), "--def", q(dir + "/adif.qsl"), "--program-dir", q(dir)}, &ok);
    EXPECT_TRUE(ok);
    QFile adi(q(dir + "/AdifOut.adi"));
    ASSERT_TRUE(adi.open(QIODevice::ReadOnly));
    const QByteArray a = adi.readAll();
    EXPECT_TRUE(
        a.contains("<EOH>\r\n<CALL:6>JA1ABC<BAND:3>40m<MODE:2>CW<EOR>\r\n<CALL:4>W1AW<BAND:3>20m<MODE:2>CW<EOR>\r\n"))
        << a.toStdString();

    // A failing card: the status says so and no PDF is left.
    QFile bad(q(dir + "/bad.qsl"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The first line is good and the second unknown, so the card fails after something was already
    // drawn. Even then no PDF may stay behind.
    bad.write("#Print 100,100,\"!cp\"\r\n#Frobnicate\r\n");
    bad.close();
    const QString badPdf = q(dir + "/bad.pdf");
    const QByteArray badOut =
        tool(QSLRENDER, {"--log", q(dataPath), "--def", q(dir + "/bad.qsl"), "--pdf", badPdf}, nullptr, &code);
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(badOut.startsWith("card 1: failed\n")) << badOut.toStdString();
    EXPECT_FALSE(QFile::exists(badPdf));
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), nullptr, 0), 0);
}
