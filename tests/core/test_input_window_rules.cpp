// The input window's rules without a window: stored settings, window
// flags, RST patterns, Enter stops and the layout arithmetic.
#include "core/InputWindowKeys.h"
#include "core/InputWindowLayout.h"
#include "core/InputWindowSettings.h"
#include "TempIni.h"

#include <gtest/gtest.h>

using namespace nubrix;

namespace {

// Checks the plain functions behind the input window: reading stored settings, parsing positions,
// RST patterns, moves between items, typing within byte limits, clock texts and layout. Most tests
// feed a small table of inputs and compare the results, and no window is opened. Settings come
// from a temporary ini made by the test itself, so no state passes from one test to another. Items
// are numbered from 1, which is why tables and arrays carry an unused entry 0.
TEST(InputWindowSettings, SectionWithoutKeysGivesTheDefaults)
{
    TempIni ini;
    const InputWindowSettings s = ReadInputWindowSettings(ini, "A_NUBRIX", 0);
    const bool stops[15] = {true, true,  false, true, true, true, true, true,
                            true, false, false, true, true, true, true};
    for (int i = 1; i <= 14; ++i)
        EXPECT_EQ(s.EnterStops[static_cast<std::size_t>(i)], stops[i]) << i;
    // Entry 15 lies behind the fourteen edits and is checked apart from the table.
    EXPECT_TRUE(s.EnterStops[15]);
    EXPECT_TRUE(s.ListOptions[6]);
    EXPECT_TRUE(s.ListOptions[7]);
    EXPECT_FALSE(s.ListOptions[0]);
    EXPECT_EQ(s.RigCode, 1);
    EXPECT_EQ(s.RigFlags, 1);
    EXPECT_EQ(s.TimeZoneRule, 1);
    EXPECT_EQ(s.PollInterval, 0);
    EXPECT_EQ(s.HisRST, "59");
    EXPECT_EQ(s.Freq, "50");
    EXPECT_EQ(s.Mode, "SSB");
    EXPECT_EQ(s.QSL, "J");
    EXPECT_TRUE(s.ImeOpen[0] && s.ImeOpen[1] && s.ImeOpen[2]);
    EXPECT_FALSE(s.ImeOpen[3] || s.ImeOpen[4]);
    // The window font always has a default here, while the callsign and date fonts stay unset
    // until their own keys exist.
    ASSERT_TRUE(s.WindowFont);
    EXPECT_EQ(s.WindowFont->Size, 14);
    EXPECT_FALSE(s.CallFont);
    EXPECT_FALSE(s.DateFont);
}

TEST(InputWindowSettings, StoredValuesAndTheirLimits)
{
    TempIni ini;
    const std::string sec = "B_NUBRIX";
    ini.WriteString(sec, "TCOM", "5");
    ini.WriteString(sec, "UTC", "14"); // rule 2, keep both remarks
    // 1023 sets ten option bits at once. Options 3 and 9 below show that one of them is held off
    // while the highest takes effect.
    ini.WriteString(sec, "GetRmk", "1023");
    // 7 is not accepted as a lookup order and falls back to 0.
    ini.WriteString(sec, "Hitf", "7");
    ini.WriteString(sec, "Remarks1", "r1");
    ini.WriteString(sec, "Remarks2", "r2");
    // The lowest bit belongs to item 2, so a stored 1 stops there and no longer at item 3.
    ini.WriteString(sec, "InputField", "1");
    ini.WriteString(sec, "Trans", "777");
    ini.WriteString(sec, "cFontSize", "20,255,1,128");
    ini.WriteString(sec, "cFontName", "Mono");
    ini.WriteString(sec, "dFontSize", "");
    const InputWindowSettings s = ReadInputWindowSettings(ini, sec, 1);
    // The stored 5 is counted in hundreds: 5 * 100 = 500.
    EXPECT_EQ(s.PollInterval, 500);
    EXPECT_EQ(s.TimeZoneRule, 2);
    EXPECT_TRUE(s.KeepRemarks[0] && s.KeepRemarks[1]);
    EXPECT_EQ(s.Remarks1, "r1");
    EXPECT_FALSE(s.ListOptions[3]); // never on
    EXPECT_TRUE(s.ListOptions[9]);
    EXPECT_EQ(s.LookupOrder, 0);
    EXPECT_TRUE(s.EnterStops[2]);
    EXPECT_FALSE(s.EnterStops[3]);
    // 777 is 3 * 256 + 9, so 9 remains. The bits above the low byte hold the keying flags and must
    // not come from this key.
    EXPECT_EQ(s.RigFlags, 777 & 0xFF);
    ASSERT_TRUE(s.CallFont);
    EXPECT_EQ(s.CallFont->Name, "Mono");
    EXPECT_EQ(s.CallFont->Size, 20);
    // The stored list is size, colour, style, charset: 20, 255, 1, 128.
    EXPECT_EQ(s.CallFont->Colour, 255);
    EXPECT_EQ(s.CallFont->Style, 1);
    EXPECT_EQ(s.CallFont->Charset, 128);
    EXPECT_TRUE(s.DateFont); // present, even empty

    // The remarks of a window that does not keep them are not read; the
    // edit window reads no entry keys and stops everywhere.
    ini.WriteString("G_NUBRIX", "InputField", "0");
    ini.WriteString("G_NUBRIX", "Remarks1", "x");
    ini.WriteString("G_NUBRIX", "UTC", "4");
    const InputWindowSettings g = ReadInputWindowSettings(ini, "G_NUBRIX", 6);
    for (int i = 1; i <= 15; ++i)
        EXPECT_TRUE(g.EnterStops[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(g.Remarks1, "");
}

TEST(InputWindowRules, WindowXYRoundTripAndBlankValues)
{
    // Text that starts with a blank has no position, even when numbers follow. A missing third
    // number gives flags of 0.
    const struct {
        const char* text;
        bool has;
        int left, top;
        std::uint32_t flags;
    } cases[] = {
        {"", false, 0, 0, 0},     {" 10,20,3", false, 0, 0, 0},     {"10,20,3", true, 10, 20, 3},
        {"-5,7", true, -5, 7, 0}, {"1,2,98305", true, 1, 2, 98305},
    };
    for (const auto& c : cases) {
        const WindowXY xy = ParseWindowXY(c.text);
        EXPECT_EQ(xy.HasPosition, c.has) << c.text;
        EXPECT_EQ(xy.Left, c.left) << c.text;
        EXPECT_EQ(xy.Top, c.top) << c.text;
        EXPECT_EQ(xy.Flags, c.flags) << c.text;
    }
    EXPECT_EQ(FormatWindowXY(12, -3, 98305), "12,-3,98305");
    // 0x1FFFF needs 17 bits, so flags squeezed into 16 bits on the way would show up here.
    const WindowXY back = ParseWindowXY(FormatWindowXY(12, -3, 0x1FFFF));
    EXPECT_EQ(back.Flags, 0x1FFFFu);
}

TEST(InputWindowRules, RstPatternOnlyForWholeModes)
{
    // Groups are split by semicolons, the modes of a group by commas, and the pattern follows the
    // equals sign.
    const std::string set = "SSB,FM=5*;CW,A1=5*9;SSTV=5*5";
    const struct {
        const char* mode;
        // The last rows are fragments of modes, an empty mode and a pattern used as a mode. A
        // plain substring search would wrongly find them.
        const char* pattern; // nullptr: none
    } cases[] = {{"SSB", "5*"},   {"FM", "5*"},   {"CW", "5*9"},    {"A1", "5*9"}, {"SSTV", "5*5"},
                 {"SB", nullptr}, {"C", nullptr}, {"SST", nullptr}, {"", nullptr}, {"5*", nullptr}};
    for (const auto& c : cases) {
        const auto p = RstPatternFor(QString::fromLatin1(c.mode), set);
        if (c.pattern) {
            ASSERT_TRUE(p) << c.mode;
            EXPECT_EQ(p->toStdString(), c.pattern);
        } else {
            EXPECT_FALSE(p) << c.mode;
        }
    }
    // The pattern is cut to four characters: 59999* gives 5999.
    EXPECT_EQ(RstPatternFor(QStringLiteral("CW"), "CW=59999*")->toStdString(), "5999");
    // A star keeps the typed character at its place and other characters overwrite it: 57 under
    // 5*9 gives 5, the kept 7, then 9. With nothing typed the star leaves a blank, and text beyond
    // a short pattern stays.
    const struct {
        const char *rst, *pattern, *want;
    } lays[] = {{"57", "5*9", "579"}, {"579", "5*", "579"}, {"", "5*9", "5 9"}, {"449", "**", "449"}, {"57", "", "57"}};
    for (const auto& l : lays)
        EXPECT_EQ(ApplyRstPattern(QString::fromLatin1(l.rst), QString::fromLatin1(l.pattern)).toStdString(), l.want);
}

TEST(InputWindowRules, NextAndPreviousStops)
{
    std::array<bool, 16> stops{};
    stops.fill(true);
    // The same three items are off as in the stored defaults.
    stops[2] = stops[9] = stops[10] = false;
    EXPECT_EQ(NextStopItem(1, stops, true), 3);
    // With false the stops are ignored and the next item is taken, although 2 is switched off.
    EXPECT_EQ(NextStopItem(1, stops, false), 2);
    // Items 9 and 10 are passed over in one move.
    EXPECT_EQ(NextStopItem(8, stops, true), 11);
    EXPECT_EQ(NextStopItem(14, stops, true), 15);
    std::array<bool, 16> none{};
    none[1] = none[15] = true;
    EXPECT_EQ(NextStopItem(1, none, true), 15);
    EXPECT_EQ(PreviousStopItem(11, stops), 8);
    EXPECT_EQ(PreviousStopItem(3, stops), 1);
    // There is no item before the first, and 0 says so.
    EXPECT_EQ(PreviousStopItem(1, stops), 0);
}

TEST(InputWindowRules, DxGuessFromCallsign)
{
    const std::string area2 = "JA,JD,JE,JF,JG,JH,JI,JJ,JK,JL,JM,JN,JO,JP,JQ,JR,JS,7J,7K,7L,7M,7N,8J,8K,8M,8N";
    // Outer blanks and a /1 suffix do not change the guess. A call that is too short, has no digit
    // or starts with a slash gives no guess.
    const struct {
        const char* call;
        int want; // -1 none, 0 domestic, 1 DX
    } cases[] = {{"JA1ABC", 0}, {"7K1XYZ", 0}, {"W1AW", 1},     {"  JA1ABC  ", 0}, {"W1", -1},
                 {"ABC", -1},   {"/JA1", -1},  {"JA1ABC/1", 0}, {"HL1ABC", 1},     {"", -1}};
    for (const auto& c : cases) {
        const auto dx = DxFromCallsign(QString::fromLatin1(c.call), area2);
        // No guess maps to -1, so it cannot be mistaken for domestic, which is 0.
        EXPECT_EQ(dx ? int(*dx) : -1, c.want) << c.call;
    }
}

TEST(InputWindowRules, TypedKeysHeldToBytes)
{
    // Overwrite of a double-byte character frees both its bytes.
    EditState e{QString::fromUtf8("あいうえおか"), 0};
    TypingContext ctx;
    ctx.Item = 11;
    ctx.Overwrite = true;
    ctx.ByteLimit = 12;
    EXPECT_EQ(TypeItemKey(ctx, e, QChar(0x5C71)), KeyOutcome::Changed); // 山
    EXPECT_EQ(e.Text, QString::fromUtf8("山いうえおか"));
    // Insert at the limit: refused, the text unchanged.
    ctx.Overwrite = false;
    // Inserting A would need 13 bytes.
    EXPECT_EQ(TypeItemKey(ctx, e, QLatin1Char('A')), KeyOutcome::Dropped);
    EXPECT_EQ(e.Text, QString::fromUtf8("山いうえおか"));
    // A selection is replaced by what fits.
    e.SelStart = 0;
    // Selecting one kana frees two bytes and A takes one, so the text ends at 11 bytes.
    e.SelLength = 1;
    EXPECT_EQ(TypeItemKey(ctx, e, QLatin1Char('A')), KeyOutcome::Changed);
    EXPECT_EQ(e.Text, QString::fromUtf8("Aいうえおか"));
    // Two kana take 4 bytes and a third would need 6. The cut falls at 4 and does not split a
    // character.
    EXPECT_EQ(CutToBytes(QString::fromUtf8("あいう"), 5), QString::fromUtf8("あい"));
    // Half-width kana count as one byte, like Latin letters.
    EXPECT_EQ(ByteLength(QString::fromUtf8("ｱA")), 2);
}

TEST(InputWindowRules, NowTextsForEveryZoneKind)
{
    // 2024-12-31 20:00 UTC is 2025-01-01 05:00 in Japan.
    const std::int64_t t = 1735675200;
    EXPECT_EQ(NowDateTime(0, false, t).Date.toStdString(), "25/01/01");
    // The letter behind the time tells the zone kind: J for Japan time, U and Z for the two UTC
    // kinds.
    EXPECT_EQ(NowDateTime(-1, true, t).Time.toStdString(), "05:00J");
    EXPECT_EQ(NowDateTime(1, false, t).Date.toStdString(), "24/12/31");
    EXPECT_EQ(NowDateTime(1, false, t).Time.toStdString(), "20:00U");
    EXPECT_EQ(NowDateTime(2, true, t).Time.toStdString(), "20:00Z");
}

// The layout over a range of font sizes and display digits: nothing
// overlaps, nothing leaves the client area.
TEST(InputWindowLayout, NoOverlapNothingOutsideAtManySizes)
{
    for (int charW : {5, 7, 9, 12}) {
        for (int h : {16, 22, 30}) {
            for (int keta : {0, 1}) {
                // The trace names the combination of sizes in a failure, since the checks below
                // run for 24 of them.
                SCOPED_TRACE(testing::Message() << "char " << charW << " height " << h << " keta " << keta);
                // Digits per item: the narrow set, or the wide one when keta is 1.
                const int digits[15] = {0,
                                        keta ? 20 : 10,
                                        8,
                                        6,
                                        keta ? 12 : 3,
                                        keta ? 12 : 3,
                                        keta ? 16 : 7,
                                        keta ? 16 : 4,
                                        6,
                                        6,
                                        3,
                                        keta ? 64 : 12,
                                        keta ? 128 : 28,
                                        keta ? 254 : 54,
                                        keta ? 254 : 54};
                InputLayoutMetrics m;
                for (int i = 1; i <= 14; ++i) {
                    // Eight pixels allow for the edit's frame: item 1 with 10 digits of 5 pixels
                    // is 58 wide.
                    m.EditWidth[static_cast<std::size_t>(i)] = digits[i] * charW + 8;
                    m.EditHeight[static_cast<std::size_t>(i)] = h;
                    m.ButtonHeight[static_cast<std::size_t>(i)] = h - 2;
                    m.ButtonWidth[static_cast<std::size_t>(i)] = 6 * charW + 12;
                }
                m.ClearWidth = 9 * charW + 12;
                m.ClearHeight = h;
                // The DX box gives way to a narrow callsign edit: at 5 pixels per character it
                // would want 35, but 58 * 10 / 28 + 4 allows 24.
                m.DxWidth = std::min(3 * charW + 20, m.EditWidth[1] * 10 / 28 + 4);
                m.SmallBoxWidth = 8 * charW + 20;
                m.SmallBoxHeight = 18;
                m.LabelHeight = 16;
                const InputLayout l = ComputeInputLayout(m);
                // Names go along with the rectangles so that a failure tells which part is wrong.
                std::vector<std::pair<std::string, LayoutRect>> parts;
                for (int i = 1; i <= 14; ++i) {
                    parts.emplace_back("edit" + std::to_string(i), l.Edit[static_cast<std::size_t>(i)]);
                    parts.emplace_back("button" + std::to_string(i), l.Button[static_cast<std::size_t>(i)]);
                }
                // The first element spells out std::pair, so that the type of the list can be
                // deduced and the rest can stay in braces.
                for (auto [n, r] : {std::pair{"clear", l.Clear},
                                    {"next", l.Next},
                                    {"save", l.Save},
                                    {"dx", l.Dx},
                                    {"cq", l.CQ},
                                    {"1", l.Check1},
                                    {"2", l.Check2},
                                    {"ins", l.Ins},
                                    {"paint", l.Paint1},
                                    {"first", l.First},
                                    {"ichi", l.Ichi}})
                    parts.emplace_back(n, r);
                for (std::size_t a = 0; a < parts.size(); ++a) {
                    const LayoutRect& r = parts[a].second;
                    EXPECT_GE(r.X, 0) << parts[a].first;
                    EXPECT_GE(r.Y, 0) << parts[a].first;
                    EXPECT_LE(r.Right(), l.ClientWidth) << parts[a].first;
                    EXPECT_LE(r.Bottom(), l.ClientHeight) << parts[a].first;
                    // Starting at a + 1 compares each pair once. Parts of zero width take no room
                    // and are left out of the overlap check.
                    for (std::size_t b = a + 1; b < parts.size(); ++b)
                        EXPECT_FALSE(r.W > 0 && parts[b].second.W > 0 && r.Intersects(parts[b].second))
                            << parts[a].first << " / " << parts[b].first;
                }
                // Items of the top row inside the frame, the scroll bar beside Clear's column.
                EXPECT_LE(l.Edit[10].Right(), l.Bevel.Right());
                EXPECT_GE(l.Edit[1].X, l.Bevel.X);
                EXPECT_LE(l.Scroll.Right(), l.ClientWidth);
                // More than 8 pixels must remain between the QTH edit and the column to its right.
                EXPECT_GT(l.ColumnStart, l.Edit[12].Right() + 8);
            }
        }
    }
}

} // namespace
