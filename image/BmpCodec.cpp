/*
 * Reads BMP files and packed DIBs into DibImage, writes them back, and converts images between
 * pixel depths, RLE and fixed palettes. Both readers locate header, colour table and bits in a
 * Parsed, and finish checks them and builds the image, turning 16 and 32 bits into 24. The
 * converters take a const source and return a new image, mostly started by derive, which copies
 * the header and palette and zeroes the bits. ConvertDibPixelFormat is the dispatcher: it decodes
 * RLE first, changes the depth, and encodes RLE last. Rows are handled in storage order, and
 * failures are reported by exceptions.
 */
#include "image/BmpCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// Bytes are combined one by one, so p needs no alignment and the host's byte order does not
// matter. The caller must have checked that the bytes exist.
uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void wr16(std::vector<uint8_t>& o, uint32_t v)
{
    // Only the low 16 bits are written, low byte first; wr32 relies on this to emit its two
    // halves.
    o.push_back(uint8_t(v));
    o.push_back(uint8_t(v >> 8));
}
void wr32(std::vector<uint8_t>& o, uint32_t v)
{
    wr16(o, v & 0xFFFF);
    wr16(o, v >> 16);
}

[[noreturn]] void invalid(const char* msg) { throw DibInvalid(msg); }

// rowBytes * rows <= limit, without overflowing.
bool fits(int64_t rowBytes, int64_t rows, int64_t limit)
{
    // Dividing the limit avoids forming the product, which could overflow for hostile sizes. Zero
    // rows always fit and must be tested first, or the division would be by zero.
    return rowBytes >= 0 && rows >= 0 && (rows == 0 || rowBytes <= limit / rows);
}
[[noreturn]] void badType(const std::string& name, const char* reason) { throw DibBadType(name + reason); }

const char* const kCombination = ": Invalid Bitcount & Compression Combination";
const char* const kBitcountOrCompression = ": Invalid Bitcount or Compression";
const char* const kBitcount = ": Invalid Bitcount";

// The new image of a converter: header and flag of the source, new bits.
DibImage derive(const DibImage& src, int bitCount, int32_t height)
{
    // The palette and biClrUsed come over unchanged, so a converter whose indices change meaning
    // must replace both itself.
    DibImage d;
    d.header = src.header;
    d.header.biHeight = height;
    d.header.biBitCount = uint16_t(bitCount);
    d.header.biCompression = kBiRgb;
    // The result is uncompressed, for which a stored image size of 0 is valid.
    d.header.biSizeImage = 0;
    d.colors = src.colors;
    d.useFileMapping = src.useFileMapping;
    const int64_t rowBytes = DibRowBytes(src.width(), bitCount);
    if (!fits(rowBytes, src.absHeight(), kMaxBitsSize))
        throw ImageOutOfMemory("GetMemory: Image is too large");
    // Zeroed bits matter to the callers: keyMask sets only matching pixels, and the RLE decoder
    // leaves skipped pixels at index 0.
    d.bits.assign(size_t(rowBytes * src.absHeight()), 0);
    return d;
}

// Writes one palette index at column x and leaves its neighbours in the same byte alone. The depth
// comes from d's header, so that must be set before the first call.
void setIndex(DibImage& d, uint8_t* row, int32_t x, int v)
{
    switch (d.header.biBitCount) {
    case 1: {
        // The leftmost pixel sits in the highest bit: x = 10 is byte 1, mask 0x20.
        const uint8_t bit = uint8_t(0x80 >> (x & 7));
        if (v & 1)
            row[x >> 3] |= bit;
        else
            row[x >> 3] &= uint8_t(~bit);
        break;
    }
    case 4:
        // Odd columns use the low nibble, even ones the high nibble.
        if (x & 1)
            row[x >> 1] = uint8_t((row[x >> 1] & 0xF0) | (v & 15));
        else
            row[x >> 1] = uint8_t((row[x >> 1] & 0x0F) | ((v & 15) << 4));
        break;
    default: row[x] = uint8_t(v);
    }
}

} // namespace

size_t DibImage::rowBytes() const { return size_t(DibRowBytes(header.biWidth, header.biBitCount)); }

// Rows are padded to a multiple of four bytes: 5 pixels of 24 bits need 15 bytes and take (120 +
// 31) / 32 * 4 = 16. The 64-bit width keeps the product from overflowing.
int64_t DibRowBytes(int64_t width, int bitCount) { return (width * bitCount + 31) / 32 * 4; }

DibImage CreateDibImage(int32_t width, int32_t height, int colors, int bitCount, bool useFileMapping)
{
    // A negative height is accepted and means top-down rows. INT32_MIN is refused because its
    // absolute value does not fit in 32 bits.
    if (width <= 0 || height == 0 || height == INT32_MIN || colors < 0 || colors > 256 ||
        (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24))
        throw DibInvalidParameter("TPxInternalDIB.CreateDIB: Invalid Parameters");
    const int64_t rowBytes = DibRowBytes(width, bitCount);
    if (!fits(rowBytes, std::abs(int64_t(height)), kMaxBitsSize))
        throw ImageOutOfMemory("GetMemory: Image is too large");
    const int64_t size = rowBytes * std::abs(int64_t(height));
    DibImage d;
    d.header.biWidth = width;
    d.header.biHeight = height;
    d.header.biBitCount = uint16_t(bitCount);
    d.header.biClrUsed = uint32_t(colors);
    d.useFileMapping = useFileMapping;
    d.bits.assign(size_t(size), 0);
    return d;
}

// Maps depth and compression together to a format and throws for other pairs. 16 and 32 bits have
// no format here, since finish has already turned them into 24.
DibPixelFormat DibPixelFormatOf(const BitmapInfoHeader& h)
{
    switch (h.biBitCount) {
    case 1:
        if (h.biCompression == kBiRgb)
            return pf1Bit;
        // invalid does not return, so control cannot fall into the next case; the other cases
        // depend on this too.
        invalid("TPxInternalDIB.GetPixelFormat: Invalid DIB(1Bit)");
    case 4:
        if (h.biCompression == kBiRgb)
            return pf4Bit;
        if (h.biCompression == kBiRle4)
            return pf4BitRLE;
        invalid("TPxInternalDIB.GetPixelFormat: Invalid DIB(4Bit)");
    case 8:
        if (h.biCompression == kBiRgb)
            return pf8Bit;
        if (h.biCompression == kBiRle8)
            return pf8BitRLE;
        invalid("TPxInternalDIB.GetPixelFormat: Invalid DIB(8Bit)");
    case 24:
        if (h.biCompression == kBiRgb)
            return pf24Bit;
        invalid("TPxInternalDIB.GetPixelFormat: Invalid DIB(24Bit)");
    default: invalid("TPxInternalDIB.GetPixelFormat: Invalid DIB(Illegal BitCount)");
    }
}

// ---------------------------------------------------------------------------
// Reading

