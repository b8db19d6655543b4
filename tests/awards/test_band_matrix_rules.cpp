// The band matrix built from QSOs of a real log.
#include "awards/BandMatrixRules.h"
#include "tests/awards/AwardsFixture.h"

using namespace awardstest;

namespace {

class MatrixTest : public MasterLogTest {
protected:
    void add(const std::string& code, const std::string& freq, const std::string& mode, const std::string& qsl)
    {
        enginetest::fillQso(*block, "JA1ZZZ", "24/05/01", "12:00J", code, freq);
        enginetest::setText(block->Qso.QSL, qsl);
        enginetest::setVar(block->Qso, VMode, mode);
        int answer = 0;
        ASSERT_EQ(ZVK_append(block.get(), 16, &answer), 0);
    }
    BandMatrixMarks build(const std::string& code, int start = 1, const std::string& noRcv = "")
    {
        BandMatrixRequest r;
        r.Code = code;
        r.StartNo = start;
        r.NoWkdRoutes = "P";
        r.NoRcvMarks = noRcv;
        r.NonRcv = 'N';
        return BuildBandMatrix(*block, r);
    }
    // The cell of band row title and mode column title; "?" when either is missing.
    static std::string cell(const BandMatrixMarks& m, const std::string& band, const std::string& mode)
    {
        for (std::size_t r = 1; r < m.Cells.size(); ++r)
            for (std::size_t c = 1; c < m.Cells[0].size(); ++c)
                if (m.Cells[r][0] == band && m.Cells[0][c] == mode)
                    return m.Cells[r][c];
        return "?";
    }
};

} // namespace

TEST(MatrixNames, BandNamesAndCompareLengths)
{
    const struct {
        int band;
        const char* freq;
        const char* name;
    } names[] = {
        {0, "1.9", "1.9"}, {0, "1.910", "1.9"},  {1, "3.525", "3.5"},    {2, "7.026", "7"},    {4, "14.074", "14"},
        {8, "28.5", "28"}, {11, "430.0", "430"}, {15, "435/145", "SAT"}, {17, "10100", "10G"}, {16, "abc", "abc"},
    };
    for (const auto& n : names)
        EXPECT_EQ(MatrixBandName(n.band, n.freq), n.name) << n.freq;
    const struct {
        const char* code;
        int len;
    } lens[] = {
        {"10", 2}, {"500A", 4}, {"1001", 4}, {"01001", 5}, {"100101", 6}, {"01001A", 6}, {"", 0}, {"1001$", 0},
    };
    for (const auto& l : lens)
        EXPECT_EQ(MatrixCompareLength(l.code), l.len) << l.code;
}

TEST_F(MatrixTest, CellsFollowTheMarksAndTheFilters)
{
    add("1002", "14.074", "CW", "J Y"); // 1 confirmed
    add("1002", "14.074", "CW", "J  "); // 2 worked again: stays C
    add("1002", "7.026", "SSB", "J N"); // 3 N is not received: W
    add("1002", "21.0", "FT8", "P Y"); // 4 route P left out
    add("1002", "50.1", "FT8", "J X"); // 5 received X left out by the exclusion text
    add("1002", "1.9", "CW", "J  "); // 6
    add("10021", "3.5", "CW", "J Y"); // 7 a county under the city's first characters
    add("100201", "3.5", "RTTY", "J Y"); // 8 a ward of the city counts for it
    const struct {
        const char* band;
        const char* mode;
        const char* mark;
    } cases[] = {
        {"14", "CW", "C"},  {"7", "SSB", "W"},    {"21", "FT8", "?"}, {"50", "FT8", "?"},
        {"1.9", "CW", "W"}, {"3.5", "RTTY", "C"}, {"3.5", "CW", ""},  {"7", "CW", ""},
    };
    const BandMatrixMarks m = build("1002", 1, "X");
    EXPECT_EQ(m.Counted, 5);
    for (const auto& c : cases)
        EXPECT_EQ(cell(m, c.band, c.mode), c.mark) << c.band << " " << c.mode;
    // Rows by band number, columns by first appearance in that order.
    ASSERT_EQ(m.Cells.size(), 5u);
    EXPECT_EQ(m.Cells[1][0], "1.9");
    EXPECT_EQ(m.Cells[4][0], "14");
    EXPECT_EQ(m.Cells[0][1], "CW");
    // The start number leaves out the first records.
    const BandMatrixMarks later = build("1002", 2, "X");
    EXPECT_EQ(cell(later, "14", "CW"), "W");
    EXPECT_EQ(later.Counted, 4);
    // The county sees only its own QSOs, not the city's.
    const BandMatrixMarks county = build("10021");
    EXPECT_EQ(county.Counted, 1);
    EXPECT_EQ(cell(county, "3.5", "CW"), "C");
    // The master name in the caption.
    EXPECT_EQ(m.Caption.substr(0, 5), "1002 ");
}

TEST_F(MatrixTest, EmptyAndStoppedBuilds)
{
    add("1002", "14.074", "CW", "J Y");
    EXPECT_EQ(build("1003").Counted, 0); // no QSO under the code
    EXPECT_TRUE(build("1003").Cells.empty());
    EXPECT_EQ(build("1002", 5).Counted, 0); // none from the start number on
    EXPECT_EQ(build("1001$").Counted, 0); // no matrix for the class
    EXPECT_EQ(build("").Counted, 0);
    for (int i = 0; i < 70; ++i)
        add("1002", "7.0", "CW", "J  ");
    BandMatrixRequest r;
    r.Code = "1002";
    const BandMatrixMarks stopped = BuildBandMatrix(*block, r, [] { return false; });
    EXPECT_EQ(stopped.Counted, -1);
    EXPECT_TRUE(stopped.Cells.empty());
}

TEST_F(MatrixTest, ModesAndBandsStopAtTheGridLimits)
{
    for (int i = 0; i < 110; ++i)
        add("1002", "14.0", "M" + std::to_string(100 + i), "J  ");
    const char* freqs[] = {"1.9",  "3.5", "7.0", "10.1", "14.0", "18.1", "21.0",    "24.9", "28.0",
                           "50.0", "144", "430", "1200", "2400", "5600", "435/145", "10100"};
    for (const char* f : freqs)
        add("1003", f, "CW", "J  ");
    for (int i = 0; i < 20; ++i)
        add("1003", std::to_string(60 + i) + ".5", "CW", "J  "); // unknown bands: one row
    const BandMatrixMarks wide = build("1002");
    EXPECT_EQ(int(wide.Cells[0].size()), kMatrixColumns);
    EXPECT_EQ(wide.Counted, 110);
    const BandMatrixMarks tall = build("1003");
    EXPECT_EQ(int(tall.Cells.size()), 19); // 17 bands, one row of unknown ones, the titles
    EXPECT_EQ(tall.Cells.back()[0], "10G");
}
