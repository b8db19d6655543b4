// Three reference cards drawn as the preview (96 dpi, a fixed font) and
// compared with the pictures in tests/data/qsl, which remake.sh makes anew
// on purpose.
#include "engine/EngineFixture.h"

#include "qsl/QslLang.h"
#include "qsl/QslPrintWindow.h"

#include <QDir>
#include <QFile>
#include <QImage>

using namespace nubrix;

namespace {

const QString kRefDir = QStringLiteral(NUBRIX_TEST_DATA "/qsl");

// A 40 x 20 picture of four colour stripes.
void writeStripes(const QString& path)
{
    QImage img(40, 20, QImage::Format_RGB32);
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 160, 0), qRgb(0, 0, 255), qRgb(255, 200, 0)};
    // Ten columns to a stripe: x from 0 to 39 divided by 10 gives the index 0 to 3.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            img.setPixel(x, y, colours[x / 10]);
    img.save(path, "BMP");
}

// Share of pixels whose colour differs by more than a font's smoothing.
double differingShare(const QImage& a, const QImage& b)
{
    // A wrong size counts as entirely different, and the loop below can then read both pictures at
    // the same coordinates.
    if (a.size() != b.size())
        return 1.0;
    long long off = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // One channel off by more than 48 is enough: 100 against 148 still passes, 100 against
            // 149 counts.
            if (std::abs(qRed(p) - qRed(q)) > 48 || std::abs(qGreen(p) - qGreen(q)) > 48 ||
                std::abs(qBlue(p) - qBlue(q)) > 48)
                ++off;
        }
    return double(off) / (double(a.width()) * a.height());
}

class QslReferenceTest : public enginetest::EngineTest { };

} // namespace

TEST_F(QslReferenceTest, CardsMatchTheirPictures)
{
    ASSERT_EQ(append("JA1ABC/3", "26/04/07", "09:05J", "1001", "7.026", ""), 0);
    // The cards are drawn from the current record, so the QSO just appended is read back first.
    ASSERT_EQ(ZVK_read(block.get(), 1, 3), 0);
    SetScreenDpi(96);
    writeStripes(QString::fromStdString(dir + "/stripes.bmp"));
    // Names a directory for new pictures. When it is set the drawings are saved there and nothing
    // is compared.
    const QByteArray remake = qgetenv("NUBRIX_REMAKE_QSL_REFERENCES");
    for (const char* name : {"text", "lines", "picture"}) {
        SCOPED_TRACE(name);
        // A new window for each card keeps fonts and positions of one definition out of the next.
        QslPrintWindow form;
        form.Quiet = true;
        form.State_.Log = block.get();
        form.State_.OwnCallsign = "JR1XYZ";
        form.State_.QrBmpPath = QString::fromStdString(dir + "/qr/QR$Code.bmp");
        form.BindQrCode({QStringLiteral(NUBRIX_BUILD_DIR "/qrcode")});
        // The definition is copied beside the pictures it names.
        const QString def = QString::fromStdString(dir + "/") + name + ".qsl";
        // QFile::copy() doesn't overwrite an existing file, so an old copy has to go first.
        QFile::remove(def);
        ASSERT_TRUE(QFile::copy(kRefDir + "/" + name + ".qsl", def));
        form.State_.DefPath = def;
        ASSERT_TRUE(LoadDefinitionLines(def, form.State_.DefLines));
        ASSERT_TRUE(form.RunQslDefinition(false, false)) << (form.Messages.empty() ? "" : form.Messages[0]);
        const QImage drawn = form.Image0.Image().convertToFormat(QImage::Format_RGB32);
        const QString ref = kRefDir + "/" + name + ".png";
        if (!remake.isEmpty()) {
            ASSERT_TRUE(drawn.save(QDir(QString::fromLocal8Bit(remake)).filePath(QString(name) + ".png")));
            continue;
        }
        const QImage want = QImage(ref).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(want.isNull()) << ref.toStdString();
        EXPECT_EQ(drawn.size(), want.size());
        // Fewer than one pixel in 200 may differ; a 400 x 600 picture allows just under 1,200.
        EXPECT_LT(differingShare(drawn, want), 0.005);
    }
    SetScreenDpi(0);
}
