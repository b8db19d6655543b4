// Drawing a symbol: finder, alignment and timing patterns, format and version
// information (BCH codes), and the codewords in their zigzag.
#include "qrcode/MatrixUtil.h"

#include <algorithm>
#include <cstdlib>

#include "qrcode/MaskUtil.h"

namespace qrenc {

namespace {

// Remainder of value * x^(degree of poly) divided by poly, over GF(2).
uint32_t bchCode(uint32_t value, uint32_t poly)
{
    int polyMsb = 31 - __builtin_clz(poly);
    value <<= polyMsb;
    while (value >= (1u << polyMsb)) {
        int msb = 31 - __builtin_clz(value);
        value ^= poly << (msb - polyMsb);
    }
    return value;
}

void placeFinder(ByteMatrix& m, int r0, int c0)
{
    const int n = m.width();
    for (int dy = -1; dy <= 7; ++dy) {
        for (int dx = -1; dx <= 7; ++dx) {
            int r = r0 + dy, c = c0 + dx;
            if (r < 0 || c < 0 || r >= n || c >= n)
                continue;
            int8_t v = 0;
            if (dy >= 0 && dy <= 6 && dx >= 0 && dx <= 6)
                v = std::max(std::abs(dy - 3), std::abs(dx - 3)) != 2;
            m.set(r, c, v);
        }
    }
}

} // namespace

uint32_t MatrixUtil::FormatInfoBits(ErrorCorrectionLevel level, int mask)
{
    uint32_t data = static_cast<uint32_t>(FormatBits(level) << 3 | mask);
    return ((data << 10) | bchCode(data, 0x537)) ^ 0x5412;
}

uint32_t MatrixUtil::VersionInfoBits(int version)
{
    return (static_cast<uint32_t>(version) << 12) | bchCode(static_cast<uint32_t>(version), 0x1F25);
}

void placeFormatInfo(ByteMatrix& m, uint32_t bits)
{
    const int n = m.width();
    for (int i = 0; i < 15; ++i) {
        int8_t bit = (bits >> i) & 1;
        if (i < 6)
            m.set(i, 8, bit);
        else if (i == 6)
            m.set(7, 8, bit);
        else if (i == 7)
            m.set(8, 8, bit);
        else if (i == 8)
            m.set(8, 7, bit);
        else
            m.set(8, 14 - i, bit);
        if (i < 8)
            m.set(8, n - 1 - i, bit);
        else
            m.set(n - 15 + i, 8, bit);
    }
}

// Everything up to the data: finders, dark module, alignment, timing, format and version information.
void placeFunctionPatterns(ByteMatrix& m, ErrorCorrectionLevel level, int mask, const QrVersion& version)
{
    const int n = version.side();
    m.reset(n, n);
    placeFinder(m, 0, 0);
    placeFinder(m, 0, n - 7);
    placeFinder(m, n - 7, 0);
    m.set(n - 8, 8, 1);
    for (int a = 0; a < version.numAlignmentCentres; ++a) {
        for (int b = 0; b < version.numAlignmentCentres; ++b) {
            int cr = version.alignmentCentres[a], cc = version.alignmentCentres[b];
            if (m.get(cr, cc) != -1)
                continue;
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx)
                    m.set(cr + dy, cc + dx, std::max(std::abs(dy), std::abs(dx)) != 1);
        }
    }
    for (int i = 8; i <= n - 9; ++i) {
        if (m.get(6, i) == -1)
            m.set(6, i, i % 2 == 0);
        if (m.get(i, 6) == -1)
            m.set(i, 6, i % 2 == 0);
    }
    placeFormatInfo(m, MatrixUtil::FormatInfoBits(level, mask));
    if (version.number >= 7) {
        uint32_t bits = MatrixUtil::VersionInfoBits(version.number);
        for (int i = 0; i < 18; ++i) {
            int8_t bit = (bits >> i) & 1;
            int a = n - 11 + i % 3, b = i / 3;
            m.set(b, a, bit);
            m.set(a, b, bit);
        }
    }
}

// Fills the empty cells with the codeword bits; mask < 0 leaves them unmasked.
// dataCells, when given, receives the flat index of every data cell.
void placeData(ByteMatrix& m, const std::vector<uint8_t>& codewords, int mask, std::vector<int>* dataCells)
{
    const int n = m.width();
    int8_t* cells = m.data();
    const size_t totalBits = codewords.size() * 8;
    size_t bit = 0;
    bool upward = true;
    for (int right = n - 1; right >= 1; right -= 2) {
        if (right == 6)
            right = 5;
        for (int step = 0; step < n; ++step) {
            int row = upward ? n - 1 - step : step;
            for (int k = 0; k < 2; ++k) {
                int col = right - k;
                int idx = row * n + col;
                if (cells[idx] != -1)
                    continue;
                int8_t v = 0;
                if (bit < totalBits)
                    v = (codewords[bit >> 3] >> (7 - (bit & 7))) & 1;
                ++bit;
                if (mask >= 0 && MaskUtil::MaskCondition(mask, row, col))
                    v ^= 1;
                cells[idx] = v;
                if (dataCells)
                    dataCells->push_back(idx);
            }
        }
        upward = !upward;
    }
}

void MatrixUtil::BuildMatrix(const std::vector<uint8_t>& codewords, ErrorCorrectionLevel level, int mask,
                             const QrVersion& version, ByteMatrix& matrix)
{
    placeFunctionPatterns(matrix, level, mask, version);
    placeData(matrix, codewords, mask, nullptr);
}

} // namespace qrenc
