// BMP files exchanged with ImageMagick and Pillow: theirs read by us, ours
// read by them, pixel for pixel.
#include "ImageTestTools.h"

#include "image/BmpCodec.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace imagetest;

namespace {

// GoogleTest builds a new fixture object for each test, so every test works in its own temporary
// folder and QTemporaryDir removes it afterwards. File names therefore have to differ only within
// one test.
class BmpToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP in SetUp also keeps the test body from running, so the tests can start
        // convert and Python without asking again whether they are installed.
        if (!haveTools())
            GTEST_SKIP() << "ImageMagick convert or Pillow missing";
        ASSERT_TRUE(dir.isValid());
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    DibImage readOurs(const QString& file)
    {
        const std::vector<uint8_t> data = readFile(file);
        return ReadBmp(data.data(), data.size());
    }
    QTemporaryDir dir;
};

// One row gives the picture to make, the command that converts it and the header values expected
// afterwards.
struct ConvertCase {
    const char* name;
    // Kept within what the target bit depth can index (2 for 1 bit, 12 for 4 bits, 40 for 8 bits),
    // so that the palette loses nothing and the result can be compared with the source exactly.
    int colors; // of the source picture
    // Split at single spaces without a shell, so quoting does not work here and a double space
    // would pass an empty argument.
    const char* args; // ImageMagick options before the output
    const char* prefix; // output format
    // Compared with the header ReadBmp returns, not with the bytes of the file. That is why the
    // alpha row asks for TrueColorAlpha and still expects 24.
    int bitCount; // what the file holds
    uint32_t compression;
    uint32_t headerSize;
};

// The rows cross three header sizes with the bit depths. bmp3_rle8_few has only two colours but
// must still come back as 8 bits, because RLE8 data is made of 8-bit indexes.
const ConvertCase kConvertCases[] = {
    {"bmp3_24", 40, "-type TrueColor", "BMP3", 24, kBiRgb, 40},
    {"bmp3_8", 40, "-type Palette -compress None", "BMP3", 8, kBiRgb, 40},
    {"bmp3_4", 12, "-type Palette", "BMP3", 4, kBiRgb, 40},
    {"bmp3_1", 2, "-type Palette", "BMP3", 1, kBiRgb, 40},
    {"bmp3_rle8", 40, "-type Palette -compress RLE", "BMP3", 8, kBiRle8, 40},
    {"bmp3_rle8_few", 2, "-type Palette -compress RLE", "BMP3", 8, kBiRle8, 40},
    {"bmp2_8", 40, "-type Palette", "BMP2", 8, kBiRgb, 12},
    {"bmp2_4", 12, "-type Palette", "BMP2", 4, kBiRgb, 12},
    {"bmp2_1", 2, "-type Palette", "BMP2", 1, kBiRgb, 12},
    {"bmp2_24", 40, "-type TrueColor", "BMP2", 24, kBiRgb, 12},
    // What ImageMagick writes by default: the 124-byte header.
    {"bmp5_24", 40, "-type TrueColor", "BMP", 24, kBiRgb, 124},
    {"bmp5_8", 40, "-type Palette -compress None", "BMP", 8, kBiRgb, 124},
    {"bmp5_1", 2, "-type Palette", "BMP", 1, kBiRgb, 124},
    {"bmp5_32_alpha", 40, "-alpha set -channel A -evaluate set 50% +channel -type TrueColorAlpha", "BMP", 24, kBiRgb,
     124},
};

} // namespace

TEST_F(BmpToolsTest, ReadsImageMagickFiles)
{
    for (const ConvertCase& c : kConvertCases) {
        SCOPED_TRACE(c.name);
        // A width of 13 makes row padding matter at each depth: 39 bytes grow to 40 at 24 bits, 13
        // to 16 at 8 bits, 7 to 8 at 4 bits and 2 to 4 at 1 bit.
        const Pixels src = pattern(13, 7, c.colors);
        const QString in = path(QString(c.name) + ".ppm"), out = path(QString(c.name) + ".bmp");
        const QByteArray ppm = toPpm(src);
        ASSERT_TRUE(writeFile(in, {ppm.begin(), ppm.end()}));
        QStringList args{in};
        args += QString(c.args).split(' ');
        // The prefix before the colon, as in BMP3:out.bmp, selects the variant of the format; the
        // extension alone could not tell BMP2 from BMP3.
        args += QString(c.prefix) + ":" + out;
        bool ok = false;
        run("convert", args, &ok);
        ASSERT_TRUE(ok);
        const std::vector<uint8_t> file = readFile(out);
        // 14 bytes of file header plus the 4-byte size field of the next header, which makes the
        // access to file[14] valid.
        ASSERT_GE(file.size(), 18u);
        // The size field is little-endian and the expected sizes (12, 40, 124) are below 256, so
        // its lowest byte is enough.
        ASSERT_EQ(file[14], c.headerSize);
        const DibImage dib = ReadBmp(file.data(), file.size());
        EXPECT_EQ(dib.header.biBitCount, c.bitCount);
        EXPECT_EQ(dib.header.biCompression, c.compression);
        // Whichever header the file carries, the picture in memory has the 40-byte one.
        EXPECT_EQ(dib.header.biSize, 40u);
        const Pixels ours = pixelsOf(dib);
        // Comparing with both ImageMagick's reading and the source tells a reading error from a
        // picture that convert itself changed.
        EXPECT_EQ(ours, imageMagickPixels(out));
        EXPECT_EQ(ours, src);
    }
}

