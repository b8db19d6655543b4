// The input window's command rules: call-area digit, start area of the
// area-code entry, rig frequency, paste split and filter, prefecture cut.
#include "core/InputCommandRules.h"
#include "platform/TextCodec.h"
#include <QStringList>

#include <QStringList>

#include <gtest/gtest.h>

namespace {

using namespace nubrix;

// Only the first two digits count: "1002" is read as 10 and gives 1, "18001" as 18 and gives 2. A
// code outside 01 to 47, too short or not numeric falls back to 1.
TEST(InputCommandRules, CallAreaDigitAtEachEdgeOfTheTable)
{
    const struct {
        const char* code;
        int digit;
    } cases[] = {
        {"01", 8},   {"0101", 8},  {"02", 7}, {"07", 7}, {"08", 0}, {"09", 0},   {"10", 1}, {"11", 1},
        {"17", 1},   {"18", 2},    {"21", 2}, {"22", 3}, {"27", 3}, {"28", 9},   {"30", 9}, {"31", 4},
        {"35", 4},   {"36", 5},    {"39", 5}, {"40", 6}, {"47", 6}, {"48", 1},   {"00", 1}, {"500A", 1},
        {"1002", 1}, {"18001", 2}, {"4", 1},  {"", 1},   {"A1", 1}, {"4701", 6},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CallAreaDigitOfCode(c.code), c.digit) << c.code;
    // The digit after the slash comes from the code, not from the name: 1101 starts with 11, so 1.
    EXPECT_EQ(PortableLocationText("1101", QString::fromUtf8("横浜市")), QString::fromUtf8("%%/1 横浜市#1101%%"));
    EXPECT_EQ(PortableLocationText("08", QString::fromUtf8("新潟県")), QString::fromUtf8("%%/0 新潟県#08%%"));
}

// A digit after the slash wins over the third character: "JA1ABC/3" gives 3, not 1. When the call
// gives no digit, the last argument, the own area, is the answer.
TEST(InputCommandRules, StartAreaOfTheAreaCodeEntry)
{
    const struct {
        const char* call;
        int classTag;
        int area;
    } cases[] = {
        {"JA1ABC/3", 0, 3}, // portable digit
        {"JA1ABC/3", 5, 3}, {"7", 0, 7}, // one digit is the area for classes 0-4
        {"7", 5, 4}, // not for DX: the own area
        {"7K1ABC", 0, 1}, // prefix of Area1
        {"JA8XYZ", 0, 8}, // the third character
        {"JA", 0, 4}, // shorter than 3
        {"JAA1", 2, 4}, // third not a digit
        {"JA1ABC/P", 0, 1}, // another designator: the third character
        {"", 0, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AreaCodeStartArea(c.call, c.classTag, "7K,7L,7M,7N", 4), c.area) << c.call << " " << c.classTag;
    EXPECT_EQ(AreaCodeStartArea("JA", 0, "7K", 42), 9) << "an own area out of range is held to 0-9";
}

TEST(InputCommandRules, RigFrequencyLessTheOffsetOnlyWhenPositive)
{
    // The offset is taken off the whole part and the decimals stay as typed: 1296.100 less 1268 is
    // 28.100, and 14.1 stays 14.1. A number without a point gets ".000". A negative offset adds,
    // so 144.1 with -100 gives 244.1. A result of zero or below is refused, as are a bare trailing
    // point, a comma and a sign.
    const struct {
        const char* freq;
        long offset;
        const char* sent; // nullptr: refused
    } cases[] = {
        {"7.026", 0, "7.026"},      {"7", 0, "7.000"},       {" 14.1 ", 0, "14.1"},   {"1296.100", 1268, "28.100"},
        {"430.000", 402, "28.000"}, {"28.500", 28, "0.500"}, {"28.000", 28, nullptr}, {"144.100", 430, nullptr},
        {"", 0, nullptr},           {"abc", 0, nullptr},     {"7.0a", 0, nullptr},    {"7.", 0, nullptr},
        {"-7.000", 0, nullptr},     {"0.000", 0, nullptr},   {"7,026", 0, nullptr},   {"1234567890", 0, nullptr},
        {"144.1", -100, "244.1"},
    };
    for (const auto& c : cases) {
        // The message for a refused case reads *got, which is evaluated only if the check fails,
        // and then a value is there.
        const auto got = RigFrequencyText(QString::fromLatin1(c.freq), c.offset);
        if (c.sent)
            EXPECT_EQ(got.value_or("(refused)"), c.sent) << c.freq << " - " << c.offset;
        else
            EXPECT_FALSE(got.has_value()) << c.freq << " - " << c.offset << " gave " << *got;
    }
}

// Joining puts breaks only between the lines; finalBreak adds the one after the last line. A
// further break appended by the caller therefore makes an empty line n + 1.
QString numberedLines(int n, const QString& eol = QStringLiteral("\n"), bool finalBreak = true)
{
    QStringList l;
    for (int i = 1; i <= n; ++i)
        l << QStringLiteral("L%1").arg(i);
    return l.join(eol) + (finalBreak ? eol : QString());
}

TEST(InputCommandRules, PasteTakesExactlyFourteenLines)
{
    EXPECT_FALSE(SplitPasteLines(numberedLines(13)));
    EXPECT_FALSE(SplitPasteLines(numberedLines(15)));
    EXPECT_FALSE(SplitPasteLines(numberedLines(10000)));
    EXPECT_FALSE(SplitPasteLines(QString()));
    // LF, CRLF and a missing final break must all give the same fourteen lines; one break at the
    // end adds no line.
    for (const QString& text : {numberedLines(14), numberedLines(14, QStringLiteral("\r\n")),
                                numberedLines(14, QStringLiteral("\n"), false)}) {
        const auto got = SplitPasteLines(text);
        ASSERT_TRUE(got) << text.toStdString();
        EXPECT_EQ((*got)[0], QStringLiteral("L1"));
        EXPECT_EQ((*got)[13], QStringLiteral("L14"));
    }
    // An empty 14th line counts: thirteen texts and two line breaks at the end.
    const auto empty14 = SplitPasteLines(numberedLines(13) + QStringLiteral("\n"));
    ASSERT_TRUE(empty14);
    EXPECT_EQ((*empty14)[12], QStringLiteral("L13"));
    EXPECT_EQ((*empty14)[13], QString());
    // A lone CR is no line break: it stays in the line, where the check finds it.
    const auto cr = SplitPasteLines(numberedLines(13) + QStringLiteral("a\rb\n"));
    ASSERT_TRUE(cr);
    EXPECT_EQ(UnpasteableCharacter(*cr), QChar(u'\r'));
}

TEST(InputCommandRules, PasteRefusesControlAndNonCp932Characters)
{
    std::array<QString, kPasteLines> l;
    // Half-width kana, kanji and ASCII are all in CP932, so this filling passes and any refusal
    // below comes from the one line that is replaced.
    l.fill(QString::fromUtf8("ｱｲｳ漢字abc"));
    EXPECT_FALSE(UnpasteableCharacter(l));
    // Tab and 0x7F are control characters. In the third text "Ω" and "→" exist in CP932 and only
    // "€" does not. The emoji takes two QChars.
    for (const QString& bad :
         {QStringLiteral("a\tb"), QStringLiteral("x\x7Fy"), QString::fromUtf8("Ω→€"), QString::fromUtf8("😀")}) {
        auto t = l;
        t[9] = bad;
        EXPECT_TRUE(UnpasteableCharacter(t)) << bad.toStdString();
    }
    auto euro = l;
    euro[2] = QString::fromUtf8("ok€");
    // The result is the offending character itself, not its position or the start of the line.
    EXPECT_EQ(UnpasteableCharacter(euro), QChar(0x20AC));
}

TEST(InputCommandRules, PastedLineGoesThroughTheItemsFilterAndLimit)
{
    // Length is counted in CP932 bytes: six kanji fill the limit of 12, while a limit of 0 cuts
    // nothing. Item 2 drops the "x" of "2x4" and lays the digits into the date pattern, giving
    // "24/  /  ". With slash set, a space in item 1 becomes "/"; in item 6 it is dropped.
    const struct {
        int item;
        const char* line;
        int limit;
        bool slash;
        const char* want;
    } cases[] = {
        {1, "ja1abc", 12, false, "JA1ABC"},
        {1, "ja1abc ", 12, true, "JA1ABC/"},
        {1, "JA1ABCDEFGHIJKLMN", 12, false, "JA1ABCDEFGHI"},
        {2, "24/05/01", 8, false, "24/05/01"},
        {2, "", 8, false, "  /  /  "},
        {2, "2x4", 8, false, "24/  /  "},
        {3, "12:34j", 6, false, "12:34J"},
        {6, "7. 026", 7, false, "7.026"},
        {7, "cw", 4, false, "CW"},
        {11, "太郎太郎太郎太郎", 12, false, "太郎太郎太郎"},
        {13, "abc", 0, false, "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FilterPastedLine(c.item, QString::fromUtf8(c.line), c.limit, c.slash), QString::fromUtf8(c.want))
            << c.item << " " << c.line;
}

TEST(InputCommandRules, PrefectureCutByCharactersInOrder)
{
    // The cut keeps the prefecture sign and drops what follows. "京都府" also contains "都", but must
    // not be cut down to "京都".
    const struct {
        const char* name;
        const char* want; // nullptr: no cut
    } cases[] = {
        {"京都府", "京都府"},
        {"京都府 [きょうと]", "京都府"},
        {"北海道", "北海道"},
        {"東京都 [とうきょう]", "東京都"},
        {"神奈川県", "神奈川県"},
        {"ｶﾅｶﾞﾜｹﾝ", nullptr},
        {"", nullptr},
        {"大阪府堺市", "大阪府"},
    };
    for (const auto& c : cases) {
        const auto got = CutQthAtPrefecture(QString::fromUtf8(c.name));
        if (c.want)
            EXPECT_EQ(got.value_or(QStringLiteral("(none)")), QString::fromUtf8(c.want)) << c.name;
        else
            EXPECT_FALSE(got) << c.name;
    }
    // "県" is 8C A7 in CP932: "煙" (89 8C) before the half-width kana "ｧ"
    // (A7) holds those bytes without holding the character.
    const std::string bytes = "\x89\x8C\xA7";
    // These two checks secure the premise: the bytes decode to two other characters, yet a plain
    // byte search does find "県" in them. Only then does the last check show that the cut compares
    // characters.
    ASSERT_EQ(fromCp932(bytes), QString::fromUtf8("煙ｧ"));
    ASSERT_NE(bytes.find(toCp932(QString::fromUtf8("県"))), std::string::npos);
    EXPECT_FALSE(CutQthAtPrefecture(fromCp932(bytes)));
}

} // namespace
