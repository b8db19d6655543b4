/*
 * Runs tables of inputs and expected results through the text, wildcard, call sign, number, list
 * and path helpers. Japanese test text is written in UTF-8, goes through sj to become the CP932
 * bytes the helpers work on, and comes back through u8 for comparison or for failure messages.
 * Many cases use characters whose second CP932 byte looks like an ASCII letter or a backslash, so
 * a helper that walks byte by byte fails them. Two tests change shared state, the search option
 * and RandomSeed, and each sets it just before relying on it.
 */
#include "core/TextHelpers.h"

#include "core/Helpers.h"
#include "platform/text/Cp932.h"

#include <cstring>
#include <vector>
#include <gtest/gtest.h>

using namespace nubrix;

namespace {

// A full-width kana or kanji takes two bytes after this call, not the three of UTF-8, so lengths
// and indexes in the tests count CP932 bytes.
std::string sj(const char* utf8) { return cp932::fromUtf8(utf8); }
std::string u8(const std::string& cp932) { return cp932::toUtf8(cp932); }

} // namespace

// ---------------------------------------------------------------- text

TEST(TextCuts, NeverSplitADoubleByteCharacter)
{
    // n is a byte count. あいう at 5 has room for two characters (4 bytes): left stops there and pad
    // adds one space to reach 5. In Aあい at 2 the first kana would straddle the cut, so only A
    // stays. PadCopy also turns tab and CR into spaces, while LeftStr keeps them.
    struct Case {
        const char* text;
        std::size_t n;
        const char* pad;
        const char* left;
    };
    const Case cases[] = {
        {"ABC", 6, "ABC   ", "ABC"}, {"ABCDEFG", 3, "ABC", "ABC"}, {"あいう", 5, "あい ", "あい"},
        {"Aあい", 2, "A ", "A"},     {"Aあい", 3, "Aあ", "Aあ"},   {"A\tB\rC", 6, "A B C ", "A\tB\rC"},
        {"", 2, "  ", ""},
    };
    for (const auto& c : cases) {
        const std::string text = sj(c.text);
        EXPECT_EQ(u8(PadCopy(text, c.n)), c.pad) << c.text << " " << c.n;
        EXPECT_EQ(u8(LeftStr(text, c.n)), c.left) << c.text << " " << c.n;
        EXPECT_EQ(u8(LeftStrP(text.c_str(), c.n)), c.left) << c.text << " " << c.n;
        char buf[16];
        // With no zero byte in the buffer beforehand, strlen can equal n only if PadCopy writes
        // the terminator itself, directly after the padding.
        std::memset(buf, 'x', sizeof buf);
        PadCopy(buf, text, c.n);
        EXPECT_EQ(std::strlen(buf), c.n);
        EXPECT_EQ(u8(buf), c.pad);
    }
    // A null pointer counts as empty text.
    EXPECT_EQ(LeftStrP(nullptr, 3), "");
}