namespace {

[[noreturn]] void truncated() { throw DibInvalidFile("TPxInternalDIB.LoadFromStream: Unexpected End of Data"); }

// Header fields and where the bits lie, common to files and packed DIBs.
struct Parsed {
    // The header in its 40-byte form, whatever form the source used.
    BitmapInfoHeader h;
    std::array<RgbQuad, 256> colors{};
    // Red, green, blue, in that order; meaningful only when haveMasks is set.
    uint32_t masks[3] = {0, 0, 0};
    bool haveMasks = false;
    // Points into the caller's buffer and is not owned, so a Parsed must not outlive the read that
    // filled it.
    const uint8_t* bits = nullptr;
    int64_t bitsSize = 0;
};

// Each RLE kind belongs to one depth and bit fields to 16 and 32 bits; the remaining depths must
// be plain RGB.
bool compressionFits(const BitmapInfoHeader& h)
{
    switch (h.biBitCount) {
    case 4: return h.biCompression == kBiRgb || h.biCompression == kBiRle4;
    case 8: return h.biCompression == kBiRgb || h.biCompression == kBiRle8;
    case 16:
    case 32: return h.biCompression == kBiRgb || h.biCompression == kBiBitfields;
    default: return h.biCompression == kBiRgb;
    }
}

// Turns the located header, table and bits into an image; 16 and 32 bits
// become 24. Every size is checked against the bits present.
DibImage finish(const Parsed& p, bool useFileMapping, const char* bitCountMsg)
{
    const BitmapInfoHeader& h = p.h;
    // These checks come first because the row arithmetic and absHeight below need a positive width
    // and a height that can be negated.
    if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN)
        invalid("TPxInternalDIB.LoadFromStream: Invalid Width or Height");
    const int bc = h.biBitCount;
    if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32)
        invalid(bitCountMsg);
    if (!compressionFits(h))
        invalid("TPxInternalDIB.LoadFromStream: Invalid Compression");
    const int64_t rows = std::abs(int64_t(h.biHeight));
    const bool rle = h.biCompression == kBiRle4 || h.biCompression == kBiRle8;
    if (p.bitsSize < 0)
        invalid("TPxInternalDIB.LoadFromStream: Invalid Bits Size");

    DibImage d;
    d.header = h;
    d.colors = p.colors;
    d.useFileMapping = useFileMapping;
    if (bc == 16 || bc == 32) {
        // 16-bit rows are padded to four bytes, so 3 pixels take (6 + 3) / 4 * 4 = 8. 32-bit rows
        // are aligned as they are.
        const int64_t srcRow = bc == 16 ? (int64_t(h.biWidth) * 2 + 3) / 4 * 4 : int64_t(h.biWidth) * 4;
        // This proves that the pixel loop below stays inside the source bits.
        if (!fits(srcRow, rows, p.bitsSize))
            invalid("TPxInternalDIB.LoadFromStream: Invalid Bits Size");
        uint32_t masks[3];
        // Without explicit masks, 16 bits means 5-5-5 with the top bit unused, and 32 bits means
        // 8-8-8 with the top byte unused.
        if (p.haveMasks)
            std::copy(p.masks, p.masks + 3, masks);
        else if (bc == 16)
            masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
        else
            masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
        int shift[3];
        uint64_t scaled[3];
        for (int c = 0; c < 3; ++c) {
            // A zero mask would keep the doubling loop below running forever.
            if (masks[c] == 0)
                invalid("TPxInternalDIB.LoadFromStream: Invalid Masks");
            uint64_t v = masks[c];
            int s = 0;
            // The mask is moved until its top bit is bit 7, and the same shift is later applied to
            // the pixels. Mask 0x7C00 goes right by 7 and 0x001F left by 3; both end as 248.
            while (v >= 256) {
                v >>= 1;
                ++s;
            }
            while (v < 128) {
                v <<= 1;
                --s;
            }
            shift[c] = s;
            scaled[c] = v;
        }
        const int64_t dstRow = DibRowBytes(h.biWidth, 24);
        if (!fits(dstRow, rows, kMaxBitsSize))
            invalid("TPxInternalDIB.LoadFromStream: Image is too large");
        d.bits.assign(size_t(dstRow * rows), 0);
        for (int64_t y = 0; y < rows; ++y) {
            const uint8_t* s = p.bits + y * srcRow;
            uint8_t* t = d.bits.data() + y * dstRow;
            for (int32_t x = 0; x < h.biWidth; ++x) {
                const uint32_t px = bc == 16 ? rd16(s + 2 * x) : rd32(s + 4 * x);
                uint8_t ch[3];
                for (int c = 0; c < 3; ++c) {
                    // The masked value cannot exceed the mask, so after the same shift the
                    // quotient is at most 255. With mask 0x001F, 31 becomes 248 and then 255,
                    // while 16 becomes 128 and then 128 * 255 / 248 = 131.
                    uint64_t v = px & masks[c];
                    v = shift[c] >= 0 ? v >> shift[c] : v << -shift[c];
                    ch[c] = uint8_t(v * 255 / scaled[c]);
                }
                // ch is red, green, blue, but 24-bit pixels are stored blue first.
                t[3 * x] = ch[2];
                t[3 * x + 1] = ch[1];
                t[3 * x + 2] = ch[0];
            }
        }
        // The header must now describe the new bits. biHeight keeps its sign, because the rows
        // were copied in storage order.
        d.header.biBitCount = 24;
        d.header.biCompression = kBiRgb;
        d.header.biSizeImage = 0;
        return d;
    }
    if (!rle) {
        const int64_t rowBytes = DibRowBytes(h.biWidth, bc);
        if (!fits(rowBytes, rows, p.bitsSize))
            invalid("TPxInternalDIB.LoadFromStream: Invalid Bits Size");
        if (!fits(rowBytes, rows, kMaxBitsSize))
            invalid("TPxInternalDIB.LoadFromStream: Image is too large");
        // Bytes beyond the last row are dropped, so an uncompressed image holds exactly rowBytes *
        // rows.
        const int64_t need = rowBytes * rows;
        d.bits.assign(p.bits, p.bits + need);
    } else {
        // The decoded image must stay within bounds as well.
        if (!fits(DibRowBytes(h.biWidth, bc), rows, kMaxBitsSize) || p.bitsSize > kMaxBitsSize)
            invalid("TPxInternalDIB.LoadFromStream: Image is too large");
        // The RLE stream is kept whole and undecoded, as its true length is known only by decoding
        // it. biSizeImage is set to the bytes really held, not to what the header claimed.
        d.bits.assign(p.bits, p.bits + p.bitsSize);
        d.header.biSizeImage = uint32_t(p.bitsSize);
    }
    return d;
}

void readQuads(Parsed& p, const uint8_t* table, int64_t entries)
{
    // Entries past 256 are ignored, since no index of 8 bits or fewer can reach them. The fourth
    // byte of each entry is cleared, not copied. The caller has checked that the table lies in the
    // buffer.
    const int64_t keep = std::min<int64_t>(entries, 256);
    for (int64_t i = 0; i < keep; ++i)
        p.colors[size_t(i)] = {table[4 * i], table[4 * i + 1], table[4 * i + 2], 0};
}

void readTriples(Parsed& p, const uint8_t* table, int64_t entries)
{
    // The core header's table has three bytes per entry. The callers pass at most 256 entries, so
    // no cap is needed.
    for (int64_t i = 0; i < entries; ++i)
        p.colors[size_t(i)] = {table[3 * i], table[3 * i + 1], table[3 * i + 2], 0};
}

// BITMAPCOREHEADER turned into the 40-byte form.
void coreHeader(Parsed& p, const uint8_t* c)
{
    // Width and height are unsigned 16-bit values here, so such a bitmap is always bottom-up.
    // Fields not set below keep the defaults of BitmapInfoHeader.
    p.h = BitmapInfoHeader{};
    p.h.biWidth = rd16(c + 4);
    p.h.biHeight = rd16(c + 6);
    p.h.biBitCount = rd16(c + 10);
}

void infoHeader(Parsed& p, const uint8_t* c)
{
    BitmapInfoHeader& h = p.h;
    // Longer headers are reduced to their first 40 bytes, so the stored size is fixed and not
    // copied.
    h.biSize = 40;
    h.biWidth = int32_t(rd32(c + 4));
    // Read as signed: a negative height marks top-down rows.
    h.biHeight = int32_t(rd32(c + 8));
    h.biPlanes = rd16(c + 12);
    h.biBitCount = rd16(c + 14);
    h.biCompression = rd32(c + 16);
    h.biSizeImage = rd32(c + 20);
    h.biXPelsPerMeter = int32_t(rd32(c + 24));
    h.biYPelsPerMeter = int32_t(rd32(c + 28));
    h.biClrUsed = rd32(c + 32);
    h.biClrImportant = rd32(c + 36);
    // A missing resolution gets the default, so it will also be written out that way.
    if (h.biXPelsPerMeter == 0)
        h.biXPelsPerMeter = kDefaultPelsPerMeter;
    if (h.biYPelsPerMeter == 0)
        h.biYPelsPerMeter = kDefaultPelsPerMeter;
}

} // namespace

