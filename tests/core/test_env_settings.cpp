/*
 * Checks how stored texts become an EnvSettings and how the menus and shortcuts of a main window
 * follow from it. Most tests write raw text under a section and key of a TempIni, load it and look
 * at the fields that result. The menu tests build a bare QMainWindow whose actions carry the
 * object names that the updating functions search for. Settings must be loaded before
 * UpdateLogMenus or ApplyMainShortcuts runs, since both work from the loaded values.
 */
#include "core/EnvSettings.h"

#include "platform/TextCodec.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <functional>
#include <gtest/gtest.h>
#include <map>

#include "TempIni.h"

using namespace nubrix;

namespace {

EnvSettings load(TempIni& ini)
{
    // A new object for each load, so a value left from an earlier one cannot make a check pass.
    EnvSettings env;
    LoadEnvironmentSettings(ini, env);
    return env;
}

} // namespace

TEST(EnvSettingsTest, EmptyStoreGivesTheDefaults)
{
    TempIni ini;
    const EnvSettings env = load(ini);
    // 0x602711C: options 3, 4, 5, 9, 13, 14, 15, 18, 26 and 27.
    for (int n = 1; n <= 31; ++n) {
        const bool on =
            n == 3 || n == 4 || n == 5 || n == 9 || n == 13 || n == 14 || n == 15 || n == 18 || n == 26 || n == 27;
        EXPECT_EQ(env.KSet(n), on) << "KSet" << n;
    }
    EXPECT_EQ(env.RST, "59");
    EXPECT_EQ(env.NoWkd, "P");
    EXPECT_EQ(env.QSL, "J");
    EXPECT_EQ(env.SetRST, "SSB,FM=5*;CW,A1=5*9;SSTV=5*5");
    EXPECT_EQ(env.Area1, "7K,7L,7M,7N");
    EXPECT_EQ(env.NoQSL, "8J,8K,8M,8N,1WAY=N");
    EXPECT_EQ(env.FSK, "FSK");
    EXPECT_EQ(env.InKeta, (std::array<std::int16_t, 8>{10, 3, 3, 7, 4, 12, 28, 54}));
    EXPECT_EQ(env.LSpace, 6);
    EXPECT_EQ(env.MessageFontSize, 12);
    EXPECT_EQ(env.QCount, (std::array<std::int32_t, 3>{0, 0, 400}));
    EXPECT_EQ(env.AltRowColor, 13500365);
    EXPECT_FALSE(env.AltRowColour);
    EXPECT_EQ(env.WebBaseUrl, kWebBaseUrl2);
    EXPECT_EQ(env.NonRcv, ' ');
    EXPECT_EQ(env.InChk, (std::array<bool, 8>{true, true, false, false, false, false, true, true}));
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(env.SrCom[i], 1);
    // 1364 = 0x554: bits 2, 4, 6, 8, 10.
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(env.Bps[i], i == 2 || i == 4 || i == 6 || i == 8 || i == 10) << i;
    // Texts are held as CP932 bytes. The Japanese ones are decoded before the comparison, while
    // plain ASCII can be compared as it stands.
    EXPECT_EQ(fromCp932(env.URL2[0]), QStringLiteral("NUBRIXホームページ(&H)"));
    EXPECT_EQ(fromCp932(env.URL2[1]), QStringLiteral("J-クラスタ(&J)"));
    EXPECT_EQ(env.URL2[2], "Amateur Radio Country Files");
    EXPECT_TRUE(env.URL1[3].empty());
    // F2-F9 and F12 on the popup items, Shift+F2 on the first input item.
    EXPECT_EQ(env.ShortCut[0], 113);
    EXPECT_EQ(env.ShortCut[7], 120);
    EXPECT_EQ(env.ShortCut[8], 0);
    EXPECT_EQ(env.ShortCut[13], 123);
    // 8305 is 0x2000 + 113, the Shift bit added to the code of F2.
    EXPECT_EQ(env.ShortCut[kShortInput], 8305);
    EXPECT_EQ(env.ShortCut[kShortMain], 0);
    EXPECT_EQ(env.GridFont.family(), QStringLiteral("FixedSys"));
    EXPECT_EQ(env.GridFont.pointSize(), 12);
}

