// Text, band and sort helpers.
#include <cstdint>
#include <vector>

#include "EngineFixture.h"
#include "platform/text/Cp932.h"

using namespace enginetest;

// The text is taken as MHz: "7.026" gives band 2, but "7026" matches no band and gives 16, as do
// empty, null and non-numeric input. Leading blanks and a trailing letter do no harm, yet "10" is
// band 3 while "10G" is 17.
TEST(EngineText, FreqPCheckBands)
{
    const struct {
        const char* text;
        int band;
    } cases[] = {
        {"1.9", 0},       {"1.910", 0},   {"3.5", 1},   {"3.798", 1},    {"7.026", 2},    {"  7", 2},
        {"10.125", 3},    {"10", 3},      {"14.074", 4}, {"18.1", 5},    {"21.3", 6},     {"24.94", 7},
        {"28.5", 8},      {"50.3", 9},    {"144.1", 10}, {"433.0", 11},  {"1200", 12},    {"1295.0", 12},
        {"2400", 13},     {"5600", 14},   {"5760.1", 14}, {"435/145", 15}, {"10G", 17},   {"10250", 17},
        {"", 16},         {"abc", 16},    {"8.0", 16},    {"7026", 16},   {"146.0x", 10},  {".5", 16},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FreqPCheck(c.text), c.band) << c.text;
    EXPECT_EQ(FreqPCheck(nullptr), 16);
}