DibImage ReadBmp(const uint8_t* data, size_t size, size_t* consumed, bool useFileMapping)
{
    const int64_t avail = int64_t(size);
    if (avail < 14)
        truncated();
    if (data[0] != 'B' || data[1] != 'M')
        throw DibInvalidFile("TPxInternalDIB.LoadFromFile: File type is Invalid");
    int64_t bfSize = rd32(data + 2);
    const int64_t bfOffBits = rd32(data + 10);
    // 14 bytes of file header plus the 4 bytes that give the size of the next header.
    if (avail < 18)
        truncated();
    const uint32_t hdrSize = rd32(data + 14);
    Parsed p;
    // Today's image programs write the longer headers (52 to 124 bytes)
    // by default: their first 40 bytes are the usual header, the masks
    // follow in it, and the colour table comes after the whole header.
    if (hdrSize == 40 || hdrSize == 52 || hdrSize == 56 || hdrSize == 64 || hdrSize == 108 || hdrSize == 124) {
        if (avail < 14 + int64_t(hdrSize))
            truncated();
        infoHeader(p, data + 14);
        const int bc = p.h.biBitCount;
        if (bc != 1 && bc != 4 && bc != 8 && bc != 16 && bc != 24 && bc != 32)
            invalid("TPxInternalDIB.LoadFromStream: Invalid BitCout");
        // For palette depths a count of 0 means the full table: 2, 16 or 256 entries.
        if (p.h.biClrUsed == 0 && bc <= 8)
            p.h.biClrUsed = 1u << bc;
        // 64 bits, because the count comes straight from the file and is multiplied by 4 below.
        const int64_t entries = p.h.biClrUsed;
        p.haveMasks = p.h.biCompression == kBiBitfields;
        // Masks inside a longer header take no room of their own.
        const int64_t maskBytes = p.haveMasks && hdrSize == 40 ? 12 : 0;
        // The bits may not start before the table ends. With the next check, which puts that start
        // within the data, this also proves the masks and table readable. For 8 bits and a 40-byte
        // header the least offset is 14 + 40 + 1024 = 1078.
        if (bfOffBits < 14 + int64_t(hdrSize) + entries * 4 + maskBytes)
            invalid("TPxInternalDIB.LoadFromFile: bfOffBits is too small");
        if (bfOffBits > avail)
            truncated();
        // Offset 54 serves both layouts: after a 40-byte header the masks follow separately, and
        // in a longer one they are its next fields.
        const uint8_t* q = data + 14 + 40;
        if (p.haveMasks) {
            for (int c = 0; c < 3; ++c)
                p.masks[c] = rd32(q + 4 * c);
        }
        q = data + 14 + hdrSize + maskBytes;
        readQuads(p, q, entries);
        // Capped only after the table's place and size were worked out from the file's own count.
        if (p.h.biClrUsed > 256)
            p.h.biClrUsed = 256;
    } else if (hdrSize == 12) {
        if (avail < 14 + 12)
            truncated();
        coreHeader(p, data + 14);
        const int bc = p.h.biBitCount;
        if (bc != 1 && bc != 4 && bc != 8 && bc != 24)
            invalid("TPxInternalDIB.LoadFromStream: Invalid BitCount");
        // The core header has no colour count, so the table is always full: with 4 bits it ends at
        // 26 + 48 = 74. 24 bits has none.
        const int64_t entries = bc == 24 ? 0 : (int64_t(1) << bc);
        if (bfOffBits < 14 + 12 + entries * 3)
            invalid("TPxInternalDIB.LoadFromFile: bfOffBits is too small");
        if (bfOffBits > avail)
            truncated();
        readTriples(p, data + 26, entries);
        p.h.biClrUsed = uint32_t(entries);
    } else {
        invalid("TPxInternalDIB.LoadFromStream: Invalid Bitmap Header Size");
    }
    // The header's image size is not trusted; the file size says where the
    // bits end, and it must lie within the data present. Writers that leave
    // it 0 mean the whole file.
    if (bfSize == 0)
        bfSize = avail;
    // Without this check bitsSize could become negative.
    if (bfSize < bfOffBits)
        invalid("TPxInternalDIB.LoadFromStream: Invalid Bits Size");
    if (bfSize > avail)
        truncated();
    p.bits = data + bfOffBits;
    p.bitsSize = bfSize - bfOffBits;
    DibImage d = finish(p, useFileMapping, "TPxInternalDIB.LoadFromStream: Invalid biBitCount");
    // The caller learns the file's stated size, not the space the pixels needed, so it can go on
    // after this bitmap in a longer buffer.
    if (consumed)
        *consumed = size_t(bfSize);
    return d;
}

DibImage ReadPackedDib(const uint8_t* data, size_t size, bool useFileMapping)
{
    const int64_t avail = int64_t(size);
    if (avail < 4)
        throw DibInvalid("TPxDIB.LoadFromClipboardFormat: Invalid Clipboard Data");
    const uint32_t hdrSize = rd32(data);
    Parsed p;
    // A packed DIB has no file header and no offset to the bits, so they start where the table
    // ends and this position must be computed.
    int64_t tableEnd = 0;
    if (hdrSize == 40 && avail >= 40) {
        infoHeader(p, data);
        const int bc = p.h.biBitCount;
        // Only palette formats carry a table unless it is counted.
        int64_t entries = p.h.biClrUsed;
        if (entries == 0 && bc <= 8)
            entries = int64_t(1) << bc;
        p.haveMasks = p.h.biCompression == kBiBitfields;
        // For 4 bits with an unstated count this is 40 + 64 = 104. The sum is 64-bit, so a huge
        // count fails the next check and does not wrap.
        tableEnd = 40 + (p.haveMasks ? 12 : 0) + entries * 4;
        if (tableEnd > avail)
            throw DibInvalid("TPxDIB.LoadFromClipboardFormat: Invalid Clipboard Data");
        const uint8_t* q = data + 40;
        if (p.haveMasks) {
            for (int c = 0; c < 3; ++c)
                p.masks[c] = rd32(q + 4 * c);
            // The masks stand between header and table and have to be stepped over.
            q += 12;
        }
        readQuads(p, q, entries);
        // Lowered to the number of entries kept, after tableEnd has used the full count.
        p.h.biClrUsed = uint32_t(std::min<int64_t>(entries, 256));
    } else if (hdrSize == 12 && avail >= 12) {
        coreHeader(p, data);
        const int bc = p.h.biBitCount;
        if (bc != 1 && bc != 4 && bc != 8 && bc != 24)
            invalid("TPxInternalDIB.LoadFromClipboardFormat: Invalid biBitCount");
        const int64_t entries = bc == 24 ? 0 : (int64_t(1) << bc);
        tableEnd = 12 + entries * 3;
        if (tableEnd > avail)
            throw DibInvalid("TPxDIB.LoadFromClipboardFormat: Invalid Clipboard Data");
        readTriples(p, data + 12, entries);
        p.h.biClrUsed = uint32_t(entries);
    } else {
        throw DibInvalid("TPxDIB.LoadFromClipboardFormat: Invalid Clipboard Data");
    }
    // No size field is consulted: the bits run to the end of the data, and finish decides whether
    // that is enough.
    p.bits = data + tableEnd;
    p.bitsSize = avail - tableEnd;
    return finish(p, useFileMapping, "TPxInternalDIB.LoadFromClipboardFormat: Invalid biBitCount");
}

