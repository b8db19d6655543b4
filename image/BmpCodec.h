// BMP reading and writing, the RLE4/RLE8 codecs and the pixel-format
// conversions of the DIB classes. Pure logic over byte buffers: no Qt, so
// tests and the fuzz target drive it directly.
#pragma once

#include "qsl/PxErrors.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

constexpr uint32_t kPxBiRgb = 0;
constexpr uint32_t kPxBiRle8 = 1;
constexpr uint32_t kPxBiRle4 = 2;
constexpr uint32_t kPxBiBitfields = 3;

constexpr int32_t kPxDefaultPelsPerMeter = 3780;
// Largest bits block we build; a few bytes of RLE or a forged header must
// not make us allocate gigabytes.
constexpr int64_t kPxMaxBitsSize = int64_t(256) << 20;

struct TPxRGBQuad {
    uint8_t rgbBlue = 0;
    uint8_t rgbGreen = 0;
    uint8_t rgbRed = 0;
    uint8_t rgbReserved = 0;
    bool operator==(const TPxRGBQuad&) const = default;
};

struct TPxBitmapInfoHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // negative: rows are stored top-down
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = kPxBiRgb;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = kPxDefaultPelsPerMeter;
    int32_t biYPelsPerMeter = kPxDefaultPelsPerMeter;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

enum TPxDIBPixelFormat {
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
struct TPxDIBImage {
    TPxBitmapInfoHeader header;
    std::array<TPxRGBQuad, 256> colors{};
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
using TPxProgressFunc = std::function<void(int done)>;

int64_t PxRowBytes(int64_t width, int bitCount);

// A blank image; width > 0, height != 0, colours 0..256, bit count 1/4/8/24.
TPxDIBImage PxCreateDIB(int32_t width, int32_t height, int colors, int bitCount,
                        bool useFileMapping = true);
TPxDIBPixelFormat PxGetPixelFormat(const TPxBitmapInfoHeader& h);

// A BMP file image; *consumed gets the bytes the file takes (bfSize).
TPxDIBImage PxReadBmp(const uint8_t* data, size_t size, size_t* consumed = nullptr,
                      bool useFileMapping = true);
// A packed DIB (header, colour table, bits), the clipboard's form.
TPxDIBImage PxReadPackedDIB(const uint8_t* data, size_t size, bool useFileMapping = true);
std::vector<uint8_t> PxWriteBmp(const TPxDIBImage& dib);
std::vector<uint8_t> PxWritePackedDIB(const TPxDIBImage& dib);

// RLE codecs.
TPxDIBImage Convert8BitRLETo8BitRGB(const TPxDIBImage& src);
TPxDIBImage Convert4BitRLETo4BitRGB(const TPxDIBImage& src);
TPxDIBImage Convert8BitRGBTo8BitRLE(const TPxDIBImage& src);
TPxDIBImage Convert4BitRGBTo4BitRLE(const TPxDIBImage& src);

// Widening and colour-table lookups.
TPxDIBImage Convert1BitRGBTo4BitRGB(const TPxDIBImage& src);
TPxDIBImage Convert1BitRGBTo8BitRGB(const TPxDIBImage& src);
TPxDIBImage Convert4BitRGBTo8BitRGB(const TPxDIBImage& src);
TPxDIBImage Convert1BitRGBToTrueColor(const TPxDIBImage& src);
TPxDIBImage Convert4BitRGBToTrueColor(const TPxDIBImage& src);
TPxDIBImage Convert8BitRGBToTrueColor(const TPxDIBImage& src);

// Key-colour masks; maskColor is 0x00BBGGRR.
TPxDIBImage ConvertTrueColorTo1BitRGB(const TPxDIBImage& src, uint32_t maskColor);
TPxDIBImage Convert4BitRGBTo1BitRGB(const TPxDIBImage& src, uint32_t maskColor);
TPxDIBImage Convert8BitTo1BitRGB(const TPxDIBImage& src, uint32_t maskColor);

// Palette reductions by variance split.
TPxDIBImage Convert8BitRGBTo4BitRGB(const TPxDIBImage& src, const TPxProgressFunc& progress = {});
TPxDIBImage ConvertTrueColorTo8BitRGBLow(const TPxDIBImage& src, const TPxProgressFunc& progress = {});
TPxDIBImage ConvertTrueColorTo4BitRGBLow(const TPxDIBImage& src, const TPxProgressFunc& progress = {});
TPxDIBImage ConvertTrueColorTo8BitRGBHigh(const TPxDIBImage& src, const TPxProgressFunc& progress = {});
TPxDIBImage ConvertTrueColorTo4BitRGBHigh(const TPxDIBImage& src, const TPxProgressFunc& progress = {});

// Error diffusion to the halftone palette and to black and white.
TPxDIBImage PxConvertToHalftone(const TPxDIBImage& src);
TPxDIBImage PxConvertToMonochrome(const TPxDIBImage& src);

// quality: 0 Low, 1 High.
TPxDIBImage PxConvertPixelFormat(const TPxDIBImage& src, TPxDIBPixelFormat target, int quality,
                                 const TPxProgressFunc& progress, uint32_t maskColor);

// The colour of one pixel (x, storage row) of a non-RLE image.
TPxRGBQuad PxPixelColor(const TPxDIBImage& dib, int32_t x, int32_t storageRow);
// The palette index of one pixel of a 1, 4 or 8-bit image.
int PxPixelIndex(const TPxDIBImage& dib, int32_t x, int32_t storageRow);

// The shared palettes: 215 halftone colours, black and white.
const std::array<TPxRGBQuad, 215>& PxHalftoneColors();
const std::array<TPxRGBQuad, 2>& PxBlackWhiteColors();