// Raw values of the store and what they become.
TEST(EnvSettingsTest, RawValuesLoadAndClamp)
{
    struct Case {
        const char* section;
        const char* key;
        const char* raw;
        std::function<void(const EnvSettings&)> check;
    };
    // Each case stores a single key, so everything else keeps its default. Incomplete texts are
    // treated by setting: NoQSL "8J,8N" has no equals sign and gets "=N" added, but ",8J" is left
    // alone; SetRST "CW" gives way to the whole default, while "CW=5*9" is kept.
    const Case cases[] = {
        {"Kankyo", "InKeta", "15",
         [](const EnvSettings& e) {
             // A short list fills only the places it reaches; the other seven keep their own
             // defaults.
             EXPECT_EQ(e.InKeta, (std::array<std::int16_t, 8>{15, 3, 3, 7, 4, 12, 28, 54}));
         }},
        {"Kankyo", "InKeta", "25,", [](const EnvSettings& e) { EXPECT_EQ(e.InKeta[0], 10); }},
        {"Kankyo", "InKeta", "20,12,2,16,17,64,129,254,",
         [](const EnvSettings& e) {
             // A number out of range falls back to the default of its own place and not to the
             // nearest limit: 2 becomes 3, 17 becomes 4 and 129 becomes 28. The others are
             // accepted as written.
             EXPECT_EQ(e.InKeta, (std::array<std::int16_t, 8>{20, 12, 3, 16, 4, 64, 28, 254}));
         }},
        {"Kankyo", "NoQSL", "8J,8N", [](const EnvSettings& e) { EXPECT_EQ(e.NoQSL, "8J,8N=N"); }},
        {"Kankyo", "NoQSL", "8J,1WAY=X", [](const EnvSettings& e) { EXPECT_EQ(e.NoQSL, "8J,1WAY=X"); }},
        {"Kankyo", "NoQSL", ",8J", [](const EnvSettings& e) { EXPECT_EQ(e.NoQSL, ",8J"); }},
        {"Kankyo", "SetRST", "CW", [](const EnvSettings& e) { EXPECT_EQ(e.SetRST, "SSB,FM=5*;CW,A1=5*9;SSTV=5*5"); }},
        {"Kankyo", "SetRST", "CW=5*9", [](const EnvSettings& e) { EXPECT_EQ(e.SetRST, "CW=5*9"); }},
        {"Kankyo", "Area1", "7K", [](const EnvSettings& e) { EXPECT_EQ(e.Area1, "7K,7L,7M,7N"); }},
        {"Kankyo", "Area2", "JA,JR", [](const EnvSettings& e) { EXPECT_EQ(e.Area2, "JA,JR"); }},
        {"Kankyo", "LSpace", "0,4",
         [](const EnvSettings& e) {
             // Both numbers are refused here, 0 for the first and 4 for the second, and each gets
             // its own default.
             EXPECT_EQ(e.LSpace, 6);
             EXPECT_EQ(e.MessageFontSize, 12);
         }},
        {"Kankyo", "LSpace", "3,9",
         [](const EnvSettings& e) {
             EXPECT_EQ(e.LSpace, 3);
             EXPECT_EQ(e.MessageFontSize, 9);
         }},
        {"Kankyo", "QCount", "100,640,255,400",
         [](const EnvSettings& e) {
             // The two switches below come from the second number: 640 is 0x280, which holds both
             // 0x200 and 0x80. With its default of 0 both are off.
             EXPECT_EQ(e.QCount, (std::array<std::int32_t, 3>{100, 640, 255}));
             EXPECT_EQ(e.AltRowColor, 13500365); // 400 or less is the default
             EXPECT_TRUE(e.AltRowColour); // 0x80
             EXPECT_EQ(e.WebBaseUrl, kWebBaseUrl1); // 0x200
         }},
        {"Kankyo", "QCount", "0,0,0,401", [](const EnvSettings& e) { EXPECT_EQ(e.AltRowColor, 401); }},
        {"Kankyo", "KSet", "0",
         [](const EnvSettings& e) {
             // A stored 0 is a value and not a missing key, so it also turns off the options that
             // are on by default.
             for (int n = 1; n <= 31; ++n)
                 EXPECT_FALSE(e.KSet(n));
         }},
        {"Kankyo", "KSet", "1073774593",
         [](const EnvSettings& e) { // bits 0, 15, 30
             // Option n sits in bit n - 1: 1 + 32768 + 1073741824 turns on options 1, 16 and 31.
             EXPECT_TRUE(e.KSet1);
             EXPECT_TRUE(e.KSet16);
             EXPECT_TRUE(e.KSet31);
             EXPECT_FALSE(e.KSet3);
         }},
        {"Kankyo", "In_Chk", "31",
         [](const EnvSettings& e) {
             for (bool b : e.InChk)
                 EXPECT_TRUE(b);
         }},
        {"Kankyo", "In_Chk", "0",
         [](const EnvSettings& e) {
             // Entries 0 and 6 are on even with a stored 0, so this number does not govern them.
             EXPECT_TRUE(e.InChk[0]);
             EXPECT_FALSE(e.InChk[1]);
             EXPECT_TRUE(e.InChk[6]);
         }},
        {"Kankyo", "NonRcv", "X",
         [](const EnvSettings& e) {
             EXPECT_EQ(e.NonRcv, 'X');
             EXPECT_EQ(e.NonRcvText, "X");
         }},
        {"Kankyo", "NonRcv",
         "\x81\x7e"
         "abc",
         [](const EnvSettings& e) { // a double-byte mark stays whole
             // The raw text is written as two literals because a hex escape takes in all hex
             // digits that follow, and a, b and c would be read as part of it. 0x81 is a CP932
             // lead byte, so the first character is two bytes long and the rest is dropped.
             EXPECT_EQ(e.NonRcvText, "\x81\x7e");
         }},
        {"RigCom", "SrCom", "0,250,3,99,100,-2,7,4,2,",
         [](const EnvSettings& e) {
             // Values from 1 to 99 are accepted. Others become 1, even the large ones: 100 and 250
             // are not cut down to 99.
             EXPECT_EQ(e.SrCom, (std::array<std::int16_t, 9>{1, 1, 3, 99, 1, 1, 7, 4, 2}));
         }},
        {"RigCom", "Use", "6145",
         [](const EnvSettings& e) { // bits 0, 11, 12
             EXPECT_TRUE(e.RigComUse[0]);
             EXPECT_TRUE(e.RigComUse[11]);
             EXPECT_TRUE(e.RigComUse[12]);
             EXPECT_FALSE(e.RigComUse[1]);
         }},
        {"Glid", "IdoKeido", "139,45,10,35,41,22,1,:Tokyo",
         [](const EnvSettings& e) {
             // The seven numbers end at the colon, and what follows it is the text. In the next
             // case a blank in front leaves the first number at 0.
             EXPECT_EQ(e.Glid, (std::array<std::int16_t, 7>{139, 45, 10, 35, 41, 22, 1}));
             EXPECT_EQ(e.GlidText, "Tokyo");
         }},
        {"Glid", "IdoKeido", " 139,45", [](const EnvSettings& e) { EXPECT_EQ(e.Glid[0], 0); }},
        {"Kankyo", "FontSize", "10,255,3",
         [](const EnvSettings& e) {
             // The numbers are size, colour and style; 3 sets both style bits, bold and italic.
             EXPECT_EQ(e.GridFont.pointSize(), 10);
             EXPECT_EQ(e.GridFontColor, 255);
             EXPECT_TRUE(e.GridFont.bold());
             EXPECT_TRUE(e.GridFont.italic());
         }},
        {"ShortCut", "Main", "8304,0,16497",
         [](const EnvSettings& e) {
             // 8304 is Shift+F1 (0x2000 + 112) and 16497 is Ctrl+F2 (0x4000 + 113).
             EXPECT_EQ(e.ShortCut[kShortMain], 8304);
             EXPECT_EQ(e.ShortCut[kShortMain + 1], 0);
             EXPECT_EQ(e.ShortCut[kShortMain + 2], 16497);
             EXPECT_EQ(e.ShortCut[0], 113); // other groups keep their defaults
         }},
        {"ShortCut", "PopUp", "", [](const EnvSettings& e) { EXPECT_EQ(e.ShortCut[0], 0); }},
        {"PulDown", "FreqBox99", "7.041",
         [](const EnvSettings& e) {
             // Keys count from 1 and the array from 0, so FreqBox99 lands in entry 98.
             EXPECT_EQ(e.PulDown.FreqBox[98], "7.041");
             EXPECT_TRUE(e.PulDown.FreqBox[0].empty());
         }},
        {"URL2", "0", "", [](const EnvSettings& e) { EXPECT_TRUE(e.URL2[0].empty()); }},
    };
    for (const auto& c : cases) {
        // The checks run inside lambdas that do not know their case, so the trace names it when
        // one fails. An empty stored text counts as stored: URL2 "0" ends up empty and the PopUp
        // shortcut 0, not their defaults.
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + "=" + c.raw);
        TempIni ini;
        ini.WriteString(c.section, c.key, c.raw);
        c.check(load(ini));
    }
}