namespace {

void writeInfoHeader(std::vector<uint8_t>& o, const BitmapInfoHeader& h)
{
    // The fields go out in file order and add up to the 40 bytes stated first; WriteBmp's offsets
    // depend on that.
    wr32(o, 40);
    wr32(o, uint32_t(h.biWidth));
    wr32(o, uint32_t(h.biHeight));
    wr16(o, h.biPlanes);
    wr16(o, h.biBitCount);
    wr32(o, h.biCompression);
    wr32(o, h.biSizeImage);
    wr32(o, uint32_t(h.biXPelsPerMeter));
    wr32(o, uint32_t(h.biYPelsPerMeter));
    wr32(o, h.biClrUsed);
    wr32(o, h.biClrImportant);
}

void writeTable(std::vector<uint8_t>& o, const DibImage& dib)
{
    // The same cap of 256 as in the callers. If the two differed, the header would announce a
    // table of another length than the one written.
    const uint32_t n = std::min<uint32_t>(dib.header.biClrUsed, 256);
    for (uint32_t i = 0; i < n; ++i) {
        const RgbQuad& q = dib.colors[i];
        o.insert(o.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, 0});
    }
}

} // namespace

std::vector<uint8_t> WriteBmp(const DibImage& dib)
{
    const uint32_t colors = std::min<uint32_t>(dib.header.biClrUsed, 256);
    std::vector<uint8_t> o;
    o.reserve(54 + colors * 4 + dib.bits.size());
    o.push_back('B');
    o.push_back('M');
    // File size: 14 + 40 header bytes, the table and the bits.
    wr32(o, uint32_t(54 + colors * 4 + dib.bits.size()));
    wr32(o, 0);
    // Where the bits start; 16 colours give 54 + 64 = 118.
    wr32(o, 54 + colors * 4);
    // A copy, so the capped count reaches the output without changing the source.
    BitmapInfoHeader h = dib.header;
    h.biClrUsed = colors;
    writeInfoHeader(o, h);
    writeTable(o, dib);
    o.insert(o.end(), dib.bits.begin(), dib.bits.end());
    return o;
}

std::vector<uint8_t> WritePackedDib(const DibImage& dib)
{
    // The layout of WriteBmp without the 14-byte file header, which is what ReadPackedDib takes.
    std::vector<uint8_t> o;
    BitmapInfoHeader h = dib.header;
    h.biClrUsed = std::min<uint32_t>(h.biClrUsed, 256);
    writeInfoHeader(o, h);
    writeTable(o, dib);
    o.insert(o.end(), dib.bits.begin(), dib.bits.end());
    return o;
}

// ---------------------------------------------------------------------------
// RLE decoding

namespace {

// One decoder for both: nibble mode writes 4-bit pixels.
DibImage decodeRle(const DibImage& src, bool nibbles, const char* const msgs[4])
{
    // msgs holds the error texts by kind: 0 for end of line, 1 for a jump, 2 for literal pixels, 3
    // for a run. Pixels the stream skips keep index 0 from derive.
    DibImage d = derive(src, nibbles ? 4 : 8, src.header.biHeight);
    d.header.biClrUsed = src.header.biClrUsed;
    const int64_t rows = src.absHeight();
    const size_t rowBytes = d.rowBytes();
    // Some encoders fill the row's padding too; that is accepted, anything
    // beyond the stored row is not.
    const int64_t width = nibbles ? int64_t(rowBytes) * 2 : int64_t(rowBytes);
    const uint8_t* s = src.bits.data();
    const size_t n = src.bits.size();
    size_t i = 0;
    // The write position, with y counting stored rows from 0. y may equal rows after the last line
    // end, but then nothing more can be drawn.
    int64_t x = 0, y = 0;
    auto put = [&](int64_t px, int v) {
        uint8_t* row = d.bits.data() + size_t(y) * rowBytes;
        if (nibbles)
            setIndex(d, row, int32_t(px), v);
        else
            row[px] = uint8_t(v);
    };
    // A source that simply stops ends the bitmap.
    while (i + 2 <= n) {
        const uint8_t a = s[i], b = s[i + 1];
        i += 2;
        if (a > 0) {
            // Checked before drawing, so put itself needs no bounds test.
            if (y >= rows || x + a > width)
                throw DibInvalid(msgs[3]);
            // In nibble mode the two halves of b alternate, high first: 05 12 draws 1 2 1 2 1.
            for (int k = 0; k < a; ++k)
                put(x + k, nibbles ? ((k & 1) ? (b & 15) : (b >> 4)) : b);
            x += a;
        } else if (b == 0) {
            // A line end is legal after the last row but not a second time.
            if (y >= rows)
                throw DibInvalid(msgs[0]);
            ++y;
            x = 0;
        } else if (b == 1) {
            break;
        } else if (b == 2) {
            // A jump has two more bytes, the distance right and the distance in rows. It may land
            // just past the last row or column, since drawing there is checked separately.
            if (i + 2 > n)
                throw DibInvalid(msgs[1]);
            const int dx = s[i], dy = s[i + 1];
            i += 2;
            if (x + dx > width || y + dy > rows)
                throw DibInvalid(msgs[1]);
            x += dx;
            y += dy;
        } else {
            // Literal data is padded to an even number of bytes. Five nibble pixels fill 3 bytes
            // and take (5 + 3) / 4 * 2 = 4; three 8-bit pixels take 4 as well.
            const size_t bytes = nibbles ? size_t(b + 3) / 4 * 2 : size_t(b + 1) / 2 * 2;
            if (y >= rows || x + b > width || i + bytes > n)
                throw DibInvalid(msgs[2]);
            for (int k = 0; k < b; ++k) {
                const int v = nibbles ? ((k & 1) ? (s[i + k / 2] & 15) : (s[i + k / 2] >> 4)) : s[i + k];
                put(x + k, v);
            }
            x += b;
            i += bytes;
        }
    }
    return d;
}

} // namespace

DibImage Convert8BitRLETo8BitRGB(const DibImage& src)
{
    if (src.header.biBitCount != 8 || src.header.biCompression != kBiRle8)
        badType("Convert8BitRLETo8BitRGB", kCombination);
    // The order must match the indices decodeRle uses.
    const char* msgs[4] = {"Convert8BitRLETo8BitRGB: Bad RLE Data 1", "Convert8BitRLETo8BitRGB: Bad RLE Data 2",
                           "Convert8BitRLETo8BitRGB: Bad RLE Data 3", "Convert8BitRLETo8BitRGB: Bad RLE Data 4"};
    return decodeRle(src, false, msgs);
}

DibImage Convert4BitRLETo4BitRGB(const DibImage& src)
{
    if (src.header.biBitCount != 4 || src.header.biCompression != kBiRle4)
        badType("Convert4BitRLETo4BitRGB", kCombination);
    const char* msgs[4] = {"Convert4BitRLETo4BitRGB: Bad RLE Data 5", "Convert4BitRLETo4BitRGB: Bad RLE Data 6",
                           "Convert4BitRLETo4BitRGB: Bad RLE Data 7", "Convert4BitRLETo4BitRGB: Bad RLE Data 8"};
    return decodeRle(src, true, msgs);
}

// ---------------------------------------------------------------------------
// RLE encoding

namespace {

// Collects the encoded stream and gives up with DibCompressionFailed once it would exceed the
// limit. startRow must come before the records of each row, because nibble mode counts down the
// pixels left in it.
class RleWriter {
public:
    RleWriter(size_t limit, const char* failMsg, bool nibbles) : limit_(limit), fail_(failMsg), nibbles_(nibbles)
    {
        out.reserve(limit);
    }
    std::vector<uint8_t> out;

