// The lookup's rules without a window: key, modes, user-list hit texts,
// grid locators, the call memo line and the QTH history.
#include "core/LookupRules.h"
#include "engine/LogRecords.h"
#include "platform/text/Cp932.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>

using namespace nubrix;

namespace {

// Turns a UTF-8 literal of this source into CP932 bytes. The column widths and cuts checked below
// count those bytes, so one kanji takes two of them.
std::string sj(const char* utf8) { return cp932::fromUtf8(utf8); }

// Builds a user-list record from plain texts. Each text is copied without a terminator and cut by
// bytes at the size of its column; an empty text leaves the column blank.
UserListRecord record(const std::string& c1, const std::string& c2, const std::string& c3, const std::string& c4,
                      const std::string& c5)
{
    UserListRecord r;
    // The blanks have to go in before the copies: they pad short texts, as the columns carry no
    // terminating zero.
    std::memset(&r, ' ', sizeof r);
    std::memcpy(r.Col1, c1.data(), std::min(c1.size(), sizeof r.Col1));
    std::memcpy(r.Col2, c2.data(), std::min(c2.size(), sizeof r.Col2));
    std::memcpy(r.Col3, c3.data(), std::min(c3.size(), sizeof r.Col3));
    std::memcpy(r.Col4, c4.data(), std::min(c4.size(), sizeof r.Col4));
    std::memcpy(r.Col5, c5.data(), std::min(c5.size(), sizeof r.Col5));
    return r;
}

} // namespace

TEST(LookupRules, KeyByDxBoxAndTableVersion)
{
    // Without the DX box the callsign is reduced to its main part, so "KH6/JA1ABC/P" becomes
    // "JA1ABC". With the box set at version 26 the prefix stays in the key.
    const struct {
        const char* call;
        bool dx;
        int version;
        const char* key;
    } cases[] = {
        {"JA1ABC", false, 3, "JA1ABC"},
        {"JA1ABC/3", false, 26, "JA1ABC"},
        {"KH6/JA1ABC/P", false, 26, "JA1ABC"},
        {"KH6/JA1ABC", true, 26, "KH6/JA1ABC"},
        {"KH6/JA1ABC", true, 3, "JA1ABC"}, // version 3 reduces DX calls too
        {"W1AW", true, 26, "W1AW"},
    };
    for (const auto& c : cases) {
        const std::string key = LookupKey(c.call, c.dx, c.version);
        // The key comes back blank-padded to 20 bytes however short the callsign is, so the next
        // check trims it before comparing.
        EXPECT_EQ(key.size(), 20u);
        EXPECT_EQ(std::string(cp932::trimRight(key)), c.key) << c.call << " dx " << c.dx << " v" << c.version;
    }
}

TEST(LookupRules, SuffixEntryAndPartialModes)
{
    // Up to three letters make a suffix entry, with trailing blanks or a slash allowed. A digit, a
    // fourth letter or a blank text does not.
    const struct {
        const char* entry;
        bool suffix;
    } suffixes[] = {
        {"ABC", true},  {"AB", true},   {"ABC/", true}, {"ABC  ", true}, {"ABCD", false},
        {"1AB", false}, {"A1B", false}, {"", false},    {"   ", false},
    };
    for (const auto& c : suffixes)
        EXPECT_EQ(IsSuffixEntry(c.entry), c.suffix) << '"' << c.entry << '"';

    // Ctrl adds 4 to a longer key: "JA1ABC" goes from 0 to 4, and a key with wildcards gives 2
    // without Ctrl and 6 with it. Suffix keys have numbers of their own: with Ctrl, "ABC" gives 1
    // and "ABC?" gives 3.
    const struct {
        const char* key;
        bool ctrl;
        int mode;
        const char* normalised;
    } modes[] = {
        {"JA1ABC", false, 0, "JA1ABC"}, {"JA1ABC", true, 4, "JA1ABC"}, {"ABC", true, 1, "ABC"},
        {"JA1*", false, 2, "JA1*"},     {"JA1@C", false, 2, "JA1*C"},  {"JA1.BC", true, 6, "JA1?BC"},
        {"ABC?", true, 3, "ABC?"},      {"**", false, 0, "**"}, // wildcards alone are no search
    };
    for (const auto& c : modes) {
        // A fresh string is needed for each case because the call rewrites the key in place: '@'
        // becomes '*' and '.' becomes '?', so "JA1@C" comes back as "JA1*C".
        std::string key = c.key;
        EXPECT_EQ(PartialSearchMode(key, c.ctrl), c.mode) << c.key << " ctrl " << c.ctrl;
        EXPECT_EQ(key, c.normalised);
    }
    // The given number is tried first and the other two follow in ascending order, so 2 gives 2,
    // 0, 1. A number outside 0 to 2, such as 7, falls back to 0, 1, 2.
    EXPECT_EQ(SeekOrder(0), (std::array<int, 3>{0, 1, 2}));
    EXPECT_EQ(SeekOrder(1), (std::array<int, 3>{1, 0, 2}));
    EXPECT_EQ(SeekOrder(2), (std::array<int, 3>{2, 0, 1}));
    EXPECT_EQ(SeekOrder(7), (std::array<int, 3>{0, 1, 2}));
}