// The class follows the shape of the code: two digits give 1, four, five and six digits give 4, 5
// and 6, and five digits with a letter give 7. Trailing blanks are ignored, but leading ones turn
// "1001" from 4 into 0.
TEST(EngineText, ChosonCheckClasses)
{
    const struct {
        const char* code;
        int cls;
    } cases[] = {
        {"10    ", 1}, {"1001  ", 4}, {"01001 ", 5}, {"100101", 6}, {"01001A", 7}, {"JA", 3},
        {"KH6   ", 3}, {"      ", 0}, {"", 0},      {"123", 0},    {"  1001", 0}, {"1\x82\xa0", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChosonCheck(c.code), c.cls) << c.code;
}

// A digit after the slash is returned as itself, -1 means no designator, and 10 stands for any
// other one tested here, including a prefix such as KH6/. In "/3/QRP" the digit decides.
TEST(EngineText, PortableDesignators)
{
    const struct {
        const char* call;
        int want;
    } cases[] = {
        {"JA1ABC", -1}, {"JA1ABC/3", 3}, {"JA1ABC/0   ", 0}, {"JA1ABC/P", 10}, {"JA1ABC/MM", 10},
        {"JA1ABC/3/QRP", 3}, {"JA1ABC              ", -1}, {"", -1}, {"KH6/JA1ABC", 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isPortable(c.call), c.want) << c.call;
}

TEST(EngineText, DateCompareAcrossTheCentury)
{
    // Compared as plain text, "99" would sort after "00"; the years must be widened to four digits
    // first.
    EXPECT_LT(DateComp("99/12/31", "00/01/01"), 0);
    EXPECT_GT(DateComp("10/04/01", "10/03/31"), 0);
    EXPECT_EQ(DateComp("24/05/01", "24/05/01"), 0);
    EXPECT_GT(DateComp("51/01/01", "52/01/01"), 0) << "52 is 1952, 51 is 2051";
}

TEST(EngineText, StrToLong)
{
    EXPECT_EQ(StrToLong("  42abc"), 42);
    EXPECT_EQ(StrToLong("-17"), -17);
    EXPECT_EQ(StrToLong("x1"), 0);
    EXPECT_EQ(StrToLong(""), 0);
    EXPECT_EQ(StrToLong(nullptr), 0);
    // A value too large for 32 bits stops at the maximum instead of wrapping.
    EXPECT_EQ(StrToLong("99999999999999"), 2147483647);
}

TEST(EngineText, HalfWidthToFullWidth)
{
    // "ABC 1", ｶﾞ (ka + voicing mark), ﾊﾟ, ｳﾞ, ｱ.
    const std::string in = "AB 1\xb6\xde\xca\xdf\xb3\xde\xb1";
    // A voicing mark merges with the kana before it, so these 11 bytes become 8 full-width
    // characters.
    const std::string got = cp932::toUtf8(Han2ZenStr(in.c_str()));
    EXPECT_EQ(got, "ＡＢ　１ガパヴア");
    EXPECT_STREQ(Han2ZenStr(""), "");
    const std::string wide = cp932::fromUtf8("東京");
    EXPECT_EQ(std::string(Han2ZenStr(wide.c_str())), wide) << "full-width text stays";
}

TEST(EngineText, QsorterSpecs)
{
    // The two specs for 4-byte integers differ only in the top bit, which turns ascending order
    // into descending.
    std::vector<std::int32_t> n = {5, -1, 30, 2, 5};
    ASSERT_EQ(_Qsorter(n.data(), int(n.size()), 0x40000004u), 0);
    EXPECT_EQ(n, (std::vector<std::int32_t>{-1, 2, 5, 5, 30}));
    ASSERT_EQ(_Qsorter(n.data(), int(n.size()), 0xC0000004u), 0);
    EXPECT_EQ(n, (std::vector<std::int32_t>{30, 5, 5, 2, -1}));
    // 10-byte items, 6-character key; equal keys keep their order.
    const char raw[] = "JA1ABC" "\x01\0\0\0" "7K1XYZ" "\x02\0\0\0" "JA1ABC" "\x03\0\0\0" "JA0AAA" "\x04\0\0\0";
    // The length is given because the items contain zero bytes, at which a plain conversion would
    // stop.
    std::string items(raw, 40);
    ASSERT_EQ(_Qsorter(items.data(), 4, 0xC0600Au), 0);
    EXPECT_EQ(items.substr(0, 6), "7K1XYZ");
    EXPECT_EQ(items.substr(10, 6), "JA0AAA");
    // Bytes 26 and 36 are the tags behind the keys of the third and fourth items; 1 before 3 is
    // their input order.
    EXPECT_EQ(items[26], '\x01');
    EXPECT_EQ(items[36], '\x03');
    EXPECT_NE(_Qsorter(items.data(), 4, 0), 0);
    EXPECT_EQ(_Qsorter(items.data(), 0, 0x40000004u), 0);
}

// The sort needs the log closed. It returns 0 when it reordered records and 1 when there was
// nothing to do. Record 5 has the oldest date but lies outside the range 1 to 4, so it must stay
// last.
TEST_F(EngineTest, DateTimeSortOrdersARange)
{
    ASSERT_EQ(append("JA1AAA", "24/05/03", "10:00J"), 0);
    ASSERT_EQ(append("JA1BBB", "24/05/01", "10:00J"), 0);
    ASSERT_EQ(append("JA1CCC", "24/05/02", "10:00J"), 0);
    ASSERT_EQ(append("JA1DDD", "24/05/02", "00:30U"), 0);   // 09:30 JST, before CCC
    ASSERT_EQ(append("JA1EEE", "99/01/01", "10:00J"), 0);
    const std::string qdb = block->QsoPath;
    EXPECT_EQ(DateTimeSort(qdb.c_str(), 1, 5), kErrLocked) << "the log is open";
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    EXPECT_EQ(DateTimeSort(qdb.c_str(), 3, 3), 1);
    ASSERT_EQ(DateTimeSort(qdb.c_str(), 1, 4), 0);
    EXPECT_EQ(DateTimeSort(qdb.c_str(), 1, 4), 1) << "already in order";
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 1), 0);
    std::vector<std::string> calls;
    for (int n = 1; n <= 5; ++n) {
        ASSERT_EQ(ZVK_read(block.get(), n, 3), 0);
        calls.push_back(trim(block->Qso.Call));
    }
    EXPECT_EQ(calls, (std::vector<std::string>{"JA1BBB", "JA1DDD", "JA1CCC", "JA1AAA", "JA1EEE"}));
    char key[8] = "JA1AAA";
    // JA1AAA moved from record 1 to record 4, so an index from before the sort would lead to the
    // wrong record.
    ASSERT_EQ(ZVK_seek(block.get(), key, 16), 0);
    EXPECT_EQ(block->CurRecNo(), 4) << "indexes saved before the sort are not used";
    EXPECT_GE(DateTimeSort((dir + "/none.qdb").c_str(), 1, 2), 2);
}