    void room(size_t need)
    {
        // Callers ask for more than they write at once: the surplus is held for the closing
        // markers, so lack of space shows up before those are due.
        if (out.size() + need > limit_)
            throw DibCompressionFailed(fail_);
    }
    // A run of k source bytes (nibble mode: 2k pixels cut to those left).
    void run(int k, uint8_t v)
    {
        // Two bytes for the run, and four kept for the end of line and end of bitmap.
        room(6);
        // The count is in pixels, not bytes. It must be taken before left_ is lowered, because
        // count depends on left_.
        out.push_back(uint8_t(count(k)));
        out.push_back(v);
        left_ -= count(k);
    }
    void literal(const std::vector<uint8_t>& lit)
    {
        const size_t k = lit.size();
        if (k == 0)
            return;
        // After a zero byte the values 0, 1 and 2 are control codes, so a literal needs at least
        // three pixels. Shorter ones, two 8-bit pixels or one nibble byte, go out as runs of one
        // source byte.
        if (k <= (nibbles_ ? 1u : 2u)) {
            for (uint8_t v : lit)
                run(1, v);
            return;
        }
        // The padded data, two bytes in front of it and four for the closing markers.
        room((k + 1) / 2 * 2 + 6);
        out.push_back(0);
        out.push_back(uint8_t(count(int(k))));
        out.insert(out.end(), lit.begin(), lit.end());
        // Literal data must end on an even byte, which the decoder skips without drawing.
        if (k & 1)
            out.push_back(0);
        left_ -= count(int(k));
    }
    void endOfLine()
    {
        room(4);
        out.push_back(0);
        out.push_back(0);
    }
    void endOfBitmap()
    {
        room(2);
        out.push_back(0);
        out.push_back(1);
    }
    void startRow(int64_t pixels) { left_ = pixels; }

private:
    // A nibble byte stands for two pixels except at the end of an odd row: with width 5, three
    // equal bytes give min(6, 5) = 5.
    int64_t count(int k) const { return nibbles_ ? std::min<int64_t>(2 * int64_t(k), left_) : k; }
    size_t limit_;
    const char* fail_;
    bool nibbles_;
    int64_t left_ = 0;
};

void encodeRow(RleWriter& w, const uint8_t* row, size_t n, int maxLen)
{
    // What is still unwritten depends on the state: Single holds one byte in pending, Run holds
    // runLen copies of pending, and Literal holds two or more bytes in lit with no equal
    // neighbours. n must be at least 1, as row[0] is read at once. With 8 bits, 7 7 7 9 4 becomes
    // 03 07 01 09 01 04 and the line end.
    enum { Single, Run, Literal } state = Single;
    uint8_t pending = row[0];
    int runLen = 0;
    std::vector<uint8_t> lit;
    for (size_t i = 1; i < n; ++i) {
        const uint8_t b = row[i];
        switch (state) {
        case Single:
            if (b == pending) {
                state = Run;
                runLen = 2;
            } else {
                lit.assign({pending, b});
                state = Literal;
            }
            break;
        case Run:
            // maxLen keeps the pixel count within one byte: 255 bytes, or 127 in nibble mode,
            // which are 254 pixels.
            if (b == pending && runLen < maxLen) {
                ++runLen;
            } else {
                w.run(runLen, pending);
                pending = b;
                state = Single;
            }
            break;
        case Literal:
            // The last literal byte turns out to start a run, so it is taken back: A B followed by
            // B gives the literal A and a run of two B.
            if (b == lit.back()) {
                lit.pop_back();
                w.literal(lit);
                lit.clear();
                pending = b;
                runLen = 2;
                state = Run;
            } else if (int(lit.size()) < maxLen) {
                lit.push_back(b);
            } else {
                // The literal is full, so it is written and b starts afresh.
                w.literal(lit);
                lit.clear();
                pending = b;
                state = Single;
            }
            break;
        }
    }
    // The row's end leaves one unwritten group in any state, and it must go out before the line
    // end.
    switch (state) {
    case Single: w.run(1, pending); break;
    case Run: w.run(runLen, pending); break;
    case Literal: w.literal(lit); break;
    }
    w.endOfLine();
}

DibImage encodeRle(const DibImage& src, bool nibbles, const char* failMsg)
{
    const size_t rowBytes = src.rowBytes();
    const int32_t rows = src.absHeight();
    // The limit is the uncompressed size, so encoding fails rather than yield a larger result.
    RleWriter w(rowBytes * size_t(rows), failMsg, nibbles);
    // Bytes that hold pixels. The row's padding is left out, as it would add pixels beyond the
    // width.
    const size_t used = nibbles ? (size_t(src.width()) + 1) / 2 : size_t(src.width());
    for (int32_t r = 0; r < rows; ++r) {
        // Bottom-up order whatever the source's.
        const int32_t sr = src.topDown() ? rows - 1 - r : r;
        w.startRow(src.width());
        encodeRow(w, src.bits.data() + size_t(sr) * rowBytes, used, nibbles ? 127 : 255);
    }
    w.endOfBitmap();
    DibImage d;
    d.header = src.header;
    // The rows were written bottom-up, so the height becomes positive even for a top-down source.
    d.header.biHeight = rows;
    d.header.biCompression = nibbles ? kBiRle4 : kBiRle8;
    // Compressed bits have no size that follows from width and height, so it is recorded here.
    d.header.biSizeImage = uint32_t(w.out.size());
    d.colors = src.colors;
    d.useFileMapping = src.useFileMapping;
    d.bits = std::move(w.out);
    // The writer reserved the full uncompressed size; the unused part is given back.
    d.bits.shrink_to_fit();
    return d;
}

} // namespace

DibImage Convert8BitRGBTo8BitRLE(const DibImage& src)
{
    if (src.header.biBitCount != 8 || src.header.biCompression != kBiRgb)
        badType("Convert8BitRGBTo8BitRLE", kCombination);
    return encodeRle(src, false, "Convert8BitRGBTo8BitRLE: Compression Failed");
}

DibImage Convert4BitRGBTo4BitRLE(const DibImage& src)
{
    if (src.header.biBitCount != 4 || src.header.biCompression != kBiRgb)
        badType("Convert4BitRGBTo4BitRLE", kCombination);
    return encodeRle(src, true, "Convert4BitRGBTo4BitRLE: Compression Failed");
}

// ---------------------------------------------------------------------------
// Pixel access, widening, lookups, masks

int DibPixelIndex(const DibImage& dib, int32_t x, int32_t storageRow)
{
    // storageRow counts rows as they lie in memory, not from the top of the picture. Neither
    // coordinate is checked, and the bits must be uncompressed.
    const uint8_t* row = dib.bits.data() + size_t(storageRow) * dib.rowBytes();
    switch (dib.header.biBitCount) {
    // The counterpart of setIndex: x = 10 reads byte 1 shifted right by 5.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4);
    default: return row[x];
    }
}

RgbQuad DibPixelColor(const DibImage& dib, int32_t x, int32_t storageRow)
{
    if (dib.header.biBitCount == 24) {
        const uint8_t* p = dib.bits.data() + size_t(storageRow) * dib.rowBytes() + size_t(x) * 3;
        return {p[0], p[1], p[2], 0};
    }
    RgbQuad q = dib.colors[size_t(DibPixelIndex(dib, x, storageRow))];
    // Cleared so both paths return 0 here, which is also what keyMask puts in the colour it
    // compares with.
    q.rgbReserved = 0;
    return q;
}

