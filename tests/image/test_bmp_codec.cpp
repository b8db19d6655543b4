// The BMP codecs on their own: RLE coding, reading broken files, the
// conversion table, palette reduction and error diffusion.
#include "ImageTestTools.h"

#include "image/BmpCodec.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

using namespace imagetest;

using imagetest::expectThrow;

namespace {

// An image of bitCount whose index (or 0xRRGGBB for 24 bits) at picture
// position (x, y) is f(x, y).
DibImage makeImage(int w, int h, int bitCount, const std::function<uint32_t(int, int)>& f)
{
    // Paletted images get a full table of 2 to the power bitCount entries; 24-bit images get none.
    // The fill below only ORs bits into 1-bit and 4-bit rows, so it needs the bits to start at
    // zero.
    DibImage d = CreateDibImage(w, h, bitCount == 24 ? 0 : 1 << bitCount, bitCount);
    // Green is 255 - i, so no two entries share a colour. Tests that compare pixels therefore also
    // notice a wrong index, not just a wrong colour.
    for (int i = 0; i < (bitCount == 24 ? 0 : 1 << bitCount); ++i)
        d.colors[size_t(i)] = {uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * 11 + 3), 0};
    const int ah = std::abs(h);
    for (int y = 0; y < ah; ++y) {
        // f is asked in picture order, top row first and x rising, whatever the sign of h;
        // storageRow turns the picture row into the place where that row is stored. Generators
        // that keep state between calls, such as runs and the random lambdas, depend on this
        // order.
        uint8_t* row = d.bits.data() + size_t(d.storageRow(y)) * d.rowBytes();
        for (int x = 0; x < w; ++x) {
            const uint32_t v = f(x, y);
            switch (bitCount) {
            // The leftmost pixel sits in the highest bit: x = 2 is shifted by 5 and gives 0x20.
            case 1: row[x >> 3] |= uint8_t((v & 1) << (7 - (x & 7))); break;
            // Even x takes the high nibble and odd x the low one, so pixels 1 and 2 side by side
            // make the byte 0x12.
            case 4: row[x >> 1] |= uint8_t((v & 15) << ((x & 1) ? 0 : 4)); break;
            case 8: row[x] = uint8_t(v); break;
            // The value is 0xRRGGBB and the bytes are stored blue, green, red, so 0x336699 is
            // written as 99 66 33.
            default: row[3 * x] = uint8_t(v), row[3 * x + 1] = uint8_t(v >> 8), row[3 * x + 2] = uint8_t(v >> 16);
            }
        }
    }
    return d;
}

// Values in runs of random length, so that RLE has something to gain.
std::function<uint32_t(int, int)> runs(uint32_t seed, uint32_t modulo)
{
    // std::function copies its callable, and copies of this lambda share one table through the
    // pointer while each has its own rng.
    auto table = std::make_shared<std::vector<uint32_t>>();
    std::mt19937 rng(seed);
    return [table, rng, modulo](int x, int y) mutable {
        const size_t key = size_t(y) * 100000 + size_t(x);
        (void)key;
        // A new row of values is drawn whenever x is 0, and y plays no part in it. The result thus
        // depends on the order of the calls: rows have to be read from x = 0 on, one after the
        // other, as makeImage does. Reading the same row twice would give two different rows.
        if (table->empty() || x == 0) {
            table->clear();
            uint32_t v = rng() % modulo;
            // The table holds at least 4000 values, which bounds the width of a picture made from
            // it, as the lookup by x has no check of its own.
            for (int n = 0; n < 4000;) {
                // About one run in four is a single pixel and the others are 3 to 42 long, so an
                // encoder meets both literals and runs.
                const int len = rng() % 4 == 0 ? 1 : int(rng() % 40 + 3);
                for (int k = 0; k < len; ++k, ++n)
                    table->push_back(v);
                v = rng() % modulo;
            }
        }
        return (*table)[size_t(x)];
    };
}

// Takes ints so that the tests can write byte values without casts; each is cut to eight bits.
std::vector<uint8_t> rle(std::initializer_list<int> bytes) { return {bytes.begin(), bytes.end()}; }

DibImage rleImage(int w, int h, int bitCount, std::vector<uint8_t> data)
{
    // Wraps a hand-written RLE stream in a header without looking at the stream, so that broken
    // data reaches the decoders unchanged.
    DibImage d = CreateDibImage(w, h, 1 << bitCount, bitCount);
    d.header.biCompression = bitCount == 8 ? kBiRle8 : kBiRle4;
    // The size has to be taken before the move below empties data. From then on bits holds the
    // coded stream, and its length no longer follows from width and height.
    d.header.biSizeImage = uint32_t(data.size());
    d.bits = std::move(data);
    return d;
}

} // namespace

// ---------------------------------------------------------------------------
// RLE

TEST(RleTest, EncodesRunsAndLiteralsAsLaidDown)
{
    // 256 equal bytes: a run of 255 and a run of 1.
    const DibImage equal = makeImage(256, 1, 8, [](int, int) { return 9u; });
    // A count is one byte, so 255 is the longest run. The row ends with 0 0, and the bitmap still
    // gets its own 0 1 after the last row's mark.
    EXPECT_EQ(Convert8BitRGBTo8BitRLE(equal).bits, rle({255, 9, 1, 9, 0, 0, 0, 1}));

    // 1 2 2: the 2 leaves the literal and runs.
    const uint8_t head[] = {1, 2, 2};
    const DibImage r122 = makeImage(40, 1, 8, [&](int x, int) { return x < 3 ? head[x] : 3u; });
    // The single 1 is written as a run of one, because after a zero byte the counts 0, 1 and 2
    // mean end of line, end of bitmap and move. Then 37 pixels of value 3 fill the width of 40.
    EXPECT_EQ(Convert8BitRGBTo8BitRLE(r122).bits, rle({1, 1, 2, 2, 37, 3, 0, 0, 0, 1}));

    // A literal of three or more, odd count padded.
    const uint8_t lit[] = {5, 6, 7};
    const DibImage l3 = makeImage(40, 1, 8, [&](int x, int) { return x < 3 ? lit[x] : 0u; });
    const DibImage e3 = Convert8BitRGBTo8BitRLE(l3);
    // 0 3 opens a literal of three, and the zero after 5 6 7 pads it to an even number of bytes.
    // The next zero is the value of the run of 37, not a mark.
    EXPECT_EQ(e3.bits, rle({0, 3, 5, 6, 7, 0, 37, 0, 0, 0, 0, 1}));
    EXPECT_EQ(e3.header.biCompression, kBiRle8);
    EXPECT_EQ(e3.header.biSizeImage, e3.bits.size());

    // RLE4, odd width: the machine runs over bytes, and the last byte's
    // count is cut to the one pixel left in the row.
    const DibImage n33 = makeImage(33, 1, 4, [](int, int) { return 0xAu; });
    // 33 pixels are 16 full bytes and one half-used byte. The full bytes give a run of 32 pixels;
    // the last byte, 0xA0, counts for one pixel, since its low nibble lies outside the row.
    EXPECT_EQ(Convert4BitRGBTo4BitRLE(n33).bits, rle({32, 0xAA, 1, 0xA0, 0, 0, 0, 1}));
    const DibImage n35 = makeImage(35, 1, 4, [](int x, int) { return x < 32 ? 0xAu : 0xBu; });
    // The two bytes after the run would be four pixels, but only three are left of 35, so the
    // literal says 3. Its two data bytes are already even and need no padding.
    EXPECT_EQ(Convert4BitRGBTo4BitRLE(n35).bits, rle({32, 0xAA, 0, 3, 0xBB, 0xB0, 0, 0, 0, 1}));
    // A literal of bytes counts pixels and pads to a word.
    const DibImage n4 = makeImage(40, 1, 4, [](int x, int) { return x < 6 ? uint32_t(x + 1) : 0u; });
    // Three literal bytes hold six pixels and take one padding byte; the other 17 bytes of the row
    // are the run of 34 pixels.
    EXPECT_EQ(Convert4BitRGBTo4BitRLE(n4).bits, rle({0, 6, 0x12, 0x34, 0x56, 0, 34, 0x00, 0, 0, 0, 1}));
}