TEST(EnvSettingsTest, UtcLetterGoesToTheEngine)
{
    // Being static, the list can be used by lambdas without a capture. It also survives a repeated
    // run of the test, which is why it is cleared first.
    static std::vector<int> calls;
    calls.clear();
    TempIni ini;
    EnvSettings env;
    LoadEnvironmentSettings(ini, env, [](int v) {
        calls.push_back(v);
        return 0;
    });
    // 512 is bit 9 and so option 10. Each load reports to the callback once: 0x80 with the option
    // off, then 0x81 with it on.
    ini.WriteString("Kankyo", "KSet", "512"); // KSet10
    LoadEnvironmentSettings(ini, env, [](int v) {
        calls.push_back(v);
        return 0;
    });
    EXPECT_EQ(calls, (std::vector<int>{0x80, 0x81}));
}

TEST(EnvSettingsTest, IntListReaderStopsAtTerminators)
{
    struct Case {
        const char* text;
        std::vector<int> want;
    };
    // An empty place is skipped and not read as 0, so "1,,3," gives 1 and 3. A colon or a quote
    // ends the list, and from then on Next keeps giving 0, which the extra zeros in the wanted
    // lists check.
    const Case cases[] = {
        {"1,2,3", {1, 2, 3, 0}}, {"1,,3,", {1, 3, 0}}, {" 5,-6,", {5, -6, 0}},
        {"7:8", {7, 0, 0}},      {"9\"10", {9, 0}},    {"", {0, 0}},
    };
    for (const auto& c : cases) {
        IntListReader r(c.text);
        for (std::size_t i = 0; i < c.want.size(); ++i)
            EXPECT_EQ(r.Next(), c.want[i]) << c.text << " #" << i;
    }
}