namespace {

DibImage widen(const DibImage& src, int from, int to, const char* name)
{
    if (src.header.biBitCount != from || src.header.biCompression != kBiRgb)
        badType(name, kCombination);
    DibImage d = derive(src, to, src.header.biHeight);
    const size_t rb = d.rowBytes();
    // Indices are copied unchanged and derive brought the palette along, so each pixel keeps its
    // colour at the greater depth.
    for (int32_t r = 0; r < src.absHeight(); ++r)
        for (int32_t x = 0; x < src.width(); ++x)
            setIndex(d, d.bits.data() + size_t(r) * rb, x, DibPixelIndex(src, x, r));
    return d;
}

DibImage lookup(const DibImage& src, int from, const char* name)
{
    if (src.header.biBitCount != from || src.header.biCompression != kBiRgb)
        badType(name, kCombination);
    DibImage d = derive(src, 24, src.header.biHeight);
    // 24-bit pixels carry their own colour, so no table is announced.
    d.header.biClrUsed = 0;
    const size_t rb = d.rowBytes();
    for (int32_t r = 0; r < src.absHeight(); ++r) {
        uint8_t* row = d.bits.data() + size_t(r) * rb;
        for (int32_t x = 0; x < src.width(); ++x) {
            const RgbQuad q = DibPixelColor(src, x, r);
            row[3 * x] = q.rgbBlue;
            row[3 * x + 1] = q.rgbGreen;
            row[3 * x + 2] = q.rgbRed;
        }
    }
    return d;
}

DibImage keyMask(const DibImage& src, uint32_t maskColor)
{
    DibImage d = derive(src, 1, src.header.biHeight);
    // The mask gets a palette of its own, black for 0 and white for 1. The source's colours would
    // be wrong for these indices.
    d.colors = {};
    d.colors[1] = {255, 255, 255, 0};
    d.header.biClrUsed = 2;
    // maskColor has red in its low byte, while RgbQuad starts with blue: 0x0000FF is pure red.
    // Only exact matches become 1.
    const RgbQuad key{uint8_t(maskColor >> 16), uint8_t(maskColor >> 8), uint8_t(maskColor), 0};
    const size_t rb = d.rowBytes();
    for (int32_t r = 0; r < src.absHeight(); ++r)
        for (int32_t x = 0; x < src.width(); ++x)
            if (DibPixelColor(src, x, r) == key)
                setIndex(d, d.bits.data() + size_t(r) * rb, x, 1);
    return d;
}

} // namespace

DibImage Convert1BitRGBTo4BitRGB(const DibImage& src) { return widen(src, 1, 4, "Convert1BitRGBTo4BitRGB"); }
DibImage Convert1BitRGBTo8BitRGB(const DibImage& src) { return widen(src, 1, 8, "Convert1BitRGBTo8BitRGB"); }
DibImage Convert4BitRGBTo8BitRGB(const DibImage& src) { return widen(src, 4, 8, "Convert4BitRGBTo8BitRGB"); }
DibImage Convert1BitRGBToTrueColor(const DibImage& src) { return lookup(src, 1, "Convert1BitRGBToTrueColor"); }
DibImage Convert4BitRGBToTrueColor(const DibImage& src) { return lookup(src, 4, "Convert4BitRGBToTrueColor"); }
DibImage Convert8BitRGBToTrueColor(const DibImage& src) { return lookup(src, 8, "Convert8BitRGBToTrueColor"); }

DibImage ConvertTrueColorTo1BitRGB(const DibImage& src, uint32_t maskColor)
{
    if (src.header.biBitCount != 24 || src.header.biCompression != kBiRgb)
        badType("ConvertTrueColorTo1BitRGB", kBitcount);
    return keyMask(src, maskColor);
}

DibImage Convert4BitRGBTo1BitRGB(const DibImage& src, uint32_t maskColor)
{
    if (src.header.biBitCount != 4 || src.header.biCompression != kBiRgb)
        badType("Convert4BitRGBTo1BitRGB", kBitcount);
    return keyMask(src, maskColor);
}

DibImage Convert8BitTo1BitRGB(const DibImage& src, uint32_t maskColor)
{
    if (src.header.biBitCount != 8 || src.header.biCompression != kBiRgb)
        badType("Convert8BitTo1BitRGB", kBitcountOrCompression);
    return keyMask(src, maskColor);
}

// ---------------------------------------------------------------------------
// Palette reduction by variance split

namespace {

// One colour with the number of pixels it stands for. key is the caller's own number for it: a
// 5-6-5 cell, a pixel or a palette index.
struct SplitItem {
    int c[3]; // red, green, blue
    uint32_t w; // weight
    uint32_t key; // what the caller maps back
};

// Builds a palette by halving a set of colours maxDepth times, which gives at most 2^maxDepth
// entries. Afterwards entries is the palette and indexOf maps each key given to its entry. The
// progress function is held by reference and must outlive the splitter.
class Splitter {
public:
    Splitter(int maxDepth, const DibProgressFunc& progress, size_t keys)
        : indexOf(keys, 0), maxDepth_(maxDepth), progress_(progress)
    {
    }
    std::vector<RgbQuad> entries;
    std::vector<uint8_t> indexOf;

    void split(SplitItem* first, SplitItem* last, int depth)
    {
        // Empty halves add no entry, so an image with few colours gets a palette smaller than the
        // maximum.
        if (first == last)
            return;
        // Weighted sums and sums of squares give the variance of each channel as the mean square
        // less the squared mean.
        double sw = 0, s[3] = {0, 0, 0}, sq[3] = {0, 0, 0};
        for (const SplitItem* it = first; it != last; ++it)
            for (int c = 0; c < 3; ++c) {
                s[c] += double(it->w) * it->c[c];
                sq[c] += double(it->w) * it->c[c] * it->c[c];
            }
        for (const SplitItem* it = first; it != last; ++it)
            sw += it->w;
        double mean[3], var[3];
        for (int c = 0; c < 3; ++c) {
            mean[c] = sw > 0 ? s[c] / sw : 0;
            // Rounding can push a variance of zero slightly below it, hence the lower bound.
            var[c] = sw > 0 ? std::max(0.0, sq[c] / sw - mean[c] * mean[c]) : 0;
        }
        if (depth >= maxDepth_) {
            // Leaves are numbered in the order reached. At the depths used, 4 and 8, there are at
            // most 256, so the number fits a byte.
            const uint8_t index = uint8_t(entries.size());
            entries.push_back(
                {uint8_t(std::lround(mean[2])), uint8_t(std::lround(mean[1])), uint8_t(std::lround(mean[0])), 0});
            for (const SplitItem* it = first; it != last; ++it)
                indexOf[it->key] = index;
            if (progress_)
                progress_(int(entries.size()));
            return;
        }
        int axis;
        // The channel with the largest weighted variance is split, with weights 3 for red, 4 for
        // green and 2 for blue. Variances 100, 70 and 160 give 300, 280 and 320, so blue is taken.
        // Ties favour red, then green.
        if (3 * var[0] >= 4 * var[1] && 3 * var[0] >= 2 * var[2])
            axis = 0;
        else if (4 * var[1] >= 3 * var[0] && 4 * var[1] >= 2 * var[2])
            axis = 1;
        else
            axis = 2;
        const double m = mean[axis];
        // Items are reordered in place, which is why they carry a key. When the values on the axis
        // are all equal they go to the first half, and the second call gets an empty range.
        SplitItem* mid = std::partition(first, last, [&](const SplitItem& it) { return it.c[axis] <= m; });
        split(first, mid, depth + 1);
        split(mid, last, depth + 1);
    }

private:
    int maxDepth_;
    const DibProgressFunc& progress_;
};

DibImage reduced(const DibImage& src, int bitCount, const std::vector<RgbQuad>& entries)
{
    DibImage d = derive(src, bitCount, src.header.biHeight);
    // The source's palette is cleared first, so entries past the new ones do not linger.
    d.colors = {};
    std::copy(entries.begin(), entries.end(), d.colors.begin());
    d.header.biClrUsed = uint32_t(entries.size());
    return d;
}

DibImage trueColorLow(const DibImage& src, int depth, const DibProgressFunc& progress)
{
    // Cells of 5-6-5 bits: pixel count and the sums of the dropped bits.
    struct Cell {
        uint32_t n = 0, r = 0, g = 0, b = 0;
    };
    // One cell for each of the 2^16 values cellOf can return.
    std::vector<Cell> cells(65536);
    const int32_t w = src.width(), h = src.absHeight();
    const size_t rb = src.rowBytes();
    // The top 5, 6 and 5 bits of red, green and blue: 255, 0, 8 gives 31 << 11 | 1 = 63489.
    auto cellOf = [](const uint8_t* p) { return (p[2] >> 3) << 11 | (p[1] >> 2) << 5 | (p[0] >> 3); };
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* row = src.bits.data() + size_t(r) * rb;
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = row + 3 * x;
            Cell& c = cells[size_t(cellOf(p))];
            ++c.n;
            // Summing the dropped low bits lets a cell stand for the mean of its pixels and not
            // for its lower corner.
            c.r += p[2] & 7;
            c.g += p[1] & 3;
            c.b += p[0] & 7;
        }
    }
    std::vector<SplitItem> items;
    for (uint32_t i = 0; i < 65536; ++i) {
        const Cell& c = cells[i];
        if (!c.n)
            continue;
        // Red values 41 and 46 share the base 40; their low bits 1 and 6 average to 3, so the item
        // gets 43.
        items.push_back({{int((i >> 11) << 3) + int(c.r / c.n), int(((i >> 5) & 63) << 2) + int(c.g / c.n),
                          int((i & 31) << 3) + int(c.b / c.n)},
                         c.n,
                         i});
    }
    Splitter s(depth, progress, 65536);
    s.split(items.data(), items.data() + items.size(), 0);
    DibImage d = reduced(src, depth, s.entries);
    const size_t drb = d.rowBytes();
    // The second pass looks up each pixel's cell, so pixels of one cell always get the same entry.
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* row = src.bits.data() + size_t(r) * rb;
        for (int32_t x = 0; x < w; ++x)
            setIndex(d, d.bits.data() + size_t(r) * drb, x, s.indexOf[size_t(cellOf(row + 3 * x))]);
    }
    return d;
}