TEST(LookupRules, GridLocatorStaysInsideItsText)
{
    const struct {
        std::string text;
        const char* gl;
        std::string before;
    } cases[] = {
        {"Tokyo GL:PM95", "PM95", "Tokyo"},
        {"Tokyo GL:PM95TQ", "PM95TQ", "Tokyo"},
        {"GL:PM95tq rest", "PM95", ""}, // only capitals make six
        {"GL:PM95 1234", "PM95", ""},
        {"Tokyo GL:PM9", "", "Tokyo"}, // three at the column's end
        {"Tokyo GL:PM ", "", "Tokyo"},
        {"Tokyo GL:", "", "Tokyo"},
        {"Tokyo", "", "Tokyo"},
        {sj("東京都GL:PM95"), "PM95", sj("東京都")},
    };
    // The text before "GL:" is returned without its trailing blanks even when no valid locator
    // follows: "Tokyo GL:PM9" gives an empty locator but still "Tokyo". Without "GL:" the whole
    // text comes back.
    for (const auto& c : cases) {
        std::string before;
        EXPECT_EQ(GridLocatorIn(c.text, &before), c.gl) << c.text;
        EXPECT_EQ(before, c.before) << c.text;
    }
    // A column cut just after "GL:PM95T" reads nothing beyond it.
    const std::string col = "abc GL:PM95T";
    // The view is 11 bytes long, 4 for "abc ", 3 for "GL:" and 4 for "PM95". The string goes on
    // behind it in memory and no zero ends the view, so the length is what stops the reading.
    EXPECT_EQ(GridLocatorIn(std::string_view(col).substr(0, 11)), "PM95");
}