TEST(RleTest, NoiseThatWouldGrowFailsToCompress)
{
    // The lambdas share this generator by reference, so the second picture carries on where the
    // first stopped. Changing the size of noise8 changes noise4 too.
    std::mt19937 rng(1);
    const DibImage noise8 = makeImage(64, 16, 8, [&](int, int) { return uint32_t(rng()); });
    // Sixty-four bytes with no repeats need a two-byte literal head and a two-byte end mark, 68
    // bytes in place of 64, so coding such a picture makes it larger and the encoder gives up with
    // an exception.
    expectThrow<DibCompressionFailed>([&] { Convert8BitRGBTo8BitRLE(noise8); },
                                      "Convert8BitRGBTo8BitRLE: Compression Failed");
    const DibImage noise4 = makeImage(64, 16, 4, [&](int, int) { return uint32_t(rng()); });
    expectThrow<DibCompressionFailed>([&] { Convert4BitRGBTo4BitRLE(noise4); },
                                      "Convert4BitRGBTo4BitRLE: Compression Failed");
}

TEST(RleTest, RoundTripsThroughOurCodecs)
{
    // The widths cover a single pixel, odd counts that leave half a byte in 4 bits, rows with
    // padding, and 301, which is more than one run or literal can count.
    const int widths[] = {1, 2, 3, 7, 64, 301};
    for (int bits : {4, 8})
        for (int w : widths)
            for (int h : {1, 6, -6}) {
                SCOPED_TRACE(testing::Message() << bits << " bits " << w << "x" << h);
                // The seed depends on width and height, so 6 and -6 rows are different pictures
                // and not one picture stored two ways.
                const DibImage src = makeImage(w, h, bits, runs(uint32_t(w * 7 + h), bits == 4 ? 16 : 256));
                DibImage enc;
                try {
                    enc = bits == 8 ? Convert8BitRGBTo8BitRLE(src) : Convert4BitRGBTo4BitRLE(src);
                } catch (const DibCompressionFailed&) {
                    // Giving up is accepted up to 64 bits a row, as for 7 pixels of 8 bits, which
                    // make 56. From width 64 on, at either depth, a failure to compress fails the
                    // test.
                    EXPECT_LE(w * bits, 64) << "only tiny rows may not gain";
                    continue;
                }
                // RLE bitmaps are stored bottom-up, so a source of height -6 has to come out with
                // its rows turned over and a positive height.
                EXPECT_GT(enc.header.biHeight, 0);
                const DibImage dec = bits == 8 ? Convert8BitRLETo8BitRGB(enc) : Convert4BitRLETo4BitRGB(enc);
                EXPECT_EQ(dec.header.biCompression, kBiRgb);
                // The comparison goes through picture rows, which makes a top-down source and its
                // bottom-up decoded copy equal when they show the same picture. Comparing bits
                // directly would fail for -6.
                EXPECT_EQ(pixelsOf(dec), pixelsOf(src));
            }
}

TEST(RleTest, DecodesMovesLiteralsAndEarlyEnd)
{
    // 8 bits, 6x3: run, move (2,1), literal of 3, end of bitmap; the rest stays 0.
    const DibImage d8 = Convert8BitRLETo8BitRGB(rleImage(6, 3, 8, rle({2, 7, 0, 2, 2, 1, 0, 3, 4, 5, 6, 0, 0, 1})));
    // Six pixels take eight bytes a row. The run ends at x = 2, and the move by (2, 1) leads to x
    // = 4 in the second stored row, byte 12. The literal fills bytes 12 to 14, its last one in the
    // row's padding, which the expected bytes include.
    const std::vector<uint8_t> want8 = {7, 7, 0, 0, 0,      0, 0, 0, /**/ 0, 0, 0, 0,
                                        4, 5, 6, 0, /**/ 0, 0, 0, 0, 0,      0, 0, 0};
    EXPECT_EQ(d8.bits, want8);
    // 4 bits, 5x2: run of 3 alternating nibbles, literal of 3 nibbles, EOL, run.
    const DibImage d4 =
        Convert4BitRLETo4BitRGB(rleImage(6, 2, 4, rle({3, 0x12, 0, 3, 0xAB, 0xC0, 0, 0, 2, 0xFF, 0, 1})));
    // Row 0: 1 2 1 A B C, row 1: F F.
    const std::vector<uint8_t> want4 = {0x12, 0x1A, 0xBC, 0, 0xFF, 0, 0, 0};
    // The run leaves off at x = 3, so the literal begins in a low nibble: byte 1 is 0x1A, with 1
    // from the run and A from the literal. The third byte is 0xBC, and a fourth pads the row.
    EXPECT_EQ(d4.bits, want4);
    // A source that stops without its end mark ends the bitmap.
    EXPECT_NO_THROW(Convert8BitRLETo8BitRGB(rleImage(4, 2, 8, rle({4, 1, 0}))));
}