DibImage trueColorHigh(const DibImage& src, int depth, const DibProgressFunc& progress)
{
    const int32_t w = src.width(), h = src.absHeight();
    const size_t rb = src.rowBytes();
    std::vector<SplitItem> items;
    // One item per pixel, so memory and time grow with the picture, unlike the fixed cell table of
    // trueColorLow.
    items.reserve(size_t(w) * size_t(h));
    uint32_t k = 0;
    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* row = src.bits.data() + size_t(r) * rb;
        for (int32_t x = 0; x < w; ++x, ++k)
            items.push_back({{row[3 * x + 2], row[3 * x + 1], row[3 * x]}, 1, k});
    }
    // Each pixel lands in the leaf its value leads to, which is what a
    // descent of the split tree would find.
    Splitter s(depth, progress, items.size());
    s.split(items.data(), items.data() + items.size(), 0);
    DibImage d = reduced(src, depth, s.entries);
    const size_t drb = d.rowBytes();
    // k numbers the pixels and must advance in the same order as when the items were made, or the
    // pixels would get each other's entries.
    k = 0;
    for (int32_t r = 0; r < h; ++r)
        for (int32_t x = 0; x < w; ++x, ++k)
            setIndex(d, d.bits.data() + size_t(r) * drb, x, s.indexOf[k]);
    return d;
}

} // namespace

DibImage Convert8BitRGBTo4BitRGB(const DibImage& src, const DibProgressFunc& progress)
{
    if (src.header.biBitCount != 8 || src.header.biCompression != kBiRgb)
        badType("Convert8BitRGBTo4BitRGB", kBitcountOrCompression);
    const int32_t w = src.width(), h = src.absHeight();
    // Palette entries are weighted by the pixels using them. Unused ones are left out below, so
    // they do not pull the new colours.
    std::vector<uint32_t> count(256, 0);
    for (int32_t r = 0; r < h; ++r)
        for (int32_t x = 0; x < w; ++x)
            ++count[size_t(DibPixelIndex(src, x, r))];
    std::vector<SplitItem> items;
    for (uint32_t i = 0; i < 256; ++i)
        if (count[i])
            items.push_back({{src.colors[i].rgbRed, src.colors[i].rgbGreen, src.colors[i].rgbBlue}, count[i], i});
    // Depth 4 gives at most 16 entries, as many as a nibble can address.
    Splitter s(4, progress, 256);
    s.split(items.data(), items.data() + items.size(), 0);
    DibImage d = reduced(src, 4, s.entries);
    const size_t drb = d.rowBytes();
    for (int32_t r = 0; r < h; ++r)
        for (int32_t x = 0; x < w; ++x)
            setIndex(d, d.bits.data() + size_t(r) * drb, x, s.indexOf[size_t(DibPixelIndex(src, x, r))]);
    return d;
}

