// The previous-QSO list's rules without a window.
#include "platform/text/Cp932.h"
#include "lookup/PreviousQsoRules.h"

#include <gtest/gtest.h>

using namespace nubrix;

namespace {
// Expected texts are written in UTF-8 here but compared as CP932 bytes, so a Japanese literal has
// to pass through this helper on both the input and the expected side. Plain ASCII is the same in
// both encodings and can skip it.
std::string sj(const char* utf8) { return cp932::fromUtf8(utf8); }
} // namespace

TEST(PrevQsoRules, RingKeepsTheNewest)
{
    // The ring holds 20000 entries. After pushing 1 to 20005 the five oldest are gone, so the
    // first one kept is 20005 - 20000 + 1 = 6.
    const struct {
        int pushed;
        int kept;
        int first;
        int last;
    } cases[] = {
        {0, 0, 0, 0},
        {3, 3, 1, 3},
        {20000, 20000, 1, 20000},
        {20005, 20000, 6, 20005},
    };
    for (const auto& c : cases) {
        RecordRing r;
        for (int i = 1; i <= c.pushed; ++i)
            r.Push(i);
        // Total counts the pushes, not what is still held: 20005 here, while Ordered returns 20000
        // values.
        EXPECT_EQ(r.Total(), c.pushed);
        const auto v = r.Ordered(false);
        ASSERT_EQ(int(v.size()), c.kept);
        // The empty case stops here, because front() and back() on an empty vector are undefined.
        if (c.kept) {
            EXPECT_EQ(v.front(), c.first) << c.pushed;
            EXPECT_EQ(v.back(), c.last) << c.pushed;
            const auto rv = r.Ordered(true);
            EXPECT_EQ(rv.front(), c.last);
            EXPECT_EQ(rv.back(), c.first);
        }
    }
    // Clear must reset the running total along with the entries, or numbering would carry on from
    // the old list.
    RecordRing r;
    r.Push(5);
    r.Clear();
    EXPECT_EQ(r.Total(), 0);
    EXPECT_TRUE(r.Ordered(false).empty());
}