TEST(EnvSettingsTest, GridColoursAndLogMenus)
{
    TempIni ini;
    ini.WriteString("GridColor", "Cfm", "255");
    EnvSettings env;
    // Besides returning the grid's colours this call also writes to env, where the stored Cfm
    // arrives.
    const GridColors g = LoadGridColors(ini, env);
    EXPECT_EQ(g.Main, kColorBtnFace);
    EXPECT_EQ(env.Cfm, 255);
    // Stored colours hold red in the lowest byte and blue in the third, the reverse of the usual
    // RGB order: 255 is red and 0xFF0000 is blue.
    EXPECT_EQ(ToQColor(255), QColor(255, 0, 0));
    EXPECT_EQ(ToQColor(0xFF0000), QColor(0, 0, 255));

    QMainWindow w;
    QMenu* links = w.menuBar()->addMenu(QStringLiteral("links"));
    // The actions are found by object name, so the names matter here; the captions are only
    // placeholders, and the one of H0 is replaced below.
    for (int n = 0; n < kUserLinks; ++n)
        links->addAction(QStringLiteral("-"))->setObjectName(QStringLiteral("H%1").arg(n));
    for (int n = 1; n <= 5; ++n)
        links->addAction(QStringLiteral("LOG"))->setObjectName(QStringLiteral("InWin%1").arg(n));
    // So far env has been through LoadGridColors only; the link texts come with this load.
    LoadEnvironmentSettings(ini, env);
    UpdateLogMenus(w, env);
    auto* h0 = w.findChild<QAction*>(QStringLiteral("H0"));
    EXPECT_TRUE(h0->isVisible());
    EXPECT_EQ(h0->text(), QStringLiteral("NUBRIXホームページ(&H)"));
    EXPECT_FALSE(w.findChild<QAction*>(QStringLiteral("H3"))->isVisible());
    EXPECT_TRUE(w.findChild<QAction*>(QStringLiteral("InWin1"))->isEnabled());
    EXPECT_FALSE(w.findChild<QAction*>(QStringLiteral("InWin2"))->isEnabled());
}

