// The error-correction tables of the standard and the table of the 40 versions
// built from them at compile time.
#include "qrcode/QrVersion.h"

namespace qrenc {

namespace {

// EC codewords per block and number of blocks, levels L, M, Q, H, versions 1..40.
constexpr uint8_t kEcPerBlock[4][40] = {
    {7,  10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
};
constexpr uint8_t kNumBlocks[4][40] = {
    {1, 1, 1, 1,  1,  2,  2,  2,  2,  4,  4,  4,  4,  4,  6,  6,  6,  6,  7,  8,
     8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,  9,  10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {1,  1,  2,  2,  4,  4,  6,  6,  8,  8,  8,  10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {1,  1,  2,  4,  4,  4,  5,  6,  8,  8,  11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
};

// Modules left for codewords once the function patterns are drawn.
constexpr int rawDataModules(int v)
{
    int n = (16 * v + 128) * v + 64;
    if (v >= 2) {
        int align = v / 7 + 2;
        n -= (25 * align - 10) * align - 55;
        if (v >= 7)
            n -= 36;
    }
    return n;
}

constexpr std::array<QrVersion, 40> makeVersions()
{
    std::array<QrVersion, 40> out{};
    for (int v = 1; v <= 40; ++v) {
        QrVersion& ver = out[v - 1];
        ver.number = v;
        ver.totalCodewords = rawDataModules(v) / 8;
        // Alignment centres: evenly spaced from the last one back to 6, as tabulated in the standard.
        if (v >= 2) {
            int count = v / 7 + 2;
            int step = (v == 32) ? 26 : (v * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
            ver.numAlignmentCentres = count;
            ver.alignmentCentres[0] = 6;
            int pos = 17 + 4 * v - 7;
            for (int i = count - 1; i >= 1; --i, pos -= step)
                ver.alignmentCentres[i] = static_cast<uint8_t>(pos);
        }
        for (int l = 0; l < 4; ++l) {
            EcBlocks& b = ver.ecBlocks[l];
            b.ecCodewordsPerBlock = kEcPerBlock[l][v - 1];
            int blocks = kNumBlocks[l][v - 1];
            int data = ver.totalCodewords - b.ecCodewordsPerBlock * blocks;
            int longBlocks = data % blocks;
            b.groups[0] = Ecb{blocks - longBlocks, data / blocks};
            b.groups[1] = Ecb{longBlocks, longBlocks ? data / blocks + 1 : 0};
        }
    }
    return out;
}

constexpr std::array<QrVersion, 40> kVersions = makeVersions();

} // namespace

int FormatBits(ErrorCorrectionLevel level)
{
    static constexpr int bits[4] = {1, 0, 3, 2};
    return bits[static_cast<int>(level)];
}

const QrVersion& VersionForNumber(int number) { return kVersions[number - 1]; }

} // namespace qrenc