TEST(RleTest, BadDataRaisesWithoutLeavingTheImage)
{
    // The number at the end of a message tells which step refused: 1 to 4 are end of line, move,
    // literal and run at 8 bits, and 5 to 8 the same at 4 bits. One end of line after the last row
    // is legal, since the encoders write it before the end mark; a second one, or pixels after the
    // first, is not.
    const struct {
        const char* name;
        int w, h, bits;
        std::vector<uint8_t> data;
        const char* message;
    } cases[] = {
        {"eol past rows", 4, 1, 8, rle({0, 0, 0, 0}), "Convert8BitRLETo8BitRGB: Bad RLE Data 1"},
        {"move past width", 4, 2, 8, rle({0, 2, 5, 0}), "Convert8BitRLETo8BitRGB: Bad RLE Data 2"},
        {"move past height", 4, 2, 8, rle({0, 2, 0, 3}), "Convert8BitRLETo8BitRGB: Bad RLE Data 2"},
        {"move cut short", 4, 2, 8, rle({0, 2, 1}), "Convert8BitRLETo8BitRGB: Bad RLE Data 2"},
        {"literal past row", 4, 1, 8, rle({0, 5, 1, 2, 3, 4, 5, 0}), "Convert8BitRLETo8BitRGB: Bad RLE Data 3"},
        {"literal past source", 8, 1, 8, rle({0, 6, 1, 2}), "Convert8BitRLETo8BitRGB: Bad RLE Data 3"},
        {"literal below image", 4, 1, 8, rle({0, 0, 0, 3, 1, 2, 3, 0}), "Convert8BitRLETo8BitRGB: Bad RLE Data 3"},
        {"run past row", 4, 1, 8, rle({3, 1, 2, 1}), "Convert8BitRLETo8BitRGB: Bad RLE Data 4"},
        {"run of 255", 4, 1, 8, rle({255, 1}), "Convert8BitRLETo8BitRGB: Bad RLE Data 4"},
        {"run below image", 4, 1, 8, rle({0, 0, 1, 1}), "Convert8BitRLETo8BitRGB: Bad RLE Data 4"},
        {"4: eol past rows", 8, 1, 4, rle({0, 0, 0, 0}), "Convert4BitRLETo4BitRGB: Bad RLE Data 5"},
        {"4: move past width", 8, 1, 4, rle({0, 2, 9, 0}), "Convert4BitRLETo4BitRGB: Bad RLE Data 6"},
        {"4: literal past row", 8, 1, 4, rle({0, 9, 1, 2, 3, 4, 5, 0}), "Convert4BitRLETo4BitRGB: Bad RLE Data 7"},
        {"4: literal past source", 8, 1, 4, rle({0, 8, 1, 2}), "Convert4BitRLETo4BitRGB: Bad RLE Data 7"},
        {"4: run past row", 8, 1, 4, rle({9, 1}), "Convert4BitRLETo4BitRGB: Bad RLE Data 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const DibImage src = rleImage(c.w, c.h, c.bits, c.data);
        // Both decoders return an image that is dropped here; what counts is the type and the
        // whole text of the exception.
        expectThrow<DibInvalid>([&] { c.bits == 8 ? Convert8BitRLETo8BitRGB(src) : Convert4BitRLETo4BitRGB(src); },
                                c.message);
    }
}

// ---------------------------------------------------------------------------
// Reading broken and unusual files

namespace {

// A BMP file of a 40-byte header; fields can be changed afterwards.
struct BmpBuilder {
    // The defaults make a valid file of 78 bytes: 54 of headers and two rows of 12. Tests change
    // the few fields they are about and leave the rest.
    int w = 4, h = 2, bits = 24;
    // colors goes into the header as it is, and 0 stands for a full table at 8 bits or less. The
    // masks are written only when compression is kBiBitfields.
    uint32_t compression = kBiRgb, colors = 0, masks[3] = {0, 0, 0};
    // Bytes put between the colour table and the pixels; bfOffBits grows with them.
    int64_t extraGap = 0;
    // Left empty, it is replaced by filler of the exact size the header asks for. Anything else is
    // written as given, even when it is too short, which is how truncated pictures and RLE streams
    // are made.
    std::vector<uint8_t> pixels;

    std::vector<uint8_t> build() const
    {
        std::vector<uint8_t> o;
        // BMP fields are little-endian, and the shifts write them so on any host.
        auto w32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                o.push_back(uint8_t(v >> (8 * i)));
        };
        auto w16 = [&](uint32_t v) {
            for (int i = 0; i < 2; ++i)
                o.push_back(uint8_t(v >> (8 * i)));
        };
        // The bytes between header and pixels: four for each colour and twelve for the three
        // masks. An 8-bit file with colors at 0 gets 1024, a 24-bit one none.
        const uint32_t table =
            (bits <= 8 ? (colors ? colors : 1u << bits) : colors) * 4 + (compression == kBiBitfields ? 12 : 0);
        std::vector<uint8_t> px = pixels;
        if (px.empty())
            px.assign(size_t(DibRowBytes(w, bits) * std::abs(h)), 0x5A);
        // 54 is the 14-byte file header and the 40-byte info header.
        const uint32_t off = uint32_t(54 + table + extraGap);
        o.push_back('B');
        o.push_back('M');
        w32(uint32_t(off + px.size()));
        w32(0);
        w32(off);
        w32(40);
        w32(uint32_t(w));
        // A negative height passes through the cast in two's complement, which is how a top-down
        // file stores it.
        w32(uint32_t(h));
        w16(1);
        w16(uint32_t(bits));
        w32(compression);
        w32(0);
        // Both resolutions stay 0; the test of accepted variants relies on this to see the reader
        // fill in 3780.
        w32(0);
        w32(0);
        w32(colors);
        w32(0);
        if (compression == kBiBitfields)
            for (uint32_t m : masks)
                w32(m);
        // The masks are already written, so their 12 bytes are taken off the count again. The
        // entries are simply rising bytes.
        for (uint32_t i = 0; i < table - (compression == kBiBitfields ? 12 : 0); ++i)
            o.push_back(uint8_t(i));
        // The gap has a value of its own, so pixels read from the wrong offset show up in a
        // comparison.
        o.insert(o.end(), size_t(extraGap), 0xEE);
        o.insert(o.end(), px.begin(), px.end());
        return o;
    }
};

void put32(std::vector<uint8_t>& f, size_t at, uint32_t v)
{
    // Overwrites four bytes in place, low byte first; at + 4 must not go past the end of f.
    for (int i = 0; i < 4; ++i)
        f[at + size_t(i)] = uint8_t(v >> (8 * i));
}

} // namespace