TEST(EnvSettingsTest, ShortcutCodesBecomeKeys)
{
    struct Case {
        int code;
        QKeySequence keys;
    };
    // The low byte is a Windows virtual key code; 0x2000 adds Shift, 0x4000 Ctrl and 0x8000 Alt.
    // 8305 is 0x2071, so Shift with 0x71, which is F2. Codes without a matching key, such as 0x07
    // and 0xFF, give an empty sequence.
    const Case cases[] = {
        {113, QKeySequence(Qt::Key_F2)},
        {8305, QKeySequence(Qt::SHIFT | Qt::Key_F2)},
        {0x4000 + 0x46, QKeySequence(Qt::CTRL | Qt::Key_F)},
        {0x8000 + 0x2E, QKeySequence(Qt::ALT | Qt::Key_Delete)},
        {0, QKeySequence()},
        {0x07, QKeySequence()},
        {0xFF, QKeySequence()},
        {0x13, QKeySequence(Qt::Key_Pause)},
        {0x2C, QKeySequence(Qt::Key_Print)},
        {0x5D, QKeySequence(Qt::Key_Menu)},
        {0x90, QKeySequence(Qt::Key_NumLock)},
        {0x1C, QKeySequence(Qt::Key_Henkan)},
        {0x1D, QKeySequence(Qt::Key_Muhenkan)},
        // Keypad keys are not the main keyboard's digits and signs.
        {0x60, QKeySequence(Qt::KeypadModifier | Qt::Key_0)},
        {0x4000 + 0x69, QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_9)},
        {0x6A, QKeySequence(Qt::KeypadModifier | Qt::Key_Asterisk)},
        {0x6B, QKeySequence(Qt::KeypadModifier | Qt::Key_Plus)},
        {0x6D, QKeySequence(Qt::KeypadModifier | Qt::Key_Minus)},
        {0x6E, QKeySequence(Qt::KeypadModifier | Qt::Key_Period)},
        {0x6F, QKeySequence(Qt::KeypadModifier | Qt::Key_Slash)},
        {0x35, QKeySequence(Qt::Key_5)},
        // Punctuation keys of the Japanese keyboard.
        {0xBA, QKeySequence(Qt::Key_Colon)},
        {0xBB, QKeySequence(Qt::Key_Semicolon)},
        {0x4000 + 0xBC, QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {0xBD, QKeySequence(Qt::Key_Minus)},
        {0xBE, QKeySequence(Qt::Key_Period)},
        {0xBF, QKeySequence(Qt::Key_Slash)},
        {0xC0, QKeySequence(Qt::Key_At)},
        {0xDB, QKeySequence(Qt::Key_BracketLeft)},
        {0xDC, QKeySequence(Qt::Key_Backslash)},
        {0xDD, QKeySequence(Qt::Key_BracketRight)},
        {0xDE, QKeySequence(Qt::Key_AsciiCircum)},
        {0xE2, QKeySequence(Qt::Key_Backslash)},
        {0x2000 + 0x4000 + 0x8000 + 0xBD, QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::ALT | Qt::Key_Minus)},
    };
    // Codes with the Alt bit do not fit a signed 16-bit number and arrive negative: 0x802E becomes
    // -32722. The function must still find its modifier bits and key byte in that.
    for (const auto& c : cases)
        EXPECT_EQ(ShortCutToKeys(static_cast<std::int16_t>(static_cast<std::uint16_t>(c.code))), c.keys) << c.code;

    TempIni ini;
    // The Main list is handed out by position: 8304 to KC1 as Shift+F1, 0 to KJ1 and 123 to KR2 as
    // F12.
    ini.WriteString("ShortCut", "Main", "8304,0,123");
    EnvSettings env;
    LoadEnvironmentSettings(ini, env);
    QMainWindow w;
    QMenu* m = w.menuBar()->addMenu(QStringLiteral("s"));
    for (const char* name : {"KC1", "KJ1", "KR2"})
        m->addAction(QString::fromLatin1(name))->setObjectName(QString::fromLatin1(name));
    // Given a shortcut beforehand so that the empty one found later shows it was taken away, not
    // just never set.
    w.findChild<QAction*>(QStringLiteral("KJ1"))->setShortcut(QKeySequence(Qt::Key_F5));
    ApplyMainShortcuts(w, env);
    EXPECT_EQ(w.findChild<QAction*>(QStringLiteral("KC1"))->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F1));
    EXPECT_TRUE(w.findChild<QAction*>(QStringLiteral("KJ1"))->shortcut().isEmpty()); // 0 removes it
    EXPECT_EQ(w.findChild<QAction*>(QStringLiteral("KR2"))->shortcut(), QKeySequence(Qt::Key_F12));
}