TEST(TextSearch, CaseFoldingStepsOverDoubleByteCharacters)
{
    const std::string bi = sj("ビ"); // 0x83 0x72: its second byte is 'r'
    const std::string hyo = sj("表"); // 0x95 0x5C: its second byte is '\'
    // In x + ビ + R the match has to come from the final R, because the earlier 'r' byte is the
    // second half of ビ. An empty part is found in abc, but nothing is found in an empty text.
    struct Case {
        std::string text, part;
        bool caseSensitive, want;
    };
    const Case cases[] = {
        {"JA1ABC", "ja1", false, true}, {"JA1ABC", "ja1", true, false}, {"JA1ABC", "A1A", true, true},
        {bi, "R", false, false},        {bi, "r", true, false},         {"x" + bi + "R", "r", false, true},
        {hyo, "\\", false, false},      {hyo + "\\", "\\", true, true}, {sj("東京都"), sj("京"), false, true},
        {"abc", "", false, true},       {"", "a", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContainsText(c.text, c.part, c.caseSensitive), c.want) << u8(c.text) << " / " << u8(c.part);
    // Without a third argument ContainsText follows this shared option. It outlives the test,
    // which leaves it false.
    helperOptions().caseSensitiveSearch = true;
    EXPECT_FALSE(ContainsText("JA1ABC", "ja1"));
    helperOptions().caseSensitiveSearch = false;
    EXPECT_TRUE(ContainsText("JA1ABC", "ja1"));
    EXPECT_TRUE(HasWideChars(bi));
    // Half-width kana is a single byte in CP932 but still counts as wide.
    EXPECT_TRUE(HasWideChars(sj("ｱ")));
    EXPECT_FALSE(HasWideChars("JA1ABC~"));
}

TEST(Wildcards, NormaliseAndMatch)
{
    // ok does not mean that the text changed: JA1* stays as it is and gives true, while a text of
    // stars alone and one with no wildcard both give false. '@' becomes '*', and the other marks
    // listed become '?'.
    struct Norm {
        std::string text, want;
        bool ok;
    };
    const Norm norms[] = {
        {"JA1*", "JA1*", true},
        {"JA1@", "JA1*", true},
        {"JA[1]", "JA?1?", true},
        {"a^b\\c;d:e,f.g+h", "a?b?c?d?e?f?g?h", true},
        {"****", "****", false},
        {"JA1ABC", "JA1ABC", false},
        {sj("表") + "*1", sj("表") + "*1", true}, // the 0x5C inside 表 stays
    };
    for (auto n : norms) {
        // WildcardNormalise rewrites its argument in place, so it gets a copy and the messages can
        // still show the input.
        std::string t = n.text;
        EXPECT_EQ(WildcardNormalise(t), n.ok) << n.text;
        EXPECT_EQ(t, n.want) << n.text;
    }
    // The pattern must cover the whole text, so JA1AB does not match JA1ABC. In the last case the
    // final c can never match, and a matcher that retried every way of sharing the a's among the
    // stars would take far too long.
    struct Match {
        const char* text;
        const char* pattern;
        bool want;
    };
    const Match matches[] = {
        {"JA1ABC", "JA?ABC", true},
        {"JA1ABC", "JA*", true},
        {"JA1ABC", "*BC", true},
        {"JA1ABC", "*X*", false},
        {"JA1ABC", "J*1*C", true},
        {"JA1ABC", "JA1AB", false},
        {"", "*", true},
        {"A", "", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*a*a*a*c", false},
    };
    for (const auto& m : matches)
        EXPECT_EQ(WildcardMatch(m.text, m.pattern), m.want) << m.text << " ~ " << m.pattern;

    EXPECT_TRUE(HasEscapedWildcard("JA\\*"));
    EXPECT_TRUE(HasEscapedWildcard("\\?X"));
    EXPECT_FALSE(HasEscapedWildcard("JA*?"));
    EXPECT_FALSE(HasEscapedWildcard(sj("表") + "*")); // 表's own 0x5C before a star

    // Here '*' and '?' are wildcards only after a backslash. A bare star is an ordinary character,
    // so J* matches the text J* but not JA.
    struct Wide {
        std::u16string text, pattern;
        bool want;
    };
    const Wide wides[] = {
        {u"JA1ABC", u"JA\\*", true},
        {u"JA", u"J*", false},
        {u"J*", u"J*", true},
        {u"XA", u"\\?A", true},
        {u"東京都港区", u"東京\\*区", true},
        {u"東京都", u"\\?京\\?", true},
        {u"東京", u"大\\*", false},
    };
    for (const auto& w : wides)
        EXPECT_EQ(WildcardMatchWide(w.text, w.pattern), w.want);
}

TEST(Prefixes, ListsAreMatchedByEntry)
{
    struct Case {
        const char* call;
        bool unlisted;
    };
    const Case cases[] = {{"JA1ABC", false}, {"7K1XYZ", false}, {"8N3A", false}, {"W1AW", true},
                          {"JT1AA", true},   {"J", true},       {"", true}};
    for (const auto& c : cases)
        EXPECT_EQ(IsPrefixUnlisted(c.call), c.unlisted) << c.call;
    // A list passed in replaces the default one: JA1ABC is listed by default but is not covered by
    // 7J,7K.
    EXPECT_TRUE(IsPrefixUnlisted("JA1ABC", "7J,7K"));
    // Entries may be two or three characters long, and a blank after the comma is skipped. A
    // one-letter code is not found even when the list holds the same letter.
    struct In {
        const char* code;
        const char* list;
        int want;
    };
    const In ins[] = {
        {"JA1XYZ", "JA1,JE1", 1}, {"JA2XYZ", "JA1,JE1", 0}, // "JA" is not an entry of "JA1,JE1"
        {"7K4ABC", "7K,JA1", 1},  {"JE1AAA", "JA1, JE1", 1}, {"J", "J", 0},
    };
    for (const auto& i : ins)
        EXPECT_EQ(PrefixInList(i.code, i.list), i.want) << i.code << " in " << i.list;
}

TEST(Callsigns, BaseCallsignKeepsTheLongerPart)
{
    // The longest part wins wherever it stands, as in KH0/JA1ABC/P. On a tie the first part stays,
    // so AB/CD gives AB. Text after the first blank is ignored, slashes included.
    struct Case {
        const char* call;
        const char* want;
    };
    const Case cases[] = {
        {"JA1ABC/1", "JA1ABC"},      {"KH0/JA1ABC/P", "JA1ABC"}, {"VK/JA1XYZ", "JA1XYZ"},
        {"JA1ABC/QRP   ", "JA1ABC"}, {"W1AW", "W1AW"},           {"AB/CD", "AB"},
        {"JA1ABC/1 X/Y", "JA1ABC"},
    };
    for (const auto& c : cases) {
        const std::string got = BaseCallsign(c.call);
        // The result is padded with spaces to 20 bytes, which is why it is trimmed before the
        // comparison.
        EXPECT_EQ(got.size(), 20u);
        EXPECT_EQ(std::string(cp932::trimRight(got)), c.want) << c.call;
        // strncpy writes no terminator when the source fills all 20 bytes, so the 21st byte must
        // already be zero.
        char buf[21] = {};
        std::strncpy(buf, c.call, 20);
        BaseCallsign(buf);
        EXPECT_EQ(std::string(buf), got);
    }
    struct Key {
        char in, out;
    };
    // Half-width kana take one byte each, so each index is one key press; ｹﾞ is two, with the
    // voicing mark at index 5. Each kana maps to the character that shares its key on a Japanese
    // keyboard.
    const std::string kana = sj("ﾁﾇﾜﾎｹﾞ");
    const Key keys[] = {{'a', 'A'},     {'z', 'Z'},     {'5', '5'},     {kana[0], 'A'}, {kana[1], '1'},
                        {kana[2], '0'}, {kana[3], '-'}, {kana[4], ':'}, {kana[5], '@'}};
    for (auto k : keys) {
        char c = k.in;
        NormalizeCallsignKey(c);
        EXPECT_EQ(c, k.out) << int(static_cast<unsigned char>(k.in));
    }
}

TEST(Numbers, ParsingAndFormatting)
{
    // A minus counts only directly before the digits: abc-5x gives -5, but a - 5 gives 5. Hex
    // reading stops after eight digits, so the ninth in 0X123456789 is dropped. kNoNumber keeps a
    // text without a number apart from a real 0.
    struct Hex {
        const char* text;
        long long want;
    };
    const Hex hexes[] = {
        {"12", 12},
        {"abc-5x", -5},
        {"a - 5", 5},
        {"0x1F", 31},
        {"clr=0x00FF00,", 0xFF00},
        {"0X123456789", 0x12345678},
        {"none", kNoNumber},
        {"", kNoNumber},
        {"007", 7},
    };
    for (const auto& h : hexes)
        EXPECT_EQ(ParseIntOrHex(h.text), h.want) << h.text;

    struct Int {
        const char* text;
        long want;
    };
    // Reading stops at the first character that is not a digit, a text without a leading number
    // gives 0, and too large a value is held at the 32-bit maximum.
    const Int ints[] = {{" -12x", -12}, {"+7", 7}, {"abc", 0}, {"", 0}, {"42", 42}, {"99999999999", 2147483647}};
    for (const auto& i : ints)
        EXPECT_EQ(TextToInt(i.text), i.want) << i.text;

    struct Round {
        double v;
        long want;
    };
    // Halves move away from zero on both sides, so -0.5 becomes -1.
    const Round rounds[] = {{2.5, 3}, {-2.5, -3}, {2.4, 2}, {-0.5, -1}, {0.49, 0}};
    for (const auto& r : rounds)
        EXPECT_EQ(RoundHalfAway(r.v), r.want) << r.v;

    struct Th {
        long long v;
        const char* want;
    };
    const Th ths[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {-1234567, "-1,234,567"}};
    for (const auto& t : ths)
        EXPECT_EQ(FormatThousands(t.v), t.want);

    // The sequence depends on this start. The first step makes the seed 12347, whose upper 16 bits
    // are 0; the second makes it 1466479450, whose upper bits are 22376.
    RandomSeed = 0;
    const std::uint32_t want[] = {0, 22376, 45013, 57394}; // seed × 1103515245 + 12347, upper half
    for (auto w : want)
        EXPECT_EQ(NextRandom(), w);
}

TEST(Lists, CursorsStepFromNumberToNumber)
{
    // NextNumber first leaves the number under the cursor, so the first call returns 4, not 5. At
    // the end it returns 0.
    const char* p = "5,4,9";
    EXPECT_EQ(NextNumber(p), 4);
    EXPECT_EQ(NextNumber(p), 9);
    EXPECT_EQ(NextNumber(p), 0);
    const char* q = "1, -3;x 12";
    EXPECT_EQ(NextNumber(q), -3);
    EXPECT_EQ(NextNumber(q), 12);

    struct LI {
        const char* text;
        long want;
    };
    // Only a number straight after the blank is taken. A quoted word, a colon, a backslash or a
    // tab in its place gives 0.
    const LI lis[] = {{"#Adif 3", 3}, {"#Adif \"x\" 3", 0}, {"#Qr :5", 0}, {"#A\\5", 0}, {"#Adif", 0}, {"#A\t5", 0}};
    for (const auto& l : lis) {
        const char* c = l.text;
        EXPECT_EQ(NextListInt(c), l.want) << l.text;
    }
    // The cursor skips the leading 5 as NextNumber does. The entries 1 and 0 are no usable widths
    // and give 64, while 80 is kept.
    const char* w = "5,1,80,0";
    EXPECT_EQ(NextColumnWidth(w), 64);
    EXPECT_EQ(NextColumnWidth(w), 80);
    EXPECT_EQ(NextColumnWidth(w), 64);
    EXPECT_EQ(NextColumnWidth(w), 64); // at the end

    // A comma inside quotes does not split, and a doubled quote stands for one. An empty row has
    // no fields, but a trailing comma adds an empty one.
    struct Split {
        const char* row;
        std::vector<std::string> want;
    };
    const Split splits[] = {
        {"a,\"b,c\",\"d\"\"e\",,f", {"a", "b,c", "d\"e", "", "f"}},
        {"x y,z", {"x y", "z"}},
        {"", {}},
        {"a,", {"a", ""}},
    };
    for (const auto& s : splits)
        EXPECT_EQ(SplitCommaText(s.row), s.want) << s.row;
}

TEST(TextHelpers, SmallOnes)
{
    EXPECT_EQ(QuotedPartText("x \"abc\" y"), "abc");
    // The text runs from the first quote to the last, so a quote in between is kept.
    EXPECT_EQ(QuotedPartText("\"a\"b\""), "a\"b");
    EXPECT_EQ(QuotedPartText("\"\""), "");
    // Fewer than two quotes give no value, which differs from the empty text between two quotes.
    EXPECT_FALSE(QuotedPartText("\"abc"));
    EXPECT_FALSE(QuotedPartText("abc"));

    EXPECT_EQ(QuoteIfSpaces("C:/My Data"), "\"C:/My Data\"");
    EXPECT_EQ(QuoteIfSpaces("/data"), "/data");

    // Inserted text is not searched again; otherwise replacing a dash with two would never end.
    EXPECT_EQ(ReplaceAll("a-b-c", "-", "--"), "a--b--c");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(ReplaceAll(sj("表") + "\\", "\\", "/"), sj("表") + "/");

    EXPECT_TRUE(IsBlank(""));
    EXPECT_TRUE(IsBlank("   "));
    EXPECT_FALSE(IsBlank(" a "));

    // This must be a writable array, since the spaces are cut off in place; the new length is
    // returned.
    char buf[] = "JA1ABC   ";
    EXPECT_EQ(TrimTrailingSpaces(buf), 6u);
    EXPECT_STREQ(buf, "JA1ABC");

    struct Sep {
        std::string text;
        bool want;
    };
    // A slash counts like a backslash. 表 ends in the byte 0x5C, but that is half of a character
    // and does not count.
    const Sep seps[] = {{"", true},       {"C:\\Data\\", true}, {"/data/", true},
                        {"/data", false}, {sj("表"), false},    {sj("資料表") + "\\", true}};
    for (const auto& s : seps)
        EXPECT_EQ(IsEmptyOrEndsWithBackslash(s.text), s.want) << u8(s.text);

    EXPECT_EQ(PathRelativeToExe("/opt/nubrix/QSL/a.qsl", "/opt/nubrix"), "QSL/a.qsl");
    // The match must end at a folder boundary: nubrixold begins like nubrix but is another folder,
    // so the path stays whole.
    EXPECT_EQ(PathRelativeToExe("/opt/nubrixold/a.qsl", "/opt/nubrix/"), "/opt/nubrixold/a.qsl");
    EXPECT_EQ(PathFromExeDir("QSL/a.qsl", "/opt/nubrix"), "/opt/nubrix/QSL/a.qsl");
    EXPECT_EQ(PathFromExeDir("/home/a.qsl", "/opt/nubrix"), "/home/a.qsl");
    // An empty path stays empty and does not become the program folder.
    EXPECT_EQ(PathFromExeDir("", "/opt/nubrix"), "");

    EXPECT_EQ(ColorOfDigit('0'), 0xC0C0C0u);
    EXPECT_EQ(ColorOfDigit('4'), 0x0000FFu);
    EXPECT_EQ(ColorOfDigit('6'), 0x00FFFFu);
    // A character that is not a digit gets the same colour as '6'.
    EXPECT_EQ(ColorOfDigit('x'), 0x00FFFFu);
}

TEST(Links, WebThenMailAddress)
{
    // A web address wins even when an '@' comes before it. A comma, a blank or a double-byte
    // character ends it. A mail address needs text on both sides of the '@', and the last case
    // shows a long one cut to 54 characters after mailto:.
    struct Case {
        std::string text, want;
    };
    const Case cases[] = {
        {"see https://example.com/a,b", "https://example.com/a"},
        {"QSL via http://qsl.example/x y", "http://qsl.example/x"},
        {"http://a.jp/" + sj("あ"), "http://a.jp/"},
        {"mail: jo.e_1@ex-ample.jp please", "mailto:jo.e_1@ex-ample.jp"},
        {"a@b https://w.example", "https://w.example"},
        {"no link", ""},
        {"@", ""},
        {"x@", ""},
        {std::string(60, 'a') + "@b.jp", "mailto:" + std::string(54, 'a')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindLinkInText(c.text), c.want) << c.text;
    EXPECT_TRUE(IsUrlChar("a-b", 1));
    EXPECT_FALSE(IsUrlChar("a b", 1));
    EXPECT_FALSE(IsUrlChar(sj("ビ"), 1)); // 'r' inside a double-byte character
}