// The function's own name is put into the error text by #name, so renaming one changes its message
// as well.
#define PX_TRUECOLOR_REDUCTION(name, depth, fn)                                                                        \
    DibImage name(const DibImage& src, const DibProgressFunc& progress)                                                \
    {                                                                                                                  \
        if (src.header.biBitCount != 24 || src.header.biCompression != kBiRgb)                                         \
            badType(#name, kBitcount);                                                                                 \
        return fn(src, depth, progress);                                                                               \
    }
PX_TRUECOLOR_REDUCTION(ConvertTrueColorTo8BitRGBLow, 8, trueColorLow)
PX_TRUECOLOR_REDUCTION(ConvertTrueColorTo4BitRGBLow, 4, trueColorLow)
PX_TRUECOLOR_REDUCTION(ConvertTrueColorTo8BitRGBHigh, 8, trueColorHigh)
PX_TRUECOLOR_REDUCTION(ConvertTrueColorTo4BitRGBHigh, 4, trueColorHigh)
#undef PX_TRUECOLOR_REDUCTION

// ---------------------------------------------------------------------------
// Error diffusion

namespace {

// 6 * 7 * 5 levels make 210 colours. ConvertDibToHalftone and HalftoneColors must use the same
// tables, or the indices would point to other colours.
const int kRedLevels[6] = {0x00, 0x33, 0x66, 0x99, 0xCC, 0xFF};
const int kGreenLevels[7] = {0x00, 0x2B, 0x55, 0x80, 0xAB, 0xD6, 0xFF};
const int kBlueLevels[5] = {0x00, 0x40, 0x80, 0xC0, 0xFF};

int nearestLevel(const int* levels, int n, int v)
{
    // Diffused error can push a value outside 0 to 255; it is clamped for the choice only. Ties
    // keep the lower level: blue 32 lies midway between 0 and 64 and yields 0.
    v = std::clamp(v, 0, 255);
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (std::abs(levels[i] - v) < std::abs(levels[best] - v))
            best = i;
    return best;
}

DibImage plainSource(const DibImage& src)
{
    // The diffusion and depth converters address pixels directly, which works on uncompressed rows
    // only. Anything already plain is returned as a copy.
    const DibPixelFormat pf = DibPixelFormatOf(src.header);
    if (pf == pf4BitRLE)
        return Convert4BitRLETo4BitRGB(src);
    if (pf == pf8BitRLE)
        return Convert8BitRLETo8BitRGB(src);
    return src;
}

// Serpentine scan; quantise(desired[3], level[3]) returns the index.
template <class Quantise> DibImage diffuse(const DibImage& in, int bitCount, Quantise quantise)
{
    const DibImage src = plainSource(in);
    DibImage d = derive(src, bitCount, src.header.biHeight);
    const int32_t w = src.width(), h = src.absHeight();
    // Three errors per pixel, for the previous row and the current one.
    std::vector<int> above(size_t(w) * 3, 0), cur(size_t(w) * 3, 0);
    const size_t rb = d.rowBytes();
    for (int32_t r = 0; r < h; ++r) {
        std::fill(cur.begin(), cur.end(), 0);
        // Even rows run left to right and odd ones back, so errors do not drift to one side.
        const int dir = (r & 1) ? -1 : 1;
        for (int32_t i = 0; i < w; ++i) {
            const int32_t x = dir > 0 ? i : w - 1 - i;
            // The neighbour just handled in this row; at the start of a scan it lies outside, and
            // its errors count as 0.
            const int32_t behind = x - dir;
            const bool hasBehind = behind >= 0 && behind < w;
            const RgbQuad q = DibPixelColor(src, x, r);
            const int value[3] = {q.rgbRed, q.rgbGreen, q.rgbBlue};
            int desired[3], level[3];
            for (int c = 0; c < 3; ++c) {
                const int eAbove = r > 0 ? above[size_t(x) * 3 + c] : 0;
                const int ePrev = hasBehind ? cur[size_t(behind) * 3 + c] : 0;
                const int eDiag = r > 0 && hasBehind ? above[size_t(behind) * 3 + c] : 0;
                // Errors are level minus desired, so a share is subtracted. In the first
                // monochrome row a grey of 100 becomes black with error -100, and the next 100
                // becomes 100 + 1200 / 32 = 137, which turns white. The weights 12, 12 and 5 sum
                // to 29 of 32, so a little error fades out.
                desired[c] = value[c] - (12 * eAbove + 12 * ePrev + 5 * eDiag) / 32;
            }
            // quantise must also fill level, as the errors below are computed from it.
            const int index = quantise(desired, level);
            for (int c = 0; c < 3; ++c)
                cur[size_t(x) * 3 + c] = level[c] - desired[c];
            setIndex(d, d.bits.data() + size_t(r) * rb, x, index);
        }
        // The finished row's errors become those above the next row.
        std::swap(above, cur);
    }
    return d;
}

} // namespace

const std::array<RgbQuad, 215>& HalftoneColors()
{
    // Built once, on first use. Level combinations fill 0 to 209 by (r * 7 + g) * 5 + b, so 1, 2,
    // 3 is entry 48. The last five are fixed colours that the diffusion does not choose.
    static const std::array<RgbQuad, 215> colors = [] {
        std::array<RgbQuad, 215> a{};
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 7; ++g)
                for (int b = 0; b < 5; ++b)
                    a[size_t((r * 7 + g) * 5 + b)] = {uint8_t(kBlueLevels[b]), uint8_t(kGreenLevels[g]),
                                                      uint8_t(kRedLevels[r]), 0};
        const uint32_t extra[5] = {0x000080, 0x008080, 0x800080, 0xC0C0C0, 0x808080};
        for (int i = 0; i < 5; ++i)
            a[size_t(210 + i)] = {uint8_t(extra[i] >> 16), uint8_t(extra[i] >> 8), uint8_t(extra[i]), 0};
        return a;
    }();
    return colors;
}

const std::array<RgbQuad, 2>& BlackWhiteColors()
{
    static const std::array<RgbQuad, 2> colors = {RgbQuad{0, 0, 0, 0}, RgbQuad{255, 255, 255, 0}};
    return colors;
}

DibImage ConvertDibToHalftone(const DibImage& src)
{
    // The index formula must stay the one that HalftoneColors fills by.
    DibImage d = diffuse(src, 8, [](const int* desired, int* level) {
        const int r = nearestLevel(kRedLevels, 6, desired[0]);
        const int g = nearestLevel(kGreenLevels, 7, desired[1]);
        const int b = nearestLevel(kBlueLevels, 5, desired[2]);
        level[0] = kRedLevels[r];
        level[1] = kGreenLevels[g];
        level[2] = kBlueLevels[b];
        return (r * 7 + g) * 5 + b;
    });
    // derive carried over the source's palette, which has nothing to do with the new indices.
    d.colors = {};
    std::copy(HalftoneColors().begin(), HalftoneColors().end(), d.colors.begin());
    d.header.biClrUsed = 215;
    return d;
}

DibImage ConvertDibToMonochrome(const DibImage& src)
{
    DibImage d = diffuse(src, 1, [](const int* desired, int* level) {
        // 384 is three times 128, so the mean of the channels decides and the result is a neutral
        // black or white.
        const bool white = desired[0] + desired[1] + desired[2] >= 384;
        level[0] = level[1] = level[2] = white ? 255 : 0;
        return white ? 1 : 0;
    });
    d.colors = {};
    std::copy(BlackWhiteColors().begin(), BlackWhiteColors().end(), d.colors.begin());
    d.header.biClrUsed = 2;
    return d;
}

// ---------------------------------------------------------------------------

DibImage ConvertDibPixelFormat(const DibImage& src, DibPixelFormat target, int quality, const DibProgressFunc& progress,
                               uint32_t maskColor)
{
    // Throws for a header of no known format. quality matters only when reducing 24 bits to 8 or
    // 4, progress only in palette reductions, and maskColor only for a 1-bit target.
    const DibPixelFormat from = DibPixelFormatOf(src.header);
    if (target == from)
        return src;
    // Both diffusing targets are handled before the switch, because they decode RLE themselves and
    // set their own palettes.
    if (target == pfHalftone)
        return ConvertDibToHalftone(src);
    if (target == pfMonochrome)
        return ConvertDibToMonochrome(src);
    const DibImage s = plainSource(src);
    const int fromBits = s.header.biBitCount;
    // An RLE target is reached by way of its plain depth. From 8-bit RLE to 4-bit RLE the image is
    // decoded, reduced to 16 colours and encoded again.
    const DibPixelFormat base = target == pf4BitRLE ? pf4Bit : target == pf8BitRLE ? pf8Bit : target;
    DibImage d;
    switch (base) {
    case pf1Bit:
        d = fromBits == 1   ? s
            : fromBits == 4 ? Convert4BitRGBTo1BitRGB(s, maskColor)
            : fromBits == 8 ? Convert8BitTo1BitRGB(s, maskColor)
                            : ConvertTrueColorTo1BitRGB(s, maskColor);
        break;
    case pf4Bit:
        if (fromBits == 1)
            d = Convert1BitRGBTo4BitRGB(s);
        else if (fromBits == 4)
            d = s;
        else if (fromBits == 8)
            d = Convert8BitRGBTo4BitRGB(s, progress);
        else
            d = quality ? ConvertTrueColorTo4BitRGBHigh(s, progress) : ConvertTrueColorTo4BitRGBLow(s, progress);
        break;
    case pf8Bit:
        if (fromBits == 1)
            d = Convert1BitRGBTo8BitRGB(s);
        else if (fromBits == 4)
            d = Convert4BitRGBTo8BitRGB(s);
        else if (fromBits == 8)
            d = s;
        else
            d = quality ? ConvertTrueColorTo8BitRGBHigh(s, progress) : ConvertTrueColorTo8BitRGBLow(s, progress);
        break;
    case pf24Bit:
        d = fromBits == 1   ? Convert1BitRGBToTrueColor(s)
            : fromBits == 4 ? Convert4BitRGBToTrueColor(s)
            : fromBits == 8 ? Convert8BitRGBToTrueColor(s)
                            : s;
        break;
    default: throw DibInvalidParameter("TPxInternalDIB.ConvertPixelFormat: Invalid PixelFormat");
    }
    if (target == pf4BitRLE)
        return Convert4BitRGBTo4BitRLE(d);
    if (target == pf8BitRLE)
        return Convert8BitRGBTo8BitRLE(d);
    return d;
}