TEST(LookupRules, HitTexts)
{
    const UserListRecord plain = record("JA1ABC", sj("山田"), "1001", sj("東京都千代田区"), sj("備考です"));
    // This hit is used again further down, as the base of the long hint and for the all-hits
    // entry.
    const UserHit h = SplitUserRecord(plain);
    EXPECT_EQ(h.Name, sj("山田"));
    EXPECT_EQ(h.Qth, sj("東京都千代田区"));
    EXPECT_FALSE(h.NqslUser);
    EXPECT_EQ(HitPanelText("List U", h), "List U" + sj("：備考です"));

    const UserListRecord nqsl = record("JA1NQ", "Name", "1001", "Tokyo",
                                       "\x7f"
                                       "since 2019 card");
    // A leading 0x7F byte in the remarks column marks the user as an nQSL user. The split sets the
    // flag and drops the byte from the remarks.
    const UserHit n = SplitUserRecord(nqsl);
    EXPECT_TRUE(n.NqslUser);
    EXPECT_EQ(n.Remarks, "since 2019 card");
    // The panel replaces the leading "since 20" by the starred mark and an apostrophe, which
    // leaves "19 card" of "since 2019 card". Remarks that do not begin so, as in the next hit, are
    // shown as they are.
    EXPECT_EQ(HitPanelText("U", n), "U" + sj("：★nQSL_user★'") + "19 card");
    const UserHit n2 = SplitUserRecord(record("JA1NQ", "", "", "",
                                              "\x7f"
                                              "no year"));
    EXPECT_EQ(HitPanelText("U", n2), "U" + sj("：") + "no year");

    UserHit longHit = h;
    // These remarks alone are 193 bytes: 150 letters, 19 bytes of line texts and breaks, and 12
    // kanji of two bytes. The 200-byte limit of the hint therefore falls close to the double-byte
    // characters.
    longHit.Remarks = std::string(150, 'x') + "\r\nline2\nline3\nline4" + sj("漢字漢字漢字漢字漢字漢字");
    const std::string hint = HitHint(longHit);
    EXPECT_LE(hint.size(), 200u);
    // Cutting at the full length changes nothing unless the last byte is the first half of a
    // kanji, so equality proves a whole character at the end.
    EXPECT_EQ(cp932::cut(hint, hint.size()), hint) << "no half character at the end";
    EXPECT_EQ(hint.find('\r'), std::string::npos);
    // The remarks hold one CR and three LF. Blanking two break characters removes the CR and the
    // LF beside it, which leaves two LF.
    EXPECT_EQ(std::count(hint.begin(), hint.end(), '\n'), 2) << "only the first two breaks are blanked";

    // The place comes first in the entry: seven kanji are 14 bytes, and blanks fill the column up
    // to 22.
    EXPECT_EQ(AllHitsEntry(h).substr(0, 22), cp932::padRight(sj("東京都千代田区"), 22));

    // Three hits: 1/3 then 2/3, 3/3, 1/3.
    EXPECT_EQ(SpeedCaption(1, 3), "1/3");
    // Hit numbers start at 1, and the first hit counts as shown already. Three steps therefore end
    // on hit 1 again.
    int i = 1;
    std::vector<std::string> seen;
    for (int k = 0; k < 3; ++k) {
        i = NextHitIndex(i, 3);
        seen.push_back(SpeedCaption(i, 3));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"2/3", "3/3", "1/3"}));
}

TEST(LookupRules, CallMemoLine)
{
    // Columns: ' + 6 + 12 + 6 + 28 + 54.
    const std::string line = CallMemoLine("JA1ABC", sj("山田太郎"), "1001", sj("東京都"), "memo");
    const std::string expect =
        "'JA1ABC" + cp932::padRight(sj("山田太郎"), 12) + "1001  " + cp932::padRight(sj("東京都"), 28) + "memo\r\n";
    EXPECT_EQ(line, expect);
    // A kanji across a cut is left out whole, the column still blank-padded.
    const std::string cutName = CallMemoLine("JA1ABCDEF", "abcde" + sj("山田太郎"), "1001", "", "");
    // The callsign is cut to six characters. In the 12-byte name column "abcde" and three kanji
    // take 11 bytes, so the fourth kanji is left out and one blank stands before the code. The
    // empty columns after the code leave no trailing blanks.
    EXPECT_EQ(cutName, "'JA1ABCabcde" + sj("山田太") + " 1001\r\n");
    EXPECT_EQ(CallMemoLine("JA1", "x", "", "", ""), "'JA1   x\r\n");
    // A blank callsign gives no line at all, not even the quote or the line break.
    EXPECT_EQ(CallMemoLine("   ", "x", "", "", ""), "");
    EXPECT_EQ(CallMemoLine("", "x", "", "", ""), "");
}

TEST(LookupRules, CallMemoFileKeepsOldLinesAndFailsSilently)
{
    QTemporaryDir dir;
    const std::string path = QDir(dir.path()).filePath("ZezUvar.txt").toStdString();
    // The file does not exist yet, so the first append has to create it; the second must not
    // truncate it.
    ASSERT_TRUE(AppendCallMemoFile(path, "'JA1AAA\r\n"));
    ASSERT_TRUE(AppendCallMemoFile(path, "'JA1BBB\r\n"));
    QFile f(QString::fromStdString(path));
    // Opened without the text flag, so the CR LF pairs are compared byte for byte.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("'JA1AAA\r\n'JA1BBB\r\n"));
    // A missing folder is not created; the call reports the failure by its result.
    EXPECT_FALSE(AppendCallMemoFile(dir.path().toStdString() + "/missing/ZezUvar.txt", "'x\r\n"));
}

