// The masks and the penalty rules, on rows and columns packed into bits; the mask
// choice of the pipeline (Encoder::SelectMaskPattern) shares that packed form.
#include "qrcode/MaskUtil.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qrcode/MatrixUtil.h"
#include "qrcode/QrEncoder.h"

namespace qrenc {

bool MaskUtil::MaskCondition(int mask, int i, int j)
{
    switch (mask) {
    case 0: return (i + j) % 2 == 0;
    case 1: return i % 2 == 0;
    case 2: return j % 3 == 0;
    case 3: return (i + j) % 3 == 0;
    case 4: return (i / 2 + j / 3) % 2 == 0;
    case 5: return (i * j) % 2 + (i * j) % 3 == 0;
    case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    case 7: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
    }
    return false;
}

namespace {

template <int M> inline bool maskAt(int i, int j)
{
    if constexpr (M == 0)
        return ((i + j) & 1) == 0;
    if constexpr (M == 1)
        return (i & 1) == 0;
    if constexpr (M == 2)
        return j % 3 == 0;
    if constexpr (M == 3)
        return (i + j) % 3 == 0;
    if constexpr (M == 4)
        return ((i / 2 + j / 3) & 1) == 0;
    if constexpr (M == 5)
        return (i * j) % 2 + (i * j) % 3 == 0;
    if constexpr (M == 6)
        return (((i * j) % 2 + (i * j) % 3) & 1) == 0;
    if constexpr (M == 7)
        return (((i + j) % 2 + (i * j) % 3) & 1) == 0;
    return false;
}

// One row or column of up to 192 modules as bits, module j in bit j; the
// penalty rules then test whole words at a time.
struct Line {
    uint64_t w[3] = {0, 0, 0};
};

inline Line operator&(const Line& a, const Line& b) { return {{a.w[0] & b.w[0], a.w[1] & b.w[1], a.w[2] & b.w[2]}}; }
inline Line operator|(const Line& a, const Line& b) { return {{a.w[0] | b.w[0], a.w[1] | b.w[1], a.w[2] | b.w[2]}}; }
inline Line operator^(const Line& a, const Line& b) { return {{a.w[0] ^ b.w[0], a.w[1] ^ b.w[1], a.w[2] ^ b.w[2]}}; }
inline Line operator~(const Line& a) { return {{~a.w[0], ~a.w[1], ~a.w[2]}}; }
// Bit j of the result is bit j + k (k in 1..63).
inline Line down(const Line& a, int k)
{
    return {{a.w[0] >> k | a.w[1] << (64 - k), a.w[1] >> k | a.w[2] << (64 - k), a.w[2] >> k}};
}
// Bit j of the result is bit j - k (k in 1..63); the low bits become 0.
inline Line up(const Line& a, int k)
{
    return {{a.w[0] << k, a.w[1] << k | a.w[0] >> (64 - k), a.w[2] << k | a.w[1] >> (64 - k)}};
}
inline int popcount(const Line& a)
{
    return __builtin_popcountll(a.w[0]) + __builtin_popcountll(a.w[1]) + __builtin_popcountll(a.w[2]);
}
// Bits 0..m-1.
inline Line firstBits(int m)
{
    Line r;
    for (int i = 0; i < 3; ++i) {
        int k = m - 64 * i;
        r.w[i] = k <= 0 ? 0 : k >= 64 ? ~uint64_t(0) : (uint64_t(1) << k) - 1;
    }
    return r;
}

struct Penalties {
    int n1 = 0, n2 = 0, n3 = 0, n4 = 0;
    int total() const { return n1 + n2 + n3 + n4; }
};

// Rules 1 and 3 along one line of n modules.
inline void scoreLine(const Line& r, const Line& valid5, const Line& valid7, const Line& valid11, const Line& from4,
                      Penalties& p)
{
    const Line s1 = down(r, 1), s2 = down(r, 2), s3 = down(r, 3), s4 = down(r, 4);
    // Rule 1: a run of L >= 5 holds L - 4 uniform windows of 5; its first one scores 2 more.
    const Line uniform = ~(r ^ s1) & ~(r ^ s2) & ~(r ^ s3) & ~(r ^ s4) & valid5;
    const Line runStart = (r ^ up(r, 1)) | Line{{1, 0, 0}};
    p.n1 += popcount(uniform) + 2 * popcount(uniform & runStart);
    // Rule 3: 1011101 with 4 light modules after it or before it, inside the line.
    const Line s5 = down(r, 5), s6 = down(r, 6);
    const Line pattern = r & ~s1 & s2 & s3 & s4 & ~s5 & s6 & valid7;
    if ((pattern.w[0] | pattern.w[1] | pattern.w[2]) == 0)
        return;
    const Line after = ~(down(r, 7) | down(r, 8) | down(r, 9) | down(r, 10)) & valid11;
    const Line before = ~(up(r, 1) | up(r, 2) | up(r, 3) | up(r, 4)) & from4;
    p.n3 += 40 * popcount(pattern & (after | before));
}

Penalties scorePacked(const std::vector<Line>& rows, const std::vector<Line>& cols, int n)
{
    Penalties p;
    const Line valid5 = firstBits(n - 4), valid7 = firstBits(n - 6), valid11 = firstBits(n - 10);
    const Line from4 = ~firstBits(4);
    const Line valid2 = firstBits(n - 1);
    int dark = 0;
    for (int i = 0; i < n; ++i) {
        scoreLine(rows[i], valid5, valid7, valid11, from4, p);
        scoreLine(cols[i], valid5, valid7, valid11, from4, p);
        dark += popcount(rows[i]);
        if (i + 1 < n) {
            const Line& a = rows[i];
            const Line& b = rows[i + 1];
            p.n2 += 3 * popcount(~(a ^ down(a, 1)) & ~(a ^ b) & ~(b ^ down(b, 1)) & valid2);
        }
    }
    const int all = n * n;
    p.n4 = 10 * (std::abs(2 * dark - all) * 10 / all);
    return p;
}

Penalties scoreMatrix(const ByteMatrix& m)
{
    const int n = m.width();
    std::vector<Line> rows(n), cols(n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) {
            const uint64_t v = m.get(r, c) == 1;
            rows[r].w[c >> 6] |= v << (c & 63);
            cols[c].w[r >> 6] |= v << (r & 63);
        }
    return scorePacked(rows, cols, n);
}

// Masks the data cells of one candidate and packs it into rows and columns.
template <int M>
void maskAndPack(const int8_t* cells, const uint8_t* isData, int n, std::vector<Line>& rows, std::vector<Line>& cols)
{
    for (int i = 0; i < n; ++i)
        rows[i] = cols[i] = Line{};
    for (int r = 0; r < n; ++r) {
        const int8_t* row = cells + r * n;
        const uint8_t* data = isData + r * n;
        Line& line = rows[r];
        const uint64_t colBit = uint64_t(1) << (r & 63);
        const int colWord = r >> 6;
        for (int c = 0; c < n; ++c) {
            const uint64_t v = static_cast<uint64_t>(row[c] ^ (data[c] & static_cast<uint8_t>(maskAt<M>(r, c))));
            line.w[c >> 6] |= v << (c & 63);
            cols[c].w[colWord] |= colBit & (0 - v);
        }
    }
}

using MaskPackFn = void (*)(const int8_t*, const uint8_t*, int, std::vector<Line>&, std::vector<Line>&);
constexpr MaskPackFn kMaskAndPack[8] = {maskAndPack<0>, maskAndPack<1>, maskAndPack<2>, maskAndPack<3>,
                                        maskAndPack<4>, maskAndPack<5>, maskAndPack<6>, maskAndPack<7>};

} // namespace

// The rules take a square matrix, as every symbol is.
int MaskUtil::PenaltyRule1(const ByteMatrix& m) { return scoreMatrix(m).n1; }
int MaskUtil::PenaltyRule2(const ByteMatrix& m) { return scoreMatrix(m).n2; }
int MaskUtil::PenaltyRule3(const ByteMatrix& m) { return scoreMatrix(m).n3; }
int MaskUtil::PenaltyRule4(const ByteMatrix& m) { return scoreMatrix(m).n4; }
int MaskUtil::CalculateMaskPenalty(const ByteMatrix& m) { return scoreMatrix(m).total(); }

int Encoder::SelectMaskPattern(const std::vector<uint8_t>& codewords, const QrVersion& version,
                               ErrorCorrectionLevel level)
{
    // The function patterns and the unmasked data are the same for every mask;
    // each candidate only flips the data cells and rewrites the format bits.
    ByteMatrix base;
    placeFunctionPatterns(base, level, 0, version);
    std::vector<int> dataCells;
    dataCells.reserve(static_cast<size_t>(version.totalCodewords) * 8 + 8);
    placeData(base, codewords, -1, &dataCells);
    const int n = base.width();
    std::vector<uint8_t> isData(static_cast<size_t>(n) * n, 0);
    for (int idx : dataCells)
        isData[idx] = 1;
    std::vector<Line> rows(n), cols(n);
    int best = 0, bestPenalty = 0;
    for (int mask = 0; mask < 8; ++mask) {
        placeFormatInfo(base, MatrixUtil::FormatInfoBits(level, mask));
        kMaskAndPack[mask](base.data(), isData.data(), n, rows, cols);
        const int penalty = scorePacked(rows, cols, n).total();
        if (mask == 0 || penalty < bestPenalty) {
            best = mask;
            bestPenalty = penalty;
        }
    }
    return best;
}

} // namespace qrenc
