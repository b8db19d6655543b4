// BMP reading and writing, the RLE4/RLE8 codecs and the pixel-format
// conversions of the DIB classes. Pure logic over byte buffers: no Qt, so
// tests and the fuzz target drive it directly.
#pragma once

#include "image/ImageErrors.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;

constexpr int32_t kDefaultPelsPerMeter = 3780;
// Largest bits block we build; a few bytes of RLE or a forged header must
// not make us allocate gigabytes.
constexpr int64_t kMaxBitsSize = int64_t(256) << 20;

struct RgbQuad {
    uint8_t rgbBlue = 0;
    uint8_t rgbGreen = 0;
    uint8_t rgbRed = 0;
    uint8_t rgbReserved = 0;
    bool operator==(const RgbQuad&) const = default;
};

struct BitmapInfoHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0; // negative: rows are stored top-down
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = kBiRgb;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = kDefaultPelsPerMeter;
    int32_t biYPelsPerMeter = kDefaultPelsPerMeter;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

enum DibPixelFormat {
    pf1Bit = 0,
    pf4Bit = 1,
    pf4BitRLE = 2,
    pf8Bit = 3,
    pf8BitRLE = 4,
    pf24Bit = 5,
    pfHalftone = 6,
    pfMonochrome = 7,
};

// One image: header, colour table and bits (rows 4-byte aligned).
struct DibImage {
    BitmapInfoHeader header;
    std::array<RgbQuad, 256> colors{};
    std::vector<uint8_t> bits;
    bool useFileMapping = true;

    int32_t width() const { return header.biWidth; }
    int32_t absHeight() const { return header.biHeight < 0 ? -header.biHeight : header.biHeight; }
    bool topDown() const { return header.biHeight < 0; }
    size_t rowBytes() const;
    // Storage row of picture row y (0 = top).
    int32_t storageRow(int32_t y) const { return topDown() ? y : absHeight() - 1 - y; }
};

// Called with the number of palette entries made so far by a reduction.
using DibProgressFunc = std::function<void(int done)>;

int64_t DibRowBytes(int64_t width, int bitCount);

// A blank image; width > 0, height != 0, colours 0..256, bit count 1/4/8/24.
DibImage CreateDibImage(int32_t width, int32_t height, int colors, int bitCount, bool useFileMapping = true);
DibPixelFormat DibPixelFormatOf(const BitmapInfoHeader& h);

// A BMP file image; *consumed gets the bytes the file takes (bfSize).
DibImage ReadBmp(const uint8_t* data, size_t size, size_t* consumed = nullptr, bool useFileMapping = true);
// A packed DIB (header, colour table, bits), the clipboard's form.
DibImage ReadPackedDib(const uint8_t* data, size_t size, bool useFileMapping = true);
std::vector<uint8_t> WriteBmp(const DibImage& dib);
std::vector<uint8_t> WritePackedDib(const DibImage& dib);

// RLE codecs.
DibImage Convert8BitRLETo8BitRGB(const DibImage& src);
DibImage Convert4BitRLETo4BitRGB(const DibImage& src);
DibImage Convert8BitRGBTo8BitRLE(const DibImage& src);
DibImage Convert4BitRGBTo4BitRLE(const DibImage& src);

// Widening and colour-table lookups.
DibImage Convert1BitRGBTo4BitRGB(const DibImage& src);
DibImage Convert1BitRGBTo8BitRGB(const DibImage& src);
DibImage Convert4BitRGBTo8BitRGB(const DibImage& src);
DibImage Convert1BitRGBToTrueColor(const DibImage& src);
DibImage Convert4BitRGBToTrueColor(const DibImage& src);
DibImage Convert8BitRGBToTrueColor(const DibImage& src);

// Key-colour masks; maskColor is 0x00BBGGRR.
DibImage ConvertTrueColorTo1BitRGB(const DibImage& src, uint32_t maskColor);
DibImage Convert4BitRGBTo1BitRGB(const DibImage& src, uint32_t maskColor);
DibImage Convert8BitTo1BitRGB(const DibImage& src, uint32_t maskColor);

// Palette reductions by variance split.
DibImage Convert8BitRGBTo4BitRGB(const DibImage& src, const DibProgressFunc& progress = {});
DibImage ConvertTrueColorTo8BitRGBLow(const DibImage& src, const DibProgressFunc& progress = {});
DibImage ConvertTrueColorTo4BitRGBLow(const DibImage& src, const DibProgressFunc& progress = {});
DibImage ConvertTrueColorTo8BitRGBHigh(const DibImage& src, const DibProgressFunc& progress = {});
DibImage ConvertTrueColorTo4BitRGBHigh(const DibImage& src, const DibProgressFunc& progress = {});

// Error diffusion to the halftone palette and to black and white.
DibImage ConvertDibToHalftone(const DibImage& src);
DibImage ConvertDibToMonochrome(const DibImage& src);

// quality: 0 Low, 1 High.
DibImage ConvertDibPixelFormat(const DibImage& src, DibPixelFormat target, int quality, const DibProgressFunc& progress,
                               uint32_t maskColor);

// The colour of one pixel (x, storage row) of a non-RLE image.
RgbQuad DibPixelColor(const DibImage& dib, int32_t x, int32_t storageRow);
// The palette index of one pixel of a 1, 4 or 8-bit image.
int DibPixelIndex(const DibImage& dib, int32_t x, int32_t storageRow);

// The shared palettes: 215 halftone colours, black and white.
const std::array<RgbQuad, 215>& HalftoneColors();
const std::array<RgbQuad, 2>& BlackWhiteColors();