TEST(LookupRules, QthHistory)
{
    std::array<std::string, 5> caps;
    EXPECT_TRUE(AddQthHistory(caps, "1001", sj("東京都千代田区")));
    // The caption is "&Q" and a full-width dot of two bytes, then the code padded to six, then the
    // place. The code therefore starts at byte 4, which the substr(4) below relies on.
    EXPECT_EQ(caps[0], sj("&Q．") + "1001  " + sj("東京都千代田区"));
    EXPECT_FALSE(AddQthHistory(caps, "1001", "Other")) << "the same code is not added twice";
    EXPECT_FALSE(AddQthHistory(caps, "1", "Short code"));
    EXPECT_FALSE(AddQthHistory(caps, "1002", "   "));
    // Five more entries for five places: each new one goes to the front and pushes the others
    // down, so 1006 ends up first and 1001 falls out.
    for (int i = 2; i <= 6; ++i)
        ASSERT_TRUE(AddQthHistory(caps, "100" + std::to_string(i), "Q" + std::to_string(i)));
    const char* letters[] = {"&Q", "&R", "&S", "&T", "&U"};
    for (int i = 0; i < 5; ++i) {
        // The letter belongs to the place in the list, not to the entry, so entries get a new
        // letter as they move down.
        EXPECT_EQ(caps[i].substr(0, 2), letters[i]);
        EXPECT_EQ(caps[i].substr(4), "100" + std::to_string(6 - i) + "  Q" + std::to_string(6 - i));
    }
    // The oldest (1001) dropped; it can come back.
    EXPECT_TRUE(AddQthHistory(caps, "1001", "Again"));

    std::string code, qth;
    QthHistoryEntry(sj("&Q．") + "100110" + sj("東京都千代田区") + "  ", code, qth);
    EXPECT_EQ(code, "100110");
    EXPECT_EQ(qth, sj("東京都千代田区"));
    // Both strings still hold the result of the call above, so this shows that a caption too short
    // to split clears them.
    QthHistoryEntry("&Q", code, qth);
    EXPECT_EQ(code, "");
    EXPECT_EQ(qth, "");
}

TEST(LookupRules, MemberNoteOnlyAboveTenThousand)
{
    // The first entry of the list is its version, not a callsign; the note quotes it. With 9998
    // fillers and the two callsigns the list has 10001 entries.
    QStringList members{QStringLiteral("2026.1")};
    for (int i = 0; i < 9998; ++i)
        members << QStringLiteral("JX%1,").arg(i);
    members << QStringLiteral("JA1ABC,x") << QStringLiteral("JA1OWW-");
    ASSERT_EQ(members.size(), 10001);
    // Starts as true so that the first case proves the call resets it.
    bool oneWay = true;
    const struct {
        const char* key;
        const char* note;
        bool oneWay;
    } cases[] = {
        {"JA1ABC              ", "　【JARL.mDAT 2026.1版】", false},
        {"JA1OWW", "（JARL.mDAT 2026.1版 1Way局）", true},
        {"JA1ZZZ", "", false},
        {"JA1AB", "", false},
    };
    // A trailing '-' in the entry marks a one-way member. The key may be blank-padded, and "JA1AB"
    // must not match the longer "JA1ABC".
    for (const auto& c : cases) {
        EXPECT_EQ(MemberNote(members, c.key, oneWay), sj(c.note)) << c.key;
        EXPECT_EQ(oneWay, c.oneWay) << c.key;
    }
    // Takes out the one-way entry and one filler. JA1ABC is still listed, so the empty note below
    // comes from the count alone.
    members.removeLast();
    members.removeAt(5);
    EXPECT_EQ(members.size(), 9999);
    members << QStringLiteral("JX,");
    EXPECT_EQ(members.size(), 10000);
    EXPECT_EQ(MemberNote(members, "JA1ABC", oneWay), "") << "10,000 entries are not enough";
}