TEST_F(BmpToolsTest, ReadsPillowFiles)
{
    // Pillow writes 1, 8, 24 and (from RGBA) 32-bit files of the 40-byte
    // header; its own reading of them is the reference.
    const Pixels src = pattern(13, 7, 40);
    const QString in = path("src.ppm");
    const QByteArray ppm = toPpm(src);
    ASSERT_TRUE(writeFile(in, {ppm.begin(), ppm.end()}));
    // With python -c, sys.argv[0] is "-c" itself, so the input, the mode and the output arrive as
    // arguments 1 to 3.
    const char* script = "import sys\n"
                         "from PIL import Image\n"
                         "Image.open(sys.argv[1]).convert(sys.argv[2]).save(sys.argv[3], 'BMP')\n";
    const struct {
        const char* mode;
        int bitCount; // in the file
    } cases[] = {{"1", 1}, {"L", 8}, {"P", 8}, {"RGB", 24}, {"RGBA", 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const QString out = path(QString("pil_") + c.mode + ".bmp");
        bool ok = false;
        run(python(), {"-c", script, in, c.mode, out}, &ok);
        ASSERT_TRUE(ok);
        const std::vector<uint8_t> file = readFile(out);
        // The bit count occupies bytes 28 and 29, so 30 bytes are needed before it can be looked
        // at.
        ASSERT_GE(file.size(), 30u);
        ASSERT_EQ(file[14], 40);
        ASSERT_EQ(file[28], c.bitCount);
        const DibImage dib = readOurs(out);
        // A 32-bit file is held as 24 bits in memory; the other depths stay as they are.
        EXPECT_EQ(dib.header.biBitCount, c.bitCount == 32 ? 24 : c.bitCount);
        // The source is no reference here, since modes such as "1" and "L" give up its colours
        // before the file is saved.
        EXPECT_EQ(pixelsOf(dib), pillowPixels(out));
    }
}

// Files the tools cannot make in the accepted header forms are put
// together byte by byte; Pillow is the judge of their pixels.
TEST_F(BmpToolsTest, ReadsBitfieldsAndTopDownFilesAsPillowDoes)
{
    // The pixel data starts at 54 (14 + 40) plus masks and colour table: 66 for bf565 with its 12
    // mask bytes, 1078 for top8 with its 1024-byte table. A negative height marks rows stored from
    // the top down. Rows are padded to 4 bytes, so 13 pixels of 16 bits take 28 bytes instead of
    // 26. The fixed seed repeats the same pixels in each run.
    const char* script = R"PY(
import struct, sys, random
random.seed(7)
w, h = 13, 5
def bmp(name, bits, comp, height, rows, masks=b'', table=b''):
    off = 54 + len(masks) + len(table)
    data = b''.join(rows)
    hdr = struct.pack('<IiiHHIIiiII', 40, w, height, 1, bits, comp, len(data), 2835, 2835, len(table) // 4, 0)
    open(sys.argv[1] + '/' + name, 'wb').write(b'BM' + struct.pack('<IHHI', off + len(data), 0, 0, off) + hdr + masks + table + data)
def pad(b):
    return b + b'\0' * (-len(b) % 4)
def px16(): return pad(b''.join(struct.pack('<H', random.randrange(65536)) for _ in range(w)))
def px32(): return b''.join(struct.pack('<I', random.randrange(1 << 32)) for _ in range(w))
bmp('rgb555.bmp', 16, 0, h, [px16() for _ in range(h)])
bmp('bf565.bmp', 16, 3, h, [px16() for _ in range(h)], struct.pack('<III', 0xF800, 0x07E0, 0x001F))
bmp('bf32.bmp', 32, 3, h, [px32() for _ in range(h)], struct.pack('<III', 0xFF0000, 0x00FF00, 0x0000FF))
bmp('rgb32.bmp', 32, 0, h, [px32() for _ in range(h)])
bmp('top24.bmp', 24, 0, -h, [pad(bytes(random.randrange(256) for _ in range(3 * w))) for _ in range(h)])
table = b''.join(bytes([random.randrange(256) for _ in range(3)]) + b'\0' for _ in range(256))
bmp('top8.bmp', 8, 0, -h, [pad(bytes(random.randrange(256) for _ in range(w))) for _ in range(h)], table=table)
)PY";
    bool ok = false;
    run(python(), {"-c", script, dir.path()}, &ok);
    ASSERT_TRUE(ok);
    // Pillow widens 5 and 6-bit channels by bit copying, we by scaling.
    const struct {
        const char* file;
        // Largest difference allowed in one channel byte; it is 0 where the file already stores 8
        // bits a channel.
        int tolerance;
    } cases[] = {{"rgb555.bmp", 4}, {"bf565.bmp", 4}, {"bf32.bmp", 0},
                 {"rgb32.bmp", 0},  {"top24.bmp", 0}, {"top8.bmp", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const DibImage dib = readOurs(path(c.file));
        // Files with bit masks are unpacked on reading, so compression 3 does not survive in the
        // header.
        EXPECT_EQ(dib.header.biCompression, kBiRgb);
        const Pixels ours = pixelsOf(dib), theirs = pillowPixels(path(c.file));
        // The sizes must agree first, because the loop indexes both pixel arrays with the length
        // of ours.
        ASSERT_EQ(ours.width, theirs.width);
        ASSERT_EQ(ours.height, theirs.height);
        ASSERT_EQ(ours.rgb.size(), theirs.rgb.size());
        for (size_t i = 0; i < ours.rgb.size(); ++i)
            ASSERT_LE(std::abs(int(ours.rgb[i]) - int(theirs.rgb[i])), c.tolerance) << "byte " << i;
    }
}

TEST_F(BmpToolsTest, ToolsReadEveryFormatWeWrite)
{
    // A 24-bit source of a few colours, and its conversions.
    const int w = 61, h = 9;
    // Eleven colours fit even a 16-entry table, and a width of 61 leaves rows that need padding at
    // 24, 8 and 4 bits.
    const Pixels src = pattern(w, h, 11, 12);
    DibImage base = CreateDibImage(w, h, 0, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // storageRow turns a picture row, counted from the top, into its place in memory, so
            // this loop need not know the row order.
            uint8_t* p = base.bits.data() + size_t(base.storageRow(y)) * base.rowBytes() + 3 * x;
            const uint8_t* s = &src.rgb[size_t(y * w + x) * 3];
            // The pattern is in RGB order, DIB pixels are in BGR order.
            p[0] = s[2], p[1] = s[1], p[2] = s[0];
        }
    // The same picture stored from the top down. The sign of the height and the order of the rows
    // must change together, or the picture would stand on its head: storage row 0 now takes row 8
    // of the bottom-up copy.
    DibImage topDown = base;
    topDown.header.biHeight = -h;
    for (int r = 0; r < h; ++r)
        std::copy_n(base.bits.data() + size_t(h - 1 - r) * base.rowBytes(), base.rowBytes(),
                    topDown.bits.data() + size_t(r) * base.rowBytes());
    // Conversions from topDown check that row order is respected. BMP allows RLE data only from
    // the bottom up, so w8rle_from_top would show a picture that was turned over on the way.
    const struct {
        const char* name;
        DibImage dib;
    } cases[] = {
        {"w24", base},
        {"w24_top", topDown},
        {"w8", ConvertDibPixelFormat(base, pf8Bit, 0, {}, 0xFFFFFF)},
        {"w8_top", ConvertDibPixelFormat(topDown, pf8Bit, 0, {}, 0xFFFFFF)},
        {"w8rle", ConvertDibPixelFormat(base, pf8BitRLE, 0, {}, 0xFFFFFF)},
        {"w8rle_from_top", ConvertDibPixelFormat(topDown, pf8BitRLE, 0, {}, 0xFFFFFF)},
        {"w4", ConvertDibPixelFormat(base, pf4Bit, 0, {}, 0xFFFFFF)},
        {"w4rle", ConvertDibPixelFormat(base, pf4BitRLE, 0, {}, 0xFFFFFF)},
        {"w4rle_high", ConvertDibPixelFormat(base, pf4BitRLE, 1, {}, 0xFFFFFF)},
        {"w1", ConvertDibPixelFormat(base, pf1Bit, 0, {}, 0x07 << 16)},
        {"halftone", ConvertDibPixelFormat(base, pfHalftone, 0, {}, 0)},
        {"mono", ConvertDibPixelFormat(base, pfMonochrome, 0, {}, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(QString(c.name) + ".bmp");
        ASSERT_TRUE(writeFile(file, WriteBmp(c.dib)));
        // The reference is the converted picture, not the source, so formats that lose colours,
        // such as mono, can still be compared exactly.
        const Pixels ours = pixelsOf(c.dib);
        EXPECT_EQ(imageMagickPixels(file), ours);
        EXPECT_EQ(pillowPixels(file), ours);
        // And our reader takes our own file back unchanged.
        EXPECT_EQ(pixelsOf(readOurs(file)), ours);
    }
}
