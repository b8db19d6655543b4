// The encoder against published vectors and against libqrencode.
#include <gtest/gtest.h>
#include <qrencode.h>

#include <random>
#include <string>
#include <vector>

#include "qrcode/MaskUtil.h"
#include "qrcode/MatrixUtil.h"
#include "qrcode/QrEncoder.h"

using namespace qrenc;

namespace {

std::vector<uint8_t> hex(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

// Builds a matrix from text rows, '1' being dark. The first row sets the width, so there must be
// at least one row and none may be longer than the first.
ByteMatrix matrixFrom(const std::vector<std::string>& rows)
{
    ByteMatrix m(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            m.set(static_cast<int>(r), static_cast<int>(c), rows[r][c] == '1');
    return m;
}

// Mask number read from the first format-information copy of a finished matrix.
int readMask(const ByteMatrix& m, ErrorCorrectionLevel* level = nullptr)
{
    // Collects the 15 format bits, least significant first: down column 8 from row 0, round the
    // corner at (8, 8), then left along row 8 to column 0.
    uint32_t bits = 0;
    auto bit = [&](int i, int row, int col) { bits |= static_cast<uint32_t>(m.get(row, col) & 1) << i; };
    for (int i = 0; i < 6; ++i)
        bit(i, i, 8);
    // Bits 6 to 8 are placed by hand because the path steps over row 6 and column 6, which hold
    // the timing patterns.
    bit(6, 7, 8);
    bit(7, 8, 8);
    bit(8, 8, 7);
    for (int i = 9; i < 15; ++i)
        bit(i, 8, 14 - i);
    // Format information is stored XORed with 0x5412. Undoing that leaves the level in bits 14-13
    // and the mask in bits 12-10. For example 0x77C4 becomes 0x23D6, whose top bits 01 mean level
    // L and whose next three bits 000 mean mask 0.
    bits ^= 0x5412;
    if (level) {
        // Indexed by the two level bits as the standard codes them (00 is M, 01 is L), which is
        // not the order of error correction strength.
        static const ErrorCorrectionLevel byBits[4] = {ErrorCorrectionLevel::M, ErrorCorrectionLevel::L,
                                                       ErrorCorrectionLevel::H, ErrorCorrectionLevel::Q};
        *level = byBits[bits >> 13];
    }
    return (bits >> 10) & 7;
}

} // namespace

TEST(QrFormatInfo, LevelLMasks)
{
    const uint32_t expected[8] = {0x77C4, 0x72F3, 0x7DAA, 0x789D, 0x662F, 0x6318, 0x6C41, 0x6976};
    for (int mask = 0; mask < 8; ++mask)
        EXPECT_EQ(MatrixUtil::FormatInfoBits(ErrorCorrectionLevel::L, mask), expected[mask]) << mask;
    EXPECT_EQ(MatrixUtil::FormatInfoBits(ErrorCorrectionLevel::H, 7), 0x083Bu);
    // Level M with mask 0 has all data bits zero, hence zero check bits too, so what remains is
    // the bare XOR constant.
    EXPECT_EQ(MatrixUtil::FormatInfoBits(ErrorCorrectionLevel::M, 0), 0x5412u);
}

TEST(QrVersionInfo, KnownVersions)
{
    // The top six of the 18 bits are the version itself: 0x07C94 >> 12 is 7 and 0x28C69 >> 12 is
    // 40. The lower twelve are check bits.
    EXPECT_EQ(MatrixUtil::VersionInfoBits(7), 0x07C94u);
    EXPECT_EQ(MatrixUtil::VersionInfoBits(8), 0x085BCu);
    EXPECT_EQ(MatrixUtil::VersionInfoBits(40), 0x28C69u);
}

TEST(QrVersionInfo, WrittenIntoBothCopiesFromVersion7)
{
    QrCode code;
    // 140 bytes are too many for version 6 at level L and fit version 7, the first version that
    // carries version information.
    ASSERT_TRUE(Encoder::EncodeBytes(std::string(140, 'x'), ErrorCorrectionLevel::L, code));
    ASSERT_EQ(code.version, 7);
    const int n = code.matrix.width();
    uint32_t topRight = 0, bottomLeft = 0;
    for (int i = 0; i < 18; ++i) {
        // Bit i lies in a block six rows by three columns next to the top right finder; the other
        // copy is its transpose. With a side of 45, bit 0 is at row 0, column 34, and bit 17 at
        // row 5, column 36.
        topRight |= static_cast<uint32_t>(code.matrix.get(i / 3, n - 11 + i % 3)) << i;
        bottomLeft |= static_cast<uint32_t>(code.matrix.get(n - 11 + i % 3, i / 3)) << i;
    }
    EXPECT_EQ(topRight, 0x07C94u);
    EXPECT_EQ(bottomLeft, 0x07C94u);
}

TEST(QrVersionTable, CapacitiesAndLayout)
{
    // Total codewords of a version, then the data share at each level; the rest of the total is
    // error correction. Versions 9 and 10 are the pair where the character count field widens.
    struct Case {
        int version;
        int total;
        int dataL;
        int dataM;
        int dataQ;
        int dataH;
    };
    for (const Case& c : {Case{1, 26, 19, 16, 13, 9}, Case{9, 292, 232, 182, 132, 100},
                          Case{10, 346, 274, 216, 154, 122}, Case{40, 3706, 2956, 2334, 1666, 1276}}) {
        const QrVersion& v = VersionForNumber(c.version);
        EXPECT_EQ(v.totalCodewords, c.total) << c.version;
        EXPECT_EQ(v.dataCodewords(ErrorCorrectionLevel::L), c.dataL) << c.version;
        EXPECT_EQ(v.dataCodewords(ErrorCorrectionLevel::M), c.dataM) << c.version;
        EXPECT_EQ(v.dataCodewords(ErrorCorrectionLevel::Q), c.dataQ) << c.version;
        EXPECT_EQ(v.dataCodewords(ErrorCorrectionLevel::H), c.dataH) << c.version;
    }
    // 5-Q: two blocks of 15 and two of 16 data codewords, 18 EC codewords each.
    const EcBlocks& b = VersionForNumber(5).ecBlocksFor(ErrorCorrectionLevel::Q);
    // The groups must add up to the whole symbol: 2 * 15 + 2 * 16 = 62 data codewords and 4 * 18 =
    // 72 for error correction, 134 together.
    EXPECT_EQ(b.ecCodewordsPerBlock, 18);
    EXPECT_EQ(b.groups[0].count, 2);
    EXPECT_EQ(b.groups[0].dataCodewords, 15);
    EXPECT_EQ(b.groups[1].count, 2);
    EXPECT_EQ(b.groups[1].dataCodewords, 16);
}

TEST(QrVersionTable, AlignmentCentres)
{
    struct Case {
        int version;
        std::vector<int> centres;
    };
    for (const Case& c : {Case{1, {}}, Case{2, {6, 18}}, Case{7, {6, 22, 38}}, Case{14, {6, 26, 46, 66}},
                          Case{32, {6, 34, 60, 86, 112, 138}}, Case{40, {6, 30, 58, 86, 114, 142, 170}}}) {
        const QrVersion& v = VersionForNumber(c.version);
        // Just the first numAlignmentCentres entries count, so the comparison stops there. Version
        // 1 has none and gives an empty list.
        std::vector<int> got(v.alignmentCentres.begin(), v.alignmentCentres.begin() + v.numAlignmentCentres);
        EXPECT_EQ(got, c.centres) << c.version;
    }
}

TEST(QrReedSolomon, PublishedBlocks)
{
    struct Case {
        std::vector<uint8_t> data;
        std::vector<uint8_t> ec;
    };
    const Case cases[] = {
        // "01234567" in numeric mode, 1-M.
        {hex({0x10, 0x20, 0x0C, 0x56, 0x61, 0x80, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11}),
         hex({0xA5, 0x24, 0xD4, 0xC1, 0xED, 0x36, 0xC7, 0x87, 0x2C, 0x55})},
        // "HELLO WORLD" in alphanumeric mode, 1-M.
        {hex({0x20, 0x5B, 0x0B, 0x78, 0xD1, 0x72, 0xDC, 0x4D, 0x43, 0x40, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11}),
         hex({0xC4, 0x23, 0x27, 0x77, 0xEB, 0xD7, 0xE7, 0xE2, 0x5D, 0x17})},
    };
    // One encoder serves both blocks, so anything it keeps from the first must not change the
    // second.
    ReedSolomonEncoder rs;
    for (const Case& c : cases)
        EXPECT_EQ(Encoder::ComputeEcBytes(c.data.data(), c.data.size(), 10, rs), c.ec);
}

// Checks the EC bytes against long division by the generator polynomial. A leading zero codeword
// would vanish from a polynomial's coefficients, so a marker 1 is put in front of the data and its
// own remainder is taken out again. This works because the remainder of a sum is the sum of the
// remainders, and addition in this field is XOR.
TEST(QrReedSolomon, MatchesPolynomialDivision)
{
    // The fixed seed gives the same data on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    ReedSolomonEncoder rs;
    for (int numEc : {7, 10, 18, 30}) {
        std::vector<uint8_t> data(40);
        for (auto& d : data)
            d = static_cast<uint8_t>(rng());
        data[0] = 0; // a leading zero codeword must still count
        std::vector<uint8_t> shifted(data);
        shifted.insert(shifted.begin(), 1); // keep the leading zero inside the polynomial
        // Appending numEc zeros multiplies the message by x^numEc, which makes room for the
        // remainder. The marker then stands at x^(40 + numEc).
        shifted.resize(shifted.size() + numEc, 0);
        GenericGfPoly dividend(shifted);
        auto [q, r] = dividend.divide(rs.generator(numEc));
        std::vector<uint8_t> rem = r.coefficients();
        if (r.isZero())
            rem.clear();
        // The remainder can have fewer than numEc coefficients when its leading ones are zero.
        // Padding on the left lines it up with the EC bytes, which have a fixed length.
        rem.insert(rem.begin(), numEc - rem.size(), 0);
        // Remove the marker term x^(40+numEc): its remainder alone is subtracted.
        std::vector<uint8_t> marker(1 + 40 + numEc, 0);
        marker[0] = 1;
        auto [q2, r2] = GenericGfPoly(marker).divide(rs.generator(numEc));
        std::vector<uint8_t> rem2 = r2.coefficients();
        // No zero check is needed here: a bare power of x is not divisible by the generator, whose
        // roots are all nonzero.
        rem2.insert(rem2.begin(), numEc - rem2.size(), 0);
        for (int i = 0; i < numEc; ++i)
            rem[i] ^= rem2[i];
        EXPECT_EQ(Encoder::ComputeEcBytes(data.data(), data.size(), numEc, rs), rem) << numEc;
    }
}

TEST(QrBitStream, EmptyTextPadsVersion1)
{
    ASSERT_EQ(Encoder::ChooseVersion(0), 1);
    BitArray bits = Encoder::WriteBytes("", 1);
    Encoder::TerminateBits(19, bits);
    // Mode 0100, a count of eight zero bits and the four-bit terminator make exactly two bytes.
    // The other 17 of the 19 codewords are padding, alternating from 0xEC.
    std::vector<uint8_t> expected = {0x40, 0x00};
    for (int i = 0; i < 17; ++i)
        expected.push_back(i % 2 ? 0x11 : 0xEC);
    EXPECT_EQ(bits.toBytes(), expected);
}

TEST(QrBitStream, SeventeenCharactersFillVersion1)
{
    BitArray bits = Encoder::WriteBytes("ABCDEFGHIJKLMNOPQ", 1);
    // 4 mode bits, 8 count bits and 17 * 8 data bits make 148. The 19 codewords hold 152, so the
    // terminator fills the last four bits and no pad byte follows.
    EXPECT_EQ(bits.size(), 148u);
    Encoder::TerminateBits(19, bits);
    EXPECT_EQ(bits.size(), 152u);
    std::vector<uint8_t> bytes = bits.toBytes();
    EXPECT_EQ(bytes[0], 0x41); // mode 0100, count 17 = 0001 0001
    // The low half of the count (0001) followed by the high half of 'A' (0x41): the 12-bit header
    // leaves characters straddling byte borders.
    EXPECT_EQ(bytes[1], 0x14);
    EXPECT_EQ(bytes[18], 0x10); // last nibble of 'Q' (0x51), then the terminator
}

TEST(QrBitStream, DigitsUseByteModeAndWideCountFromVersion10)
{
    std::vector<uint8_t> b = Encoder::WriteBytes("0123456789", 1).toBytes();
    EXPECT_EQ(b[0], 0x40); // byte mode, count 10 (8 bits): 0100 0000 1010 ...
    // Low half of the count, 1010, then the high half of '0' (0x30). Digits are kept as bytes and
    // not packed as numeric mode would.
    EXPECT_EQ(b[1], 0xA3);
    std::vector<uint8_t> w = Encoder::WriteBytes(std::string(231, 'a'), 10).toBytes();
    EXPECT_EQ(w[0], 0x40); // 16-bit count 231 = 0x00E7
    EXPECT_EQ(w[1], 0x0E);
    // The last four count bits, 0111, then the high half of 'a' (0x61).
    EXPECT_EQ(w[2], 0x76);
}

// Both sides of several capacity limits at level L. Version 1 has 19 codewords: (152 - 4 - 8) / 8
// = 17 bytes. Version 10 has 274 and a 16-bit count: (2192 - 4 - 16) / 8 = 271 after rounding
// down. Version 0 is the answer when even version 40 is too small.
TEST(QrVersionChoice, CapacityBoundaries)
{
    struct Case {
        size_t bytes;
        int version;
    };
    for (const Case& c : {Case{0, 1}, Case{17, 1}, Case{18, 2}, Case{32, 2}, Case{33, 3}, Case{230, 9}, Case{231, 10},
                          Case{271, 10}, Case{272, 11}, Case{2953, 40}, Case{2954, 0}, Case{100000, 0}})
        EXPECT_EQ(Encoder::ChooseVersion(c.bytes), c.version) << c.bytes << " bytes";
}

TEST(QrText, WideToUtf8)
{
    struct Case {
        std::u16string in;
        std::string out;
    };
    // A surrogate pair becomes one four-byte sequence, while a lone surrogate becomes U+FFFD and
    // the character after it is kept. The last expected string is split in two because "\xBDa"
    // would be read as one hex escape.
    for (const Case& c :
         {Case{u"", ""}, Case{u"JA1ABC", "JA1ABC"}, Case{u"\u7121", "\xE7\x84\xA1"}, Case{u"\uFF71", "\xEF\xBD\xB1"},
          Case{u"\u00E9", "\xC3\xA9"}, Case{u"\U0001F600", "\xF0\x9F\x98\x80"},
          Case{std::u16string(1, u'\xD800') + u"a",
               "\xEF\xBF\xBD"
               "a"}})
        EXPECT_EQ(Encoder::WideToUtf8(c.in), c.out);
    // One kanji takes three bytes of the capacity.
    QrCode code;
    ASSERT_TRUE(Encoder::Encode(std::u16string(5, u'\u7121') + u"AB", ErrorCorrectionLevel::L, code));
    EXPECT_EQ(code.version, 1); // 17 bytes
    // The same QrCode is used again, so a second Encode has to replace the earlier result.
    ASSERT_TRUE(Encoder::Encode(std::u16string(6, u'\u7121'), ErrorCorrectionLevel::L, code));
    EXPECT_EQ(code.version, 2); // 18 bytes
}

TEST(QrPenalty, RulesOnSmallMatrices)
{
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        int n1, n2, n3, n4;
    };
    // The four numbers are runs, 2x2 blocks, finder-like patterns and dark share. In dark5 ten
    // lines score 3 each, 16 blocks score 3 each, and 100 % is ten steps of 5 % away from 50 %, at
    // 10 points a step.
    const Case cases[] = {
        // All dark: five runs of 5 in rows and columns, 16 blocks, 100 % dark.
        {"dark5", {"11111", "11111", "11111", "11111", "11111"}, 30, 48, 0, 100},
        // Checkerboard: no runs, no blocks, 13 of 25 dark.
        {"checker", {"10101", "01010", "10101", "01010", "10101"}, 0, 0, 0, 0},
        // A run of 6 scores 4; 21 of 36 dark is 58 %, one full 5 % step.
        {"run6", {"111111", "010101", "101010", "010101", "101010", "010101"}, 4, 0, 0, 10},
    };
    for (const Case& c : cases) {
        ByteMatrix m = matrixFrom(c.rows);
        EXPECT_EQ(MaskUtil::PenaltyRule1(m), c.n1) << c.name;
        EXPECT_EQ(MaskUtil::PenaltyRule2(m), c.n2) << c.name;
        EXPECT_EQ(MaskUtil::PenaltyRule3(m), c.n3) << c.name;
        EXPECT_EQ(MaskUtil::PenaltyRule4(m), c.n4) << c.name;
        EXPECT_EQ(MaskUtil::CalculateMaskPenalty(m), c.n1 + c.n2 + c.n3 + c.n4) << c.name;
    }
}

TEST(QrPenalty, DarkShareInFullFivePercentSteps)
{
    struct Case {
        int dark;
        int n4;
    }; // of 400 modules
    // One 5 % step is 20 of the 400 modules, and partial steps are dropped: 219 is 54.75 % and
    // scores 0, 220 is 55 % and scores 10. The limits mirror each other below half, at 180 and
    // 181.
    for (const Case& c : {Case{200, 0}, Case{219, 0}, Case{220, 10}, Case{180, 10}, Case{181, 0}, Case{239, 10},
                          Case{240, 20}, Case{0, 100}}) {
        ByteMatrix m(20, 20);
        m.clear(0);
        for (int i = 0; i < c.dark; ++i)
            m.set(i / 20, i % 20, 1);
        EXPECT_EQ(MaskUtil::PenaltyRule4(m), c.n4) << c.dark;
    }
}

// The 1011101 pattern scores only with four light modules beside it inside the matrix; the space
// beyond the edge does not count as light.
TEST(QrPenalty, FinderLikePatternNeedsFourLightModulesInside)
{
    struct Case {
        std::string row;
        int n3;
    };
    const Case cases[] = {
        {"10111010000", 40}, // followed by 4 light
        {"00001011101", 40}, // preceded by 4 light
        {"000010111010000", 40}, // both: counted once
        {"1011101000", 0}, // only 3 light after, the symbol ends
        {"0001011101000", 0}, // 3 light on each side
        {"101110100001011101", 80}, // two positions sharing one light run each count
    };
    for (const Case& c : cases) {
        const size_t n = c.row.size();
        // A square with everything else light. Each crossing line then holds at most one dark
        // module and cannot match, so the whole score comes from the pattern's own line.
        std::vector<std::string> rows(n, std::string(n, '0'));
        rows[0] = c.row;
        EXPECT_EQ(MaskUtil::PenaltyRule3(matrixFrom(rows)), c.n3) << c.row;
        // The same pattern down a column scores the same.
        std::vector<std::string> cols(n, std::string(n, '0'));
        for (size_t i = 0; i < n; ++i)
            cols[i][0] = c.row[i];
        EXPECT_EQ(MaskUtil::PenaltyRule3(matrixFrom(cols)), c.n3) << c.row << " (column)";
    }
}

// The rules read literally, one module at a time.
struct LiteralPenalty {
    // Held by reference, so the matrix must outlive this object.
    const ByteMatrix& m;
    int n() const { return m.width(); }
    // Reads module k of a row or of a column, so that the rules can run one loop for both
    // directions.
    int at(bool rows, int line, int k) const { return rows ? m.get(line, k) : m.get(k, line); }
    int rule1() const
    {
        int score = 0;
        for (bool rows : {true, false})
            for (int line = 0; line < n(); ++line)
                for (int k = 0, run = 0; k < n(); ++k) {
                    // The run restarts at the first module of a line, so it is not carried over
                    // from the line before.
                    run = (k > 0 && at(rows, line, k) == at(rows, line, k - 1)) ? run + 1 : 1;
                    // Three points when a run reaches five, then one for each further module: a
                    // run of 7 scores 3 + 1 + 1 = 5.
                    if (run == 5)
                        score += 3;
                    if (run > 5)
                        score += 1;
                }
        return score;
    }
    int rule3() const
    {
        static const int pattern[7] = {1, 0, 1, 1, 1, 0, 1};
        int score = 0;
        for (bool rows : {true, false})
            for (int line = 0; line < n(); ++line)
                for (int s = 0; s + 7 <= n(); ++s) {
                    bool match = true;
                    for (int k = 0; k < 7; ++k)
                        match = match && at(rows, line, s + k) == pattern[k];
                    if (!match)
                        continue;
                    // A side is a candidate only if its four modules lie inside the line. With a
                    // side of 21, a match at s = 10 can still look after itself (modules 17 to
                    // 20), one at s = 11 cannot.
                    bool after = s + 11 <= n(), before = s >= 4;
                    for (int k = 0; k < 4; ++k) {
                        if (after)
                            after = at(rows, line, s + 7 + k) == 0;
                        if (before)
                            before = at(rows, line, s - 4 + k) == 0;
                    }
                    // A single 40 for the position, even if both sides are light.
                    if (after || before)
                        score += 40;
                }
        return score;
    }
};

TEST(QrPenalty, WordParallelRulesMatchLiteralReading)
{
    std::mt19937 rng(5);
    // Sides on either side of 64 and 128 modules, where a line starts to need another 64-bit word,
    // up to 177, the side of version 40.
    for (int side : {21, 29, 61, 65, 127, 129, 177}) {
        for (int density : {2, 3}) { // 1 in density modules dark: long light runs, many patterns
            ByteMatrix m(side, side);
            for (int r = 0; r < side; ++r)
                for (int c = 0; c < side; ++c)
                    m.set(r, c, rng() % density == 0);
            // A pattern across the 64-bit word joint, with 4 light modules after it.
            if (side > 75)
                for (int k = 0; k < 11; ++k)
                    m.set(3, 60 + k, "10111010000"[k] - '0');
            // One ending at the last module of a column, with 4 light modules before it.
            for (int k = 0; k < 11; ++k)
                m.set(side - 11 + k, 5, "00001011101"[k] - '0');
            LiteralPenalty lit{m};
            EXPECT_EQ(MaskUtil::PenaltyRule1(m), lit.rule1()) << side;
            EXPECT_EQ(MaskUtil::PenaltyRule3(m), lit.rule3()) << side;
            // The planted column pattern guarantees at least one hit, so two zeros cannot pass for
            // agreement on rule 3.
            EXPECT_GT(lit.rule3(), 0) << side;
        }
    }
}

TEST(QrMask, LowestPenaltyLowestNumberOnTie)
{
    // Against a literal reading: build each masked symbol in full and score it.
    std::mt19937 rng(11);
    // Counts ties for the lowest penalty, to prove at the end that the tie rule was really
    // exercised.
    int ties = 0;
    for (int t = 0; t < 400; ++t) {
        // Lengths from 0 to 39 bytes of arbitrary values, which at level L keeps the symbols
        // within versions 1 to 3.
        std::string text(rng() % 40, '\0');
        for (char& ch : text)
            ch = static_cast<char>(rng());
        QrCode code;
        ASSERT_TRUE(Encoder::EncodeBytes(text, ErrorCorrectionLevel::L, code));
        const QrVersion& v = VersionForNumber(code.version);
        // Repeats the encoder's steps up to the codewords (write, pad, interleave), so that the
        // same data can be laid out under each of the eight masks.
        BitArray bits = Encoder::WriteBytes(text, code.version);
        Encoder::TerminateBits(v.dataCodewords(ErrorCorrectionLevel::L), bits);
        std::vector<uint8_t> cw = Encoder::InterleaveBlocks(bits, v, ErrorCorrectionLevel::L);
        int penalties[8];
        for (int mask = 0; mask < 8; ++mask) {
            ByteMatrix m;
            MatrixUtil::BuildMatrix(cw, ErrorCorrectionLevel::L, mask, v, m);
            penalties[mask] = MaskUtil::CalculateMaskPenalty(m);
        }
        int best = 0;
        // The strict comparison keeps the earlier mask when penalties are equal: a tie between 2
        // and 5 gives 2.
        for (int mask = 1; mask < 8; ++mask)
            if (penalties[mask] < penalties[best])
                best = mask;
        // Looking above best is enough, since masks below it scored strictly worse.
        for (int mask = best + 1; mask < 8; ++mask)
            ties += penalties[mask] == penalties[best];
        ASSERT_EQ(code.maskPattern, best) << "case " << t;
        // The number reported and the one written into the symbol must be the same.
        EXPECT_EQ(readMask(code.matrix), best);
    }
    EXPECT_GT(ties, 0) << "no tie among the samples: the tie rule went untested";
}

// Every version and level against libqrencode: same version chosen, and with
// libqrencode's mask the same symbol module for module.
TEST(QrMatrix, SameSymbolAsLibqrencode)
{
    const struct {
        ErrorCorrectionLevel ours;
        QRecLevel theirs;
    } levels[] = {{ErrorCorrectionLevel::L, QR_ECLEVEL_L},
                  {ErrorCorrectionLevel::M, QR_ECLEVEL_M},
                  {ErrorCorrectionLevel::Q, QR_ECLEVEL_Q},
                  {ErrorCorrectionLevel::H, QR_ECLEVEL_H}};
    std::mt19937 rng(3);
    for (const auto& lv : levels) {
        for (int version = 1; version <= 40; ++version) {
            const QrVersion& v = VersionForNumber(version);
            const int countBits = version <= 9 ? 8 : 16;
            // Bytes left after the 4-bit mode and the count field, rounded down. For version 1 at
            // level L that is (152 - 4 - 8) / 8 = 17.
            const size_t capacity = (v.dataCodewords(lv.ours) * 8 - 4 - countBits) / 8;
            // The first length just fits this version, the second is one byte too long and must
            // move to the next.
            for (size_t len : {capacity, capacity + 1}) {
                std::string data(len, '\0');
                for (char& ch : data)
                    ch = static_cast<char>(rng());
                // Version 0 lets libqrencode pick the smallest version that fits. The returned
                // symbol is ours to free.
                QRcode* ref = QRcode_encodeData(static_cast<int>(len),
                                                reinterpret_cast<const unsigned char*>(data.data()), 0, lv.theirs);
                QrCode probe;
                if (!ref) {
                    // libqrencode may refuse only the length above version 40's capacity, and our
                    // encoder must refuse it as well.
                    EXPECT_EQ(version, 40);
                    EXPECT_FALSE(Encoder::EncodeBytes(data, lv.ours, probe));
                    continue;
                }
                ByteMatrix theirs(ref->width, ref->width);
                for (int r = 0; r < ref->width; ++r)
                    for (int c = 0; c < ref->width; ++c)
                        theirs.set(r, c, ref->data[r * ref->width + c] & 1);
                // Copied out before the free, because the comparison below still needs it.
                const int refVersion = ref->version;
                QRcode_free(ref);
                ErrorCorrectionLevel readLevel;
                // Two encoders may rate masks differently, so libqrencode's mask is read from its
                // symbol and forced on ours. What remains to compare is the data, the error
                // correction and the layout.
                const int mask = readMask(theirs, &readLevel);
                ASSERT_EQ(readLevel, lv.ours);
                QrCode code;
                ASSERT_TRUE(Encoder::EncodeBytes(data, lv.ours, code, mask));
                ASSERT_EQ(code.version, refVersion) << "length " << len;
                ASSERT_EQ(code.version, len == capacity ? version : version + 1);
                // Clearing this ends both loops, so a differing symbol reports its first module
                // and not thousands.
                bool same = true;
                for (int r = 0; r < theirs.height() && same; ++r)
                    for (int c = 0; c < theirs.width() && same; ++c)
                        if (code.matrix.get(r, c) != theirs.get(r, c)) {
                            ADD_FAILURE() << "version " << code.version << " level " << int(lv.ours)
                                          << " differs at row " << r << " column " << c;
                            same = false;
                        }
            }
        }
    }
}

TEST(QrModules, IndexedByColumnThenRow)
{
    // The outer index is the column and the inner one the row, the reverse of ByteMatrix::get(row,
    // column).
    QrModules m = BuildQrModules(u"JA1ABC");
    ASSERT_EQ(m.size(), 21u);
    // Dark module of the format area sits at column 8, row side - 8.
    EXPECT_TRUE(m[8][13]);
    // Timing pattern in row 6: dark at even columns, light at odd ones.
    EXPECT_TRUE(m[8][6]);
    EXPECT_FALSE(m[9][6]);
    // 2954 bytes are one more than the largest symbol holds; the failure shows as an empty result.
    EXPECT_TRUE(BuildQrModules(std::u16string(2954, u'a')).empty());
}