TEST(BmpReadTest, BrokenFilesRaiseTheImageException)
{
    const std::vector<uint8_t> good = BmpBuilder{}.build();
    // Each call damages one field of a fresh copy of good. The offsets count from the start of the
    // file: 2 is bfSize, 10 bfOffBits, 14 the header size, 18 the width, 22 the height and 46 the
    // colours used.
    auto with = [&](size_t at, uint32_t v) {
        std::vector<uint8_t> f = good;
        put32(f, at, v);
        return f;
    };
    // For two-byte fields such as the bit count at 28; with would overwrite the start of the
    // compression field behind it as well.
    auto with16 = [&](size_t at, uint16_t v) {
        std::vector<uint8_t> f = good;
        f[at] = uint8_t(v), f[at + 1] = uint8_t(v >> 8);
        return f;
    };
    BmpBuilder zeroMask;
    zeroMask.bits = 32;
    zeroMask.compression = kBiBitfields;
    zeroMask.masks[0] = 0xFF0000, zeroMask.masks[1] = 0, zeroMask.masks[2] = 0xFF;
    BmpBuilder short16;
    short16.bits = 16;
    short16.pixels.assign(8, 0); // two rows of 4 pixels need 16 bytes
    // The length of an RLE stream says nothing about the size of the picture: these two bytes
    // stand for 10,000,000,000 pixels. The reader has to refuse by the dimensions before it makes
    // room for them.
    BmpBuilder hugeRle;
    hugeRle.bits = 8;
    hugeRle.compression = kBiRle8;
    hugeRle.w = 100000, hugeRle.h = 100000;
    hugeRle.pixels = rle({0, 1});
    BmpBuilder badRle;
    badRle.bits = 8;
    badRle.compression = kBiRle8;
    // The run of 5 does not fit a row of 4, so the header is in order and the failure comes from
    // the decoder, under the decoder's own message.
    badRle.pixels = rle({5, 1, 0, 1});
    BmpBuilder rle24;
    rle24.compression = kBiRle8;
    // A file with the 12-byte core header, whose width, height, planes and bit count are 16-bit
    // fields from offset 18 on. Its pixels would start at 26, directly after the header.
    std::vector<uint8_t> core = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 2, 0, 1, 0, 1, 0, 16, 0};
    // 2x1 at 1 bit: two triples, then one row of 4 bytes.
    std::vector<uint8_t> core1 = {'B', 'M', 36, 0, 0, 0, 0, 0, 0, 0, 32, 0,   0,   0,   12,   0, 0, 0,
                                  2,   0,   1,  0, 1, 0, 1, 0, 0, 0, 0,  255, 255, 255, 0x80, 0, 0, 0};
    // The unchanged file has to read well first, or the damaged copies below would prove nothing.
    // The pixel byte 0x80 is index 1 and then 0, so white and then black.
    const DibImage core1Read = ReadBmp(core1.data(), core1.size());
    EXPECT_EQ(pixelsOf(core1Read).rgb, (std::vector<uint8_t>{255, 255, 255, 0, 0, 0}));
    auto core1With = [&](size_t at, uint8_t v) {
        std::vector<uint8_t> f = core1;
        f[at] = v;
        return f;
    };

    // Messages are compared as whole strings, so rewording one in the codec, or correcting its
    // spelling, means changing its row here. The order of the reader's checks matters as well,
    // since some files break more than one rule and only the first complaint is seen.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* message;
    } cases[] = {
        {"empty", {}, "TPxInternalDIB.LoadFromStream: Unexpected End of Data"},
        {"cut in file header", std::vector<uint8_t>(good.begin(), good.begin() + 10),
         "TPxInternalDIB.LoadFromStream: Unexpected End of Data"},
        {"cut in info header", std::vector<uint8_t>(good.begin(), good.begin() + 40),
         "TPxInternalDIB.LoadFromStream: Unexpected End of Data"},
        {"cut in bits", std::vector<uint8_t>(good.begin(), good.end() - 1),
         "TPxInternalDIB.LoadFromStream: Unexpected End of Data"},
        {"not BM",
         [&] {
             auto f = good;
             f[1] = 'X';
             return f;
         }(),
         "TPxInternalDIB.LoadFromFile: File type is Invalid"},
        {"header size 100", with(14, 100), "TPxInternalDIB.LoadFromStream: Invalid Bitmap Header Size"},
        {"header size 124 past the data", with(14, 124), "TPxInternalDIB.LoadFromStream: Unexpected End of Data"},
        {"bit count 2", with16(28, 2), "TPxInternalDIB.LoadFromStream: Invalid BitCout"},
        {"core bit count 16", core, "TPxInternalDIB.LoadFromStream: Invalid BitCount"},
        {"core bfOffBits inside the table", core1With(10, 31), "TPxInternalDIB.LoadFromFile: bfOffBits is too small"},
        {"core cut in the table", std::vector<uint8_t>(core1.begin(), core1.begin() + 29),
         "TPxInternalDIB.LoadFromStream: Unexpected End of Data"},
        {"core width 0", core1With(18, 0), "TPxInternalDIB.LoadFromStream: Invalid Width or Height"},
        {"core rows past the bits", core1With(20, 2), "TPxInternalDIB.LoadFromStream: Invalid Bits Size"},
        {"bfOffBits too small", with(10, 40), "TPxInternalDIB.LoadFromFile: bfOffBits is too small"},
        {"bfOffBits past the end", with(10, 0xFFFFFFF0), "TPxInternalDIB.LoadFromStream: Unexpected End of Data"},
        {"bfSize past the end", with(2, 0xFFFFFFFF), "TPxInternalDIB.LoadFromStream: Unexpected End of Data"},
        {"bfSize before the bits", with(2, 20), "TPxInternalDIB.LoadFromStream: Invalid Bits Size"},
        {"colours used huge", with(46, 0xFFFFFFFF), "TPxInternalDIB.LoadFromFile: bfOffBits is too small"},
        {"width 0", with(18, 0), "TPxInternalDIB.LoadFromStream: Invalid Width or Height"},
        {"width negative", with(18, uint32_t(-4)), "TPxInternalDIB.LoadFromStream: Invalid Width or Height"},
        {"height 0", with(22, 0), "TPxInternalDIB.LoadFromStream: Invalid Width or Height"},
        {"height most negative", with(22, 0x80000000), "TPxInternalDIB.LoadFromStream: Invalid Width or Height"},
        {"height more than the bits", with(22, 3), "TPxInternalDIB.LoadFromStream: Invalid Bits Size"},
        {"size overflowing 32 bits",
         [&] {
             // One row alone would be over six billion bytes, so the size has to be reckoned in
             // more than 32 bits; a wrapped product could look small enough to fit the file.
             auto f = with(18, 0x7FFFFFFF);
             put32(f, 22, 0x7FFFFFFF);
             return f;
         }(),
         "TPxInternalDIB.LoadFromStream: Invalid Bits Size"},
        {"zero mask", zeroMask.build(), "TPxInternalDIB.LoadFromStream: Invalid Masks"},
        {"16-bit rows cut", short16.build(), "TPxInternalDIB.LoadFromStream: Invalid Bits Size"},
        {"RLE of a huge picture", hugeRle.build(), "TPxInternalDIB.LoadFromStream: Image is too large"},
        {"RLE8 on 24 bits", rle24.build(), "TPxInternalDIB.LoadFromStream: Invalid Compression"},
        {"RLE run past the row", badRle.build(), "Convert8BitRLETo8BitRGB: Bad RLE Data 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // DibError is caught by reference, so it also takes the DibInvalid that the RLE decoder
        // throws.
        expectThrow<DibError>(
            [&] {
                const DibImage d = ReadBmp(c.file.data(), c.file.size());
                // Converting as well brings out errors that would only appear once the pixels are
                // used. The result is not looked at.
                ConvertDibPixelFormat(d, pf24Bit, 0, {}, 0);
            },
            c.message);
    }
}