TEST(PrevQsoRules, StatusTexts)
{
    // The contact number uses full-width digits with a full-width comma per thousand, while the
    // card count stays in ASCII digits. Zero cards selects a different wording. The opening
    // bracket is full-width and the closing one ASCII, and the comparison is byte for byte.
    const struct {
        int number, received;
        const char* text;
    } cases[] = {
        {1, 0, "@１回目のＱＳＯです（QSL未受領)"},
        {12, 3, "@１２回目のＱＳＯです（QSL:3枚受領)"},
        {999, 0, "@９９９回目のＱＳＯです（QSL未受領)"},
        {1234, 1, "@１，２３４回目のＱＳＯです（QSL:1枚受領)"},
        {20006, 0, "@２０，００６回目のＱＳＯです（QSL未受領)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QsoNumberStatus(c.number, c.received), sj(c.text)) << c.number;

    // Count and memo piece go in right after the words 局との交信, ahead of the two spaces before the
    // log name. A title without those words comes back unchanged.
    EXPECT_EQ(TitleWithPast(sj("JA1ABC局との交信  ＬＯＧ-[Ａ]"), 4, sj("cw好き・・・")),
              sj("JA1ABC局との交信（過去4回）cw好き・・・  ＬＯＧ-[Ａ]"));
    EXPECT_EQ(TitleWithPast("no word", 4, ""), "no word");
    // Only the text between the first pair of exclamation marks is taken, with dots added. An
    // unpaired mark yields an empty string.
    EXPECT_EQ(MemoPiece("a !memo! b !x!"), "memo" + sj("・・・"));
    EXPECT_EQ(MemoPiece("one ! only"), "");
    EXPECT_EQ(MemoPiece(""), "");
}

TEST(PrevQsoRules, ReceivedAndNoQsl)
{
    EXPECT_TRUE(CountsAsReceived('Y', ' '));
    EXPECT_FALSE(CountsAsReceived(' ', ' '));
    EXPECT_FALSE(CountsAsReceived('N', 'N'));
    // Prefixes stand before the equals sign and the mark to set stands after it. 8J1A matches 8J,
    // so "J" becomes "JN ", padded to three characters. With 1WAY listed, a one-way contact gets
    // the mark even when its call matches no prefix.
    const char* def = "8J,8K,8M,8N,1WAY=N";
    const struct {
        const char* qsl;
        const char* list;
        const char* call;
        bool oneWay;
        const char* out;
    } cases[] = {
        {"J", def, "8J1A", false, "JN "},     {"J", def, "JA1ABC", false, "J  "},
        {"J", def, "JA1ABC", true, "JN "},    {"J", "", "8J1A", false, "J  "},
        {"J", "=N", "8J1A", false, "J  "},    {"J", "8J,8K", "8J1A", false, "J  "}, // no '=': nothing to set
        {"J", " 8J=N", "8J1A", false, "J  "}, // first character not a letter or digit
    };
    for (const auto& c : cases)
        EXPECT_EQ(ApplyNoQsl(c.qsl, c.list, c.call, c.oneWay), c.out) << c.list << " " << c.call;
}

TEST(PrevQsoRules, DupWin)
{
    const DupWinLayout d = ParseDupWin(kDupWinDefault);
    EXPECT_EQ(d.Width, 800);
    EXPECT_EQ(d.Widths[1], 70);
    EXPECT_EQ(d.Widths[15], 9);
    EXPECT_FALSE(d.Reverse);
    // The default layout must survive parsing and formatting unchanged; the trailing ",2" is
    // written only when Reverse is set.
    EXPECT_EQ(FormatDupWin(d), kDupWinDefault);
    const DupWinLayout r = ParseDupWin(std::string(kDupWinDefault) + ",2");
    EXPECT_TRUE(r.Reverse);
    EXPECT_EQ(FormatDupWin(r), std::string(kDupWinDefault) + ",2");
    // Column widths start at the fifth value, which lands in Widths[1]. Text, a negative number
    // and a missing value each fall back to 64.
    const DupWinLayout s = ParseDupWin("1,2,300,200,50,x,-4");
    EXPECT_EQ(s.Widths[1], 50);
    EXPECT_EQ(s.Widths[2], 64);
    EXPECT_EQ(s.Widths[3], 64);
    EXPECT_EQ(s.Widths[15], 64);
}

TEST(PrevQsoRules, WatchLineOfTheStation)
{
    const std::vector<std::string> lines = {
        "JA1ABC,24/05/01,10:00J,599,599,7.026,CW,1001,,,old,,,,0,",
        "JA1ABCD,24/05/01,10:10J,,,,,,,,,,,,0,",
        "\"JA1ABC/3\",24/05/02,10:20J,,,,,,,,portable,,,,0,",
        "JA2XYZ,24/05/03,10:30J,,,,,,,,,,,,0,",
        "JA1ABC,24/05/04,10:40J,,,,,,,,new,,,,0,",
        "VERYLONGCALLSIGN/ABCDEFG,24/05/05,,,,,,,,,,,,,0,",
    };
    // The result is an index into lines, or -1 for no match. JA1ABC occurs whole at 0 and 4, and
    // the later one wins. An empty key matches nothing.
    const struct {
        const char* key;
        bool byBase;
        int line;
    } cases[] = {
        {"JA1ABC", true, 4}, // the newest of JA1ABC and JA1ABC/3
        {"JA1ABC", false, 4}, {"JA1ABC/3", false, 2}, // whole, and quoted
        {"JA1ABCD", true, 1}, // the same 6 characters are not the station
        {"JA2XYZ", false, 3}, {"JA9NEW", true, -1},   {"VERYLONGCALLSIGN/ABC", false, 5}, // cut to 20 characters
        {"", true, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindWatchLine(lines, c.key, c.byBase), c.line) << c.key << " " << c.byBase;
    EXPECT_EQ(FindWatchLine({}, "JA1ABC", true), -1);
}

TEST(PrevQsoRules, WatchLineIntoARecord)
{
    QsoRecord r{};
    // Widths must be set before the record is filled, since they decide where texts are cut: 5999
    // is stored as 599.
    const std::uint8_t widths[kVarFields] = {3, 3, 7, 4, 12, 28, 54, 54};
    ASSERT_TRUE(r.SetWidths(widths));
    // Name has room for 12 bytes: the 7th kanji would be split, so it goes.
    const std::string name = sj("山田山田山田太郎");
    // The quoted field keeps its comma as text, so the fields after it don't shift.
    WatchLineToRecord(
        "JA1ABC,24/05/01,10:00J,5999,599,7.026,CW,100110,PM95,J," + name + ",\"Tokyo, Chiyoda\",r1,r2,24,", r);
    const struct {
        int item;
        std::string text;
    } cases[] = {
        {ItCall, "JA1ABC"},
        {ItDate, "24/05/01"},
        {ItTime, "10:00J"},
        {ItHis, "599"}, // cut to 3
        {ItMy, "599"},
        {ItFreq, "7.026"},
        {ItMode, "CW"},
        {ItCode, "100110"},
        {ItGL, "PM95"},
        {ItQSL, "J"},
        {ItName, sj("山田山田山田")},
        {ItQTH, "Tokyo, Chiyoda"},
        {ItRemarks1, "r1"},
        {ItRemarks2, "r2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ItemText(r, c.item), c.text) << c.item;
    // The number after the two remarks is parsed into Flags, and a line that ends earlier sets it
    // to 0.
    EXPECT_EQ(int(r.Flags), 24);
    // A short line leaves the rest blank, also what an earlier entry held.
    WatchLineToRecord("JA2XYZ,24/05/02", r);
    EXPECT_EQ(ItemText(r, ItCall), "JA2XYZ");
    EXPECT_EQ(ItemText(r, ItName), "");
    EXPECT_EQ(ItemText(r, ItRemarks2), "");
    EXPECT_EQ(int(r.Flags), 0);
}