TEST(BmpReadTest, BrokenClipboardBlocksRaise)
{
    const DibImage img = makeImage(5, 3, 8, [](int x, int y) { return uint32_t(x + y); });
    // A packed DIB is the info header, the colours and the bits with no file header, so offsets
    // are 14 less than in a file: width at 4, bit count at 14, colours used at 32.
    const std::vector<uint8_t> good = WritePackedDib(img);
    EXPECT_EQ(pixelsOf(ReadPackedDib(good.data(), good.size())), pixelsOf(img));
    std::vector<uint8_t> hugeColors = good;
    put32(hugeColors, 32, 0xFFFFFFFF);
    std::vector<uint8_t> size20 = good;
    put32(size20, 0, 20);
    std::vector<uint8_t> width0 = good;
    put32(width0, 4, 0);
    std::vector<uint8_t> bits2 = good;
    bits2[14] = 2;
    // 16 bits with a zero green mask.
    std::vector<uint8_t> zeroMask(40 + 12 + 4, 0);
    // A 1x1 picture: header size, width and height, then the red mask at 40 and the blue one at
    // 48. The green mask at 44 keeps its zero, which is the fault under test.
    for (auto [at, v] : {std::pair{0, 40u}, {4, 1u}, {8, 1u}, {40, 0x7C00u}, {48, 0x1Fu}})
        put32(zeroMask, size_t(at), v);
    // One plane, 16 bits, and compression 3, which is BI_BITFIELDS. The last four bytes of the
    // block are the single padded row.
    zeroMask[12] = 1, zeroMask[14] = 16, zeroMask[16] = 3;
    const struct {
        const char* name;
        std::vector<uint8_t> block;
        const char* message;
    } cases[] = {
        {"tiny", {40, 0}, "TPxDIB.LoadFromClipboardFormat: Invalid Clipboard Data"},
        {"header size 20", size20, "TPxDIB.LoadFromClipboardFormat: Invalid Clipboard Data"},
        {"colours past the block", hugeColors, "TPxDIB.LoadFromClipboardFormat: Invalid Clipboard Data"},
        {"bits cut", std::vector<uint8_t>(good.begin(), good.end() - 4),
         "TPxInternalDIB.LoadFromStream: Invalid Bits Size"},
        {"width 0", width0, "TPxInternalDIB.LoadFromStream: Invalid Width or Height"},
        {"bit count 2", bits2, "TPxInternalDIB.LoadFromClipboardFormat: Invalid biBitCount"},
        {"zero mask", zeroMask, "TPxInternalDIB.LoadFromStream: Invalid Masks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectThrow<DibInvalid>([&] { ReadPackedDib(c.block.data(), c.block.size()); }, c.message);
    }
    // 24 bits without a counted table: the bits follow the header.
    const DibImage tc = makeImage(3, 2, 24, [](int x, int) { return uint32_t(0x102030 * (x + 1)); });
    const std::vector<uint8_t> block = WritePackedDib(tc);
    EXPECT_EQ(pixelsOf(ReadPackedDib(block.data(), block.size())), pixelsOf(tc));
}

TEST(BmpReadTest, AcceptedVariants)
{
    // 16 bits BI_RGB is 5-5-5: pure red is (255, 0, 0).
    BmpBuilder red16;
    red16.bits = 16, red16.w = 1, red16.h = 1;
    // The pixel is 0x7C00 in little-endian order: the five red bits are all set and green and blue
    // are 0. Two more bytes pad the row. The reader widens the full 31 to 255.
    red16.pixels = {0x00, 0x7C, 0, 0};
    const std::vector<uint8_t> f16 = red16.build();
    const DibImage d16 = ReadBmp(f16.data(), f16.size());
    EXPECT_EQ(d16.header.biBitCount, 24);
    EXPECT_EQ(d16.header.biCompression, kBiRgb);
    EXPECT_EQ(pixelsOf(d16).rgb, (std::vector<uint8_t>{255, 0, 0}));
    // Zero resolutions become 3780; a larger bfOffBits skips the gap.
    BmpBuilder gap;
    // The pixels begin at 54 + 1024 + 10 = 1088, and the eight bytes given are exactly two rows of
    // four.
    gap.bits = 8, gap.extraGap = 10;
    gap.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<uint8_t> fg = gap.build();
    size_t used = 0;
    const DibImage dg = ReadBmp(fg.data(), fg.size(), &used);
    EXPECT_EQ(used, fg.size());
    EXPECT_EQ(dg.bits, gap.pixels);
    EXPECT_EQ(dg.header.biXPelsPerMeter, 3780);
    EXPECT_EQ(dg.header.biYPelsPerMeter, 3780);
    EXPECT_EQ(dg.header.biClrUsed, 256u);
    // A file size of 0 means the whole file, as writers that leave it out mean.
    std::vector<uint8_t> f0 = fg;
    put32(f0, 2, 0);
    // Reset, so that the value left by the call before cannot satisfy the check.
    used = 0;
    EXPECT_EQ(ReadBmp(f0.data(), f0.size(), &used).bits, gap.pixels);
    EXPECT_EQ(used, fg.size());
    // More than 256 colour entries: 256 are kept, the rest skipped.
    BmpBuilder many;
    // The pixels start at 54 + 300 * 4 = 1254, behind all the entries, including the 44 that are
    // not kept.
    many.bits = 8, many.colors = 300;
    const std::vector<uint8_t> fm = many.build();
    EXPECT_EQ(ReadBmp(fm.data(), fm.size()).header.biClrUsed, 256u);
    // What we write we read back the same, header and all.
    const DibImage img = makeImage(7, -3, 4, [](int x, int y) { return uint32_t(x * y); });
    const std::vector<uint8_t> w = WriteBmp(img);
    // The seven pixels of a row take four bytes, so the file is 54 + 64 + 12 = 130 bytes long.
    EXPECT_EQ(w.size(), 54 + 16 * 4 + img.bits.size());
    const DibImage back = ReadBmp(w.data(), w.size());
    EXPECT_EQ(back.bits, img.bits);
    EXPECT_EQ(back.header.biHeight, -3);
    EXPECT_EQ(back.colors, img.colors);
}

// ---------------------------------------------------------------------------
// Conversions

namespace {

DibImage sourceOf(DibPixelFormat pf)
{
    // 37 is odd and no multiple of 4 or 8, so rows at 1 and 4 bits end inside a byte and paletted
    // rows have padding, where conversions tend to go wrong.
    const int w = 37, h = 5;
    switch (pf) {
    case pf1Bit: return makeImage(w, h, 1, runs(1, 2));
    case pf4Bit: return makeImage(w, h, 4, runs(2, 16));
    // Same seed as pf4Bit, so both show one picture, plain and coded; the 8-bit pair does
    // likewise. If the encoder could not shrink it, the exception would fail the calling test.
    case pf4BitRLE: return Convert4BitRGBTo4BitRLE(makeImage(w, h, 4, runs(2, 16)));
    case pf8Bit: return makeImage(w, h, 8, runs(3, 256));
    case pf8BitRLE: return Convert8BitRGBTo8BitRLE(makeImage(w, h, 8, runs(3, 256)));
    // True colour is made from the 8-bit picture, so it holds at most 256 colours.
    default: return Convert8BitRGBToTrueColor(makeImage(w, h, 8, runs(3, 256)));
    }
}

int bitsOf(DibPixelFormat pf)
{
    // The RLE forms count with the depth of their plain forms, so coding or decoding alone is no
    // change of depth.
    return pf == pf1Bit ? 1 : pf == pf4Bit || pf == pf4BitRLE ? 4 : pf == pf24Bit ? 24 : 8;
}

} // namespace

TEST(ConvertTest, EveryCellOfTheTable)
{
    const DibPixelFormat formats[] = {pf1Bit, pf4Bit, pf4BitRLE, pf8Bit, pf8BitRLE, pf24Bit};
    const uint32_t mask = 0x00FF00; // 0x00BBGGRR
    for (DibPixelFormat from : formats)
        for (DibPixelFormat to : formats) {
            SCOPED_TRACE(testing::Message() << "from " << from << " to " << to);
            DibImage src = sourceOf(from);
            // One pixel of the key colour for the masks.
            const DibImage plain = ConvertDibPixelFormat(src,
                                                         from == pf4BitRLE       ? pf4Bit
                                                             : from == pf8BitRLE ? pf8Bit
                                                                                 : from,
                                                         0, {}, 0);
            // Taken from the source through 24 bits, which gives one measure for all six formats.
            const Pixels before = pixelsOf(src);
            DibImage out;
            try {
                out = ConvertDibPixelFormat(src, to, 0, {}, mask);
            } catch (const DibCompressionFailed&) {
                // Reduced pictures may not compress; the plain form must work.
                ASSERT_TRUE(to == pf4BitRLE || to == pf8BitRLE);
                // Tried again without RLE, so that the checks below still cover this pair's change
                // of depth.
                out = ConvertDibPixelFormat(src, to == pf4BitRLE ? pf4Bit : pf8Bit, 0, {}, mask);
            }
            // Depths are compared, not formats, because the fallback may have left a plain image
            // where RLE was asked for.
            EXPECT_EQ(bitsOf(DibPixelFormatOf(out.header)), bitsOf(to));
            EXPECT_EQ(out.width(), 37);
            EXPECT_EQ(out.absHeight(), 5);
            const Pixels after = pixelsOf(out);
            const int fromBits = bitsOf(from), toBits = bitsOf(to);
            // Going from 1 bit to 1 bit is left to the next branch: no mask is made there and the
            // picture has to stay as it was.
            if (toBits == 1 && fromBits != 1) {
                // Key colour white, the rest black.
                for (size_t i = 0; i < before.rgb.size(); i += 3) {
                    const bool key = before.rgb[i] == 0 && before.rgb[i + 1] == 0xFF && before.rgb[i + 2] == 0;
                    ASSERT_EQ(after.rgb[i], key ? 255 : 0);
                }
            } else if (toBits >= fromBits) {
                EXPECT_EQ(after, before); // widening, lookups, coding
            } else {
                // With fewer bits, colours may be merged, so only the size of the table is checked
                // here; the reduction tests check the colours themselves.
                EXPECT_LE(out.header.biClrUsed, 1u << toBits);
            }
            (void)plain;
        }
}

TEST(ConvertTest, KeyColourMaskMarksExactMatches)
{
    // The other pixels differ from the key by one step of blue, so any tolerance in the comparison
    // would mark them too.
    const DibImage tc = makeImage(4, 1, 24, [](int x, int) { return x == 2 ? 0x123456u : 0x123457u; });
    // 0x00BBGGRR of red 0x12, green 0x34, blue 0x56.
    const DibImage m = ConvertTrueColorTo1BitRGB(tc, 0x563412);
    EXPECT_EQ(m.header.biClrUsed, 2u);
    EXPECT_EQ(m.colors[0], (RgbQuad{0, 0, 0, 0}));
    EXPECT_EQ(m.colors[1], (RgbQuad{255, 255, 255, 0}));
    // Pixel 2 is bit 5 of the first byte, 0x20, and the other three stay 0.
    EXPECT_EQ(m.bits[0], 0x20);
}

TEST(ConvertTest, WrongSourcesAreRefusedByName)
{
    // The four images are valid in themselves, so each call below can only be refused for the
    // depth or compression it does not take.
    const DibImage i1 = makeImage(3, 2, 1, [](int, int) { return 0u; });
    const DibImage i4 = makeImage(3, 2, 4, [](int, int) { return 0u; });
    const DibImage i8 = makeImage(3, 2, 8, [](int, int) { return 0u; });
    const DibImage i24 = makeImage(3, 2, 24, [](int, int) { return 0u; });
    const struct {
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {[&] { Convert1BitRGBTo4BitRGB(i8); }, "Convert1BitRGBTo4BitRGB: Invalid Bitcount & Compression Combination"},
        {[&] { Convert1BitRGBTo8BitRGB(i4); }, "Convert1BitRGBTo8BitRGB: Invalid Bitcount & Compression Combination"},
        {[&] { Convert4BitRGBTo8BitRGB(i1); }, "Convert4BitRGBTo8BitRGB: Invalid Bitcount & Compression Combination"},
        {[&] { Convert1BitRGBToTrueColor(i24); },
         "Convert1BitRGBToTrueColor: Invalid Bitcount & Compression Combination"},
        {[&] { Convert4BitRGBToTrueColor(i8); },
         "Convert4BitRGBToTrueColor: Invalid Bitcount & Compression Combination"},
        {[&] { Convert8BitRGBToTrueColor(i24); },
         "Convert8BitRGBToTrueColor: Invalid Bitcount & Compression Combination"},
        {[&] { Convert8BitRGBTo4BitRGB(i24); }, "Convert8BitRGBTo4BitRGB: Invalid Bitcount or Compression"},
        {[&] { Convert8BitTo1BitRGB(i4, 0); }, "Convert8BitTo1BitRGB: Invalid Bitcount or Compression"},
        {[&] { ConvertTrueColorTo1BitRGB(i8, 0); }, "ConvertTrueColorTo1BitRGB: Invalid Bitcount"},
        {[&] { Convert4BitRGBTo1BitRGB(i8, 0); }, "Convert4BitRGBTo1BitRGB: Invalid Bitcount"},
        {[&] { ConvertTrueColorTo8BitRGBLow(i8); }, "ConvertTrueColorTo8BitRGBLow: Invalid Bitcount"},
        {[&] { ConvertTrueColorTo4BitRGBLow(i8); }, "ConvertTrueColorTo4BitRGBLow: Invalid Bitcount"},
        {[&] { ConvertTrueColorTo8BitRGBHigh(i4); }, "ConvertTrueColorTo8BitRGBHigh: Invalid Bitcount"},
        {[&] { ConvertTrueColorTo4BitRGBHigh(i1); }, "ConvertTrueColorTo4BitRGBHigh: Invalid Bitcount"},
        {[&] { Convert8BitRLETo8BitRGB(i8); }, "Convert8BitRLETo8BitRGB: Invalid Bitcount & Compression Combination"},
        {[&] { Convert4BitRLETo4BitRGB(i4); }, "Convert4BitRLETo4BitRGB: Invalid Bitcount & Compression Combination"},
        {[&] { Convert8BitRGBTo8BitRLE(i4); }, "Convert8BitRGBTo8BitRLE: Invalid Bitcount & Compression Combination"},
        {[&] { Convert4BitRGBTo4BitRLE(i8); }, "Convert4BitRGBTo4BitRLE: Invalid Bitcount & Compression Combination"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        expectThrow<DibBadType>(c.call, c.message);
    }
    // An 8-bit header that claims 4-bit RLE. The bit count is then set to 2 with the compression
    // left alone, and the message changes to the one for the bit count.
    DibImage odd = i8;
    odd.header.biCompression = kBiRle4;
    expectThrow<DibInvalid>([&] { DibPixelFormatOf(odd.header); }, "TPxInternalDIB.GetPixelFormat: Invalid DIB(8Bit)");
    odd.header.biBitCount = 2;
    expectThrow<DibInvalid>([&] { DibPixelFormatOf(odd.header); },
                            "TPxInternalDIB.GetPixelFormat: Invalid DIB(Illegal BitCount)");
}

// ---------------------------------------------------------------------------
// Palette reduction

TEST(ReduceTest, SingleColourGivesOneEntry)
{
    const DibImage one = makeImage(9, 4, 24, [](int, int) { return 0x336699u; });
    for (int quality : {0, 1}) {
        const DibImage r = ConvertDibPixelFormat(one, pf8Bit, quality, {}, 0);
        // The table gets only as many entries as there are colours, not the 256 that 8 bits allow.
        EXPECT_EQ(r.header.biClrUsed, 1u);
        // RgbQuad lists blue, green, red, the reverse of the 0xRRGGBB value.
        EXPECT_EQ(r.colors[0], (RgbQuad{0x99, 0x66, 0x33, 0}));
        EXPECT_EQ(pixelsOf(r), pixelsOf(one));
    }
}

TEST(ReduceTest, FewColoursSurviveExactlyInLeafOrder)
{
    const uint32_t colors[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x0000FF};
    // Each row goes through all four colours in pairs of pixels, and each row starts one colour
    // further on.
    const DibImage img = makeImage(8, 8, 24, [&](int x, int y) { return colors[(x / 2 + y) % 4]; });
    for (int quality : {0, 1})
        for (DibPixelFormat to : {pf8Bit, pf4Bit}) {
            SCOPED_TRACE(testing::Message() << quality << " " << to);
            const DibImage r = ConvertDibPixelFormat(img, to, quality, {}, 0);
            EXPECT_EQ(r.header.biClrUsed, 4u);
            EXPECT_EQ(pixelsOf(r), pixelsOf(img));
        }
    // Black and white alone: black (below the mean) comes first.
    const DibImage bw = makeImage(4, 1, 24, [](int x, int) { return x & 1 ? 0xFFFFFFu : 0u; });
    const DibImage r = ConvertTrueColorTo4BitRGBLow(bw);
    EXPECT_EQ(r.colors[0], (RgbQuad{0, 0, 0, 0}));
    EXPECT_EQ(r.colors[1], (RgbQuad{255, 255, 255, 0}));
    // Two pixels a byte, black as 0 in the high nibble and white as 1 in the low one.
    EXPECT_EQ(r.bits[0], 0x01);
    EXPECT_EQ(r.bits[1], 0x01);
}

TEST(ReduceTest, LowMergesCellsHighKeepsPixels)
{
    // Reds 8 (three pixels) and 12 share one 5-6-5 cell: Low makes one
    // entry of the cell's base plus the mean of the dropped bits, 8 + 1.
    // High splits them on red at the mean 9, the lower part first.
    const DibImage img = makeImage(4, 1, 24, [](int x, int) { return x == 3 ? 0x0C0000u : 0x080000u; });
    const DibImage low = ConvertTrueColorTo8BitRGBLow(img);
    EXPECT_EQ(low.header.biClrUsed, 1u);
    EXPECT_EQ(low.colors[0], (RgbQuad{0, 0, 9, 0}));
    const DibImage high = ConvertTrueColorTo8BitRGBHigh(img);
    ASSERT_EQ(high.header.biClrUsed, 2u);
    EXPECT_EQ(high.colors[0], (RgbQuad{0, 0, 8, 0}));
    EXPECT_EQ(high.colors[1], (RgbQuad{0, 0, 12, 0}));
    EXPECT_EQ(high.bits[0], 0);
    EXPECT_EQ(high.bits[3], 1);
    // 17 greys 0, 15, .. 240 to 16 entries: the splits halve at the
    // means 120, 60, 30 and 15, so only 0 and 15 share a leaf, of the
    // rounded mean 8; the others keep their grey, in order.
    DibImage greys = makeImage(17, 1, 8, [](int x, int) { return uint32_t(x); });
    // Replaces the first 17 colours of makeImage; the other 239 entries stay in the table, but no
    // pixel uses them.
    for (int i = 0; i < 17; ++i)
        greys.colors[size_t(i)] = {uint8_t(i * 15), uint8_t(i * 15), uint8_t(i * 15), 0};
    const DibImage r = Convert8BitRGBTo4BitRGB(greys);
    ASSERT_EQ(r.header.biClrUsed, 16u);
    EXPECT_EQ(r.colors[0], (RgbQuad{8, 8, 8, 0}));
    for (int i = 1; i < 16; ++i)
        EXPECT_EQ(r.colors[size_t(i)].rgbGreen, (i + 1) * 15) << i;
    // Pixels 0 and 1 share entry 0, and from there each index is one less than x, so the last
    // pixel, 16, has entry 15.
    for (int x = 0; x < 17; ++x)
        EXPECT_EQ(DibPixelIndex(r, x, 0), std::max(0, x - 1)) << x;
}

TEST(ReduceTest, ManyColoursStayWithinTheTableAndReportProgress)
{
    std::mt19937 rng(5);
    // 3072 random pixels are far more colours than either table can hold, so the reduction has to
    // merge.
    const DibImage noise = makeImage(64, 48, 24, [&](int, int) { return uint32_t(rng() & 0xFFFFFF); });
    for (int quality : {0, 1})
        for (int depth : {4, 8}) {
            SCOPED_TRACE(testing::Message() << quality << " " << depth);
            int last = 0, calls = 0;
            const DibImage r = ConvertDibPixelFormat(
                noise, depth == 8 ? pf8Bit : pf4Bit, quality, [&](int done) { last = done, ++calls; }, 0);
            EXPECT_EQ(r.header.biClrUsed, 1u << depth); // noise fills every leaf
            // Progress is told once for each finished entry with the count so far, so the last
            // value, the number of calls and the table size all agree.
            EXPECT_EQ(last, int(r.header.biClrUsed));
            EXPECT_EQ(calls, last);
            // Every pixel is mapped to a real entry.
            for (int y = 0; y < 48; ++y)
                for (int x = 0; x < 64; ++x)
                    ASSERT_LT(DibPixelIndex(r, x, y), int(r.header.biClrUsed));
        }
    // 8 to 4 bits: only the used entries count.
    const DibImage used3 = makeImage(6, 2, 8, [](int x, int) { return uint32_t(x % 3 * 50); });
    const DibImage r = Convert8BitRGBTo4BitRGB(used3);
    EXPECT_EQ(r.header.biClrUsed, 3u);
    EXPECT_EQ(pixelsOf(r), pixelsOf(used3));
}

// ---------------------------------------------------------------------------
// Error diffusion

TEST(DitherTest, HalftoneLevelsPassUnchanged)
{
    const auto& pal = HalftoneColors();
    EXPECT_EQ(pal[51], (RgbQuad{0x40, 0x80, 0x33, 0}));
    EXPECT_EQ(pal[209], (RgbQuad{0xFF, 0xFF, 0xFF, 0}));
    EXPECT_EQ(pal[210], (RgbQuad{0, 0, 0x80, 0}));
    EXPECT_EQ(pal[212], (RgbQuad{0x80, 0, 0x80, 0}));
    EXPECT_EQ(pal[214], (RgbQuad{0x80, 0x80, 0x80, 0}));
    // This is entry 51 as 0xRRGGBB. The colour is matched exactly, so there is no error to pass on
    // and each pixel gets the same index.
    const DibImage img = makeImage(5, 3, 24, [](int, int) { return 0x338040u; });
    const DibImage h = ConvertDibToHalftone(img);
    EXPECT_EQ(h.header.biBitCount, 8);
    EXPECT_EQ(h.header.biClrUsed, 215u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(DibPixelIndex(h, x, y), 51);
}

TEST(DitherTest, MonochromeDiffusesSerpentine)
{
    // Grey 100 on 2x2, worked by hand: row 0 left to right gives black,
    // white; row 1 right to left gives black at x 1, white at x 0.
    const DibImage grey = makeImage(2, -2, 24, [](int, int) { return 0x646464u; });
    const DibImage m = ConvertDibToMonochrome(grey);
    EXPECT_EQ(m.header.biBitCount, 1);
    EXPECT_EQ(m.header.biClrUsed, 2u);
    EXPECT_EQ(DibPixelIndex(m, 0, 0), 0);
    EXPECT_EQ(DibPixelIndex(m, 1, 0), 1);
    EXPECT_EQ(DibPixelIndex(m, 1, 1), 0);
    EXPECT_EQ(DibPixelIndex(m, 0, 1), 1);
    // Mid grey on a larger field comes out about half white.
    const DibImage mid = makeImage(64, 64, 8, [](int, int) { return 0u; });
    DibImage midGrey = mid;
    // All pixels have index 0, so changing this one entry turns the whole picture grey.
    midGrey.colors[0] = {128, 128, 128, 0};
    // The source is handed over as RLE, so the call also shows that dithering decodes compressed
    // input.
    const DibImage mm = ConvertDibToMonochrome(Convert8BitRGBTo8BitRLE(midGrey));
    int white = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            white += DibPixelIndex(mm, x, y);
    // The margin is 204 pixels around 2048, as the exact count depends on how errors fall at the
    // edges.
    EXPECT_NEAR(white, 64 * 64 / 2, 64 * 64 / 20);
}
