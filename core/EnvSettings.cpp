/*
 * Reads the program's settings from the ini store into one EnvSettings and turns some of them into
 * things Qt can use: colours, key sequences and menu states. LoadEnvironmentSettings does the
 * bulk, replacing values that are missing or out of range with defaults, and ends with the
 * shortcut lists. ApplyHelperOptions, ApplyMainShortcuts and UpdateLogMenus then carry the loaded
 * values to the helpers and the main window, so they have to run after it, and again when the
 * settings change. Texts stay in CP932 in the settings and are converted where Qt shows them.
 */
#include "core/EnvSettings.h"

#include "core/Helpers.h"
#include "online/HttpClient.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QPalette>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>

namespace nubrix {

EnvSettings TheEnvSettings;

const char* const kWebBaseUrl1 = "https://www.nubrix.jp/";
const char* const kWebBaseUrl2 = "https://www2.nubrix.jp/";

namespace {

constexpr const char* kKankyo = "Kankyo";
// A bit mask in which bit n - 1 is KSet n. This default turns on 3, 4, 5, 9, 13, 14, 15, 18, 26
// and 27.
constexpr int kDefaultKSet = 100823324;
constexpr const char* kDefaultSetRST = "SSB,FM=5*;CW,A1=5*9;SSTV=5*5";
constexpr const char* kDefaultArea1 = "7K,7L,7M,7N";
constexpr const char* kDefaultArea2 = "JA,JD,JE,JF,JG,JH,JI,JJ,JK,JL,JM,JN,JO,JP,JQ,JR,JS,7J,7K,7L,7M,7N,8J,8K,8M,8N";
constexpr const char* kDefaultNoQSL = "8J,8K,8M,8N,1WAY=N";
constexpr std::int32_t kDefaultAltRow = 13500365;

struct Range {
    int lo, hi;
};
// Least and greatest width of each input field, in the order of InKeta. The low end also serves as
// the default, see ClampInputDigits.
constexpr Range kInKetaRange[8] = {{10, 20}, {3, 12}, {3, 12}, {7, 16}, {4, 16}, {12, 64}, {28, 128}, {54, 254}};

struct UrlPreset {
    const char* url;
    const char* caption;
};
// Captions are stored CP932; these are their UTF-8 spellings, converted once.
constexpr UrlPreset kUrlPresets[3] = {
    {"https://www.nubrix.jp/", "NUBRIXホームページ(&H)"},
    {"https://www.jcluster.jp/", "J-クラスタ(&J)"},
    {"https://www.country-files.com/", "Amateur Radio Country Files"},
};

// Every host the online services reach is a setting of section Web.
void LoadWebHosts(IniAccess& ini, EnvSettings& env)
{
    WebHosts& w = env.Web;
    // Copied from env, so the base address must have been chosen before this call.
    w.WebBaseUrl = env.WebBaseUrl;
    w.Mirror = ini.ReadString("Web", "Mirror", "https://mirror.nubrix.jp/");
    w.Licence = ini.ReadString("Web", "Licence", "https://www.tele.soumu.go.jp/musen/");
    w.GoogleMap = ini.ReadString("Web", "GoogleMap", "https://www.google.co.jp/");
    w.Mapion = ini.ReadString("Web", "Mapion", "https://www.mapion.co.jp/");
    w.CallLookup = ini.ReadString("Web", "CallLookup", "https://www.qrz.com/db/");
    w.League = ini.ReadString("Web", "League", "https://www.jarl.com/");
    // Goes to the HTTP client's shared options, not into env: loading settings also changes later
    // connections.
    httpOptions().CaFile = QString::fromLocal8Bit(ini.ReadString("Web", "CaFile", ""));
}

// Compared as unsigned, so that the first byte of a Japanese character, 0x80 or above, counts as
// text.
bool startsAboveBlank(const std::string& s) { return !s.empty() && static_cast<unsigned char>(s[0]) > ' '; }

bool isAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

} // namespace

bool& EnvSettings::KSet(int n)
{
    bool* const all[31] = {&KSet1,  &KSet2,  &KSet3,  &KSet4,  &KSet5,  &KSet6,  &KSet7,  &KSet8,
                           &KSet9,  &KSet10, &KSet11, &KSet12, &KSet13, &KSet14, &KSet15, &KSet16,
                           &KSet17, &KSet18, &KSet19, &KSet20, &KSet21, &KSet22, &KSet23, &KSet24,
                           &KSet25, &KSet26, &KSet27, &KSet28, &KSet29, &KSet30, &KSet31};
    // Callers get a reference even for a number outside 1..31. It is reset on each such call, so a
    // value written through it does not show up in the next one.
    static bool none;
    if (n < 1 || n > 31) {
        none = false;
        return none;
    }
    return *all[n - 1];
}

QColor ToQColor(std::int32_t stored)
{
    // The button-face value stands for a palette entry and is no RGB number, so it is tested
    // before the bytes are split.
    if (stored == kColorBtnFace)
        return QApplication::palette().color(QPalette::Button);
    const auto v = static_cast<std::uint32_t>(stored);
    // Red is in the lowest byte: 13500365 is 0xCDFFCD, a light green of 205, 255, 205.
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

// The first call reads the number at the cursor and later calls step to the next one. The order of
// the calls therefore decides which setting gets which number.
int IntListReader::Next()
{
    long v;
    if (first_) {
        first_ = false;
        // The reader steps from the number under the cursor, so start on it.
        while (*cursor_ == ' ')
            ++cursor_;
        v = TextToInt(cursor_);
    } else {
        v = NextListInt(cursor_);
    }
    // long can be wider than int; without the clamp a huge number would wrap to an unrelated
    // value.
    return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

std::int16_t ClampInputDigits(int fieldIndex, int width)
{
    if (fieldIndex < 0 || fieldIndex > 7)
        return static_cast<std::int16_t>(width);
    // Too wide falls back to the low end, not the high one: field 0 allows 10 to 20, so 25 gives
    // 10.
    const Range r = kInKetaRange[fieldIndex];
    return static_cast<std::int16_t>(width < r.lo || width > r.hi ? r.lo : width);
}

// The order inside matters in places: QCount decides the base address, which LoadWebHosts copies,
// and KSet10 must be known before setDbsShare is called. setDbsShare may be null.
void LoadEnvironmentSettings(IniAccess& ini, EnvSettings& env, int (*setDbsShare)(int))
{
    env.Ins = ini.ReadString(kKankyo, "Ins", "");

    const std::string ido = ini.ReadString("Glid", "IdoKeido", "");
    // Without a stored position Glid and GlidText keep what they held before the call.
    if (startsAboveBlank(ido)) {
        IntListReader r(ido);
        for (auto& g : env.Glid)
            g = static_cast<std::int16_t>(r.Next());
        // The text after the first colon is a free label; without a colon there is none.
        const auto colon = ido.find(':');
        env.GlidText = colon == std::string::npos ? std::string() : ido.substr(colon + 1);
    }

    const auto kset = static_cast<std::uint32_t>(ini.ReadInteger(kKankyo, "KSet", kDefaultKSet));
    for (int n = 1; n <= 31; ++n)
        env.KSet(n) = (kset >> (n - 1)) & 1u;

    env.Caption = ini.ReadString(kKankyo, "Caption", "");
    env.RST = ini.ReadString(kKankyo, "RST", "59");
    env.NoWkd = ini.ReadString(kKankyo, "NoWkd", "P");
    env.SetRST = ini.ReadString(kKankyo, "SetRST", kDefaultSetRST);
    // Too short to hold even one rule such as "SSB=5*", so the whole default list is used.
    if (env.SetRST.size() < 6)
        env.SetRST = kDefaultSetRST;
    env.QSL = ini.ReadString(kKankyo, "QSL", "J");
    env.Area1 = ini.ReadString(kKankyo, "Area1", kDefaultArea1);
    if (env.Area1.size() < 3)
        env.Area1 = kDefaultArea1;
    env.Area2 = ini.ReadString(kKankyo, "Area2", kDefaultArea2);
    if (env.Area2.size() < 3)
        env.Area2 = kDefaultArea2;

    {
        const std::string keta = ini.ReadString(kKankyo, "InKeta", "10");
        IntListReader r(keta);
        env.InKeta.fill(0);
        env.InKeta[0] = static_cast<std::int16_t>(std::clamp(r.Next(), -32768, 32767));
        // When the list starts with a blank or is empty, fields 1 to 7 stay 0, and the loop below
        // raises them to their low ends, 3 for field 1.
        if (startsAboveBlank(keta))
            for (int i = 1; i < 8; ++i)
                env.InKeta[i] = static_cast<std::int16_t>(std::clamp(r.Next(), -32768, 32767));
        for (int i = 0; i < 8; ++i)
            env.InKeta[i] = ClampInputDigits(i, env.InKeta[i]);
    }

    {
        IntListReader r(ini.ReadString(kKankyo, "LSpace", ""));
        env.LSpace = r.Next();
        env.MessageFontSize = r.Next();
        if (env.LSpace <= 0)
            env.LSpace = 6;
        if (env.MessageFontSize < 5)
            env.MessageFontSize = 12;
    }

    env.Rmks1 = ini.ReadString(kKankyo, "Rmks1", "");
    env.Rmks2 = ini.ReadString(kKankyo, "Rmks2", "");
    env.SelCall = ini.ReadString(kKankyo, "SelCall", "");
    env.SelCl = ini.ReadInteger(kKankyo, "SelCl", 0);

    {
        std::string q = ini.ReadString(kKankyo, "QCount", "");
        if (q.empty())
            q = "0,0,400,400";
        IntListReader r(q);
        env.QCount[0] = r.Next();
        env.QCount[1] = r.Next();
        env.QCount[2] = r.Next();
        env.AltRowColor = r.Next();
        // 400 and less is not taken as a colour. The fallback list above has 400 in this place, so
        // a fresh store ends up with the default row colour.
        if (env.AltRowColor <= 400)
            env.AltRowColor = kDefaultAltRow;
        // Bit 0x200 of the second number picks the base address; both addresses can be replaced in
        // section Web.
        env.WebBaseUrl = (env.QCount[1] & 0x200) ? ini.ReadString("Web", "Base1", kWebBaseUrl1)
                                                 : ini.ReadString("Web", "Base2", kWebBaseUrl2);
        LoadWebHosts(ini, env);
        // Easily confused: AltRowColour is the switch for coloured alternate rows, AltRowColor the
        // colour itself.
        env.AltRowColour = (env.QCount[1] & 0x80) != 0;
    }

    env.TxtPath = ini.ReadString(kKankyo, "TxtPath", "");
    env.TxtPath2 = ini.ReadString(kKankyo, "TxtPath2", "");
    env.JpgPath = ini.ReadString(kKankyo, "JpgPath", "");
    env.nQSL = ini.ReadString(kKankyo, "nQSL", "");
    env.NoQSL = ini.ReadString(kKankyo, "NoQSL", kDefaultNoQSL);
    // A plain list means "N" for all its entries: "8J,8K" becomes "8J,8K=N". A list with any '='
    // is left as written.
    if (!env.NoQSL.empty() && isAlnum(static_cast<unsigned char>(env.NoQSL[0])) &&
        env.NoQSL.find('=') == std::string::npos)
        env.NoQSL += "=N";
    env.QDB2 = ini.ReadString(kKankyo, "QDB2", "");

    {
        IntListReader r(ini.ReadString(kKankyo, "FontSize", "12"));
        const int size = r.Next();
        env.GridFontColor = r.Next();
        env.GridFontStyle = r.Next();
        const std::string name = ini.ReadString(kKankyo, "FontName", "FixedSys");
        QFont f(fromCp932(name));
        if (size > 0)
            f.setPointSize(size);
        // The style is a sum of bits: 1 bold, 2 italic, 4 underline, 8 strike-out, so 3 is bold
        // italic.
        f.setBold(env.GridFontStyle & 1);
        f.setItalic(env.GridFontStyle & 2);
        f.setUnderline(env.GridFontStyle & 4);
        f.setStrikeOut(env.GridFontStyle & 8);
        // A face that this machine lacks falls back to a fixed-pitch one.
        f.setStyleHint(QFont::TypeWriter);
        env.GridFont = f;
    }

    {
        const std::string nr = ini.ReadString(kKankyo, "NonRcv", "");
        // Takes one whole character: two bytes after a CP932 lead byte, else one. Cutting a
        // double-byte character in half would spoil the text that follows it.
        const std::size_t len =
            nr.empty() ? 0 : (cp932::isLeadByte(static_cast<unsigned char>(nr[0])) && nr.size() > 1 ? 2 : 1);
        env.NonRcvText = len ? nr.substr(0, len) : std::string(" ");
        // Holds the first byte alone; for a double-byte mark use NonRcvText.
        env.NonRcv = env.NonRcvText[0];
    }

    {
        const auto bits = static_cast<std::uint32_t>(ini.ReadInteger(kKankyo, "In_Chk", 1));
        // 0, 6 and 7 have no stored switch and are on. Bits 0 to 4 are InChk 1 to 5, so the
        // default 1 turns on InChk 1 and leaves 2 to 5 off.
        env.InChk[0] = env.InChk[6] = env.InChk[7] = true;
        for (int n = 1; n <= 5; ++n)
            env.InChk[n] = (bits >> (n - 1)) & 1u;
    }

    for (int i = 0; i < kPullDowns; ++i) {
        const std::string n = std::to_string(i + 1);
        env.PulDown.FreqBox[i] = ini.ReadString("PulDown", "FreqBox" + n, "");
        env.PulDown.ModeBox[i] = ini.ReadString("PulDown", "ModeBox" + n, "");
        env.PulDown.RmksBox[i] = ini.ReadString("PulDown", "RmksBox" + n, "");
    }

    {
        const auto use = static_cast<std::uint32_t>(ini.ReadInteger("RigCom", "Use", 0));
        for (int i = 0; i < 13; ++i)
            env.RigComUse[i] = (use >> i) & 1u;
        IntListReader r(ini.ReadString("RigCom", "SrCom", ""));
        for (int i = 0; i < 9; ++i) {
            int v = r.Next();
            // The first seven numbers must lie in 1..99, otherwise they become 1; the last two are
            // merely fitted into 16 bits.
            if (i < 7 && (v <= 0 || v >= 100))
                v = 1;
            env.SrCom[i] = static_cast<std::int16_t>(std::clamp(v, -32768, 32767));
        }
        // The default 1364 is 0x554 and sets bits 2, 4, 6, 8 and 10.
        const auto bps = static_cast<std::uint32_t>(ini.ReadInteger("RigCom", "Bps", 1364));
        for (int i = 0; i < 13; ++i)
            env.Bps[i] = (bps >> i) & 1u;
        env.FSK = ini.ReadString("RigCom", "FSK", "FSK");
    }

    for (int i = 0; i < kUserLinks; ++i) {
        const std::string n = std::to_string(i);
        // The first three links have presets. The others default to an empty caption, which makes
        // UpdateLogMenus hide their menu items.
        const std::string url = i < 3 ? kUrlPresets[i].url : "";
        const std::string caption = i < 3 ? toCp932(QString::fromUtf8(kUrlPresets[i].caption)) : "";
        env.URL1[i] = ini.ReadString("URL1", n, url);
        env.URL2[i] = ini.ReadString("URL2", n, caption);
    }

    if (setDbsShare)
        setDbsShare(0x80 + (env.KSet10 ? 1 : 0));
    LoadShortcutKeys(ini, env);
}

void ApplyHelperOptions(const EnvSettings& env)
{
    HelperOptions& h = helperOptions();
    // The helpers keep their own copies, so a change in env has no effect on them until this runs
    // again.
    h.zuluLetter = env.KSet10;
    h.caseSensitiveSearch = (env.QCount[1] & 0x100) != 0;
    h.noWkdRoutes = env.NoWkd;
    h.area2 = env.Area2;
}

GridColors LoadGridColors(IniAccess& ini, EnvSettings& env)
{
    // A colour that is not stored reads as the button face, which ToQColor takes from the current
    // palette.
    auto c = [&](const char* key) { return ini.ReadInteger("GridColor", key, kColorBtnFace); };
    // Filled by position: the keys must stay in the order of the GridColors members.
    GridColors g{c("Main"), c("Dup"),    c("List"),    c("Jcc"), c("Jk"),   c("Memp"),
                 c("QTH"),  c("UsList"), c("MasList"), c("Cfm"), c("Watch")};
    env.Jk = g.Jk;
    env.UsList = g.UsList;
    env.MasList = g.MasList;
    env.Cfm = g.Cfm;
    env.Watch = g.Watch;
    return g;
}

void LoadShortcutKeys(IniAccess& ini, EnvSettings& env)
{
    struct Group {
        const char* key;
        const char* def;
        int first, count;
    };
    // Each list fills its own stretch of ShortCut, beginning at first. The numbers in a list have
    // no names, so their order is their meaning, and a new entry must not shift the old ones.
    const Group groups[4] = {
        {"PopUp", "113,114,115,116,117,118,119,120,0,0,0,0,0,123", kShortPopUp, 17},
        {"Input", "8305,", kShortInput, 21},
        {"Main", "", kShortMain, 16},
        {"QthKey", "", kShortQthKey, 22},
    };
    for (const auto& g : groups) {
        IntListReader r(ini.ReadString("ShortCut", g.key, g.def));
        // Codes with Alt (0x8000) do not fit a signed 16-bit number: 32881 is kept as -32655, and
        // ShortCutToKeys undoes this by casting back to unsigned.
        for (int i = 0; i < g.count; ++i)
            env.ShortCut[g.first + i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(r.Next()));
    }
}

namespace {

// keypad marks the keys that need Qt's keypad modifier to be told apart from the same character on
// the main keyboard.
struct VirtualKey {
    int vk;
    int key;
    bool keypad = false;
};

// Virtual keys that are neither letters, digits nor function keys.
constexpr VirtualKey kVirtualKeys[] = {
    {0x03, Qt::Key_Cancel},
    {0x08, Qt::Key_Backspace},
    {0x09, Qt::Key_Tab},
    {0x0C, Qt::Key_Clear},
    {0x0D, Qt::Key_Return},
    {0x13, Qt::Key_Pause},
    {0x14, Qt::Key_CapsLock},
    {0x15, Qt::Key_Kana_Lock},
    {0x19, Qt::Key_Kanji},
    {0x1B, Qt::Key_Escape},
    {0x1C, Qt::Key_Henkan},
    {0x1D, Qt::Key_Muhenkan},
    {0x20, Qt::Key_Space},
    {0x21, Qt::Key_PageUp},
    {0x22, Qt::Key_PageDown},
    {0x23, Qt::Key_End},
    {0x24, Qt::Key_Home},
    {0x25, Qt::Key_Left},
    {0x26, Qt::Key_Up},
    {0x27, Qt::Key_Right},
    {0x28, Qt::Key_Down},
    {0x29, Qt::Key_Select},
    {0x2A, Qt::Key_Print},
    {0x2B, Qt::Key_Execute},
    {0x2C, Qt::Key_Print},
    {0x2D, Qt::Key_Insert},
    {0x2E, Qt::Key_Delete},
    {0x2F, Qt::Key_Help},
    {0x5D, Qt::Key_Menu},
    {0x5F, Qt::Key_Sleep},
    {0x6A, Qt::Key_Asterisk, true},
    {0x6B, Qt::Key_Plus, true},
    {0x6C, Qt::Key_Comma, true},
    {0x6D, Qt::Key_Minus, true},
    {0x6E, Qt::Key_Period, true},
    {0x6F, Qt::Key_Slash, true},
    {0x90, Qt::Key_NumLock},
    {0x91, Qt::Key_ScrollLock},
    {0xA6, Qt::Key_Back},
    {0xA7, Qt::Key_Forward},
    {0xA8, Qt::Key_Refresh},
    {0xA9, Qt::Key_Stop},
    {0xAA, Qt::Key_Search},
    {0xAB, Qt::Key_Favorites},
    {0xAC, Qt::Key_HomePage},
    {0xAD, Qt::Key_VolumeMute},
    {0xAE, Qt::Key_VolumeDown},
    {0xAF, Qt::Key_VolumeUp},
    {0xB0, Qt::Key_MediaNext},
    {0xB1, Qt::Key_MediaPrevious},
    {0xB2, Qt::Key_MediaStop},
    {0xB3, Qt::Key_MediaTogglePlayPause},
    {0xB4, Qt::Key_LaunchMail},
    {0xB5, Qt::Key_LaunchMedia},
    {0xB6, Qt::Key_Launch0},
    {0xB7, Qt::Key_Launch1},
    // Punctuation: the unshifted character of the key on the Japanese
    // keyboard (its two backslash keys give the same).
    {0xBA, Qt::Key_Colon},
    {0xBB, Qt::Key_Semicolon},
    {0xBC, Qt::Key_Comma},
    {0xBD, Qt::Key_Minus},
    {0xBE, Qt::Key_Period},
    {0xBF, Qt::Key_Slash},
    {0xC0, Qt::Key_At},
    {0xDB, Qt::Key_BracketLeft},
    {0xDC, Qt::Key_Backslash},
    {0xDD, Qt::Key_BracketRight},
    {0xDE, Qt::Key_AsciiCircum},
    {0xE2, Qt::Key_Backslash},
};

} // namespace

QKeySequence ShortCutToKeys(std::int16_t code)
{
    const auto c = static_cast<std::uint16_t>(code);
    // The low byte is the key and the high bits are the modifiers. 8305 is 0x2071: 0x71 is F2 and
    // 0x2000 is Shift, so it gives Shift+F2.
    const int vk = c & 0xFF;
    int key = 0;
    if (vk >= 0x70 && vk <= 0x87)
        key = Qt::Key_F1 + (vk - 0x70);
    else if ((vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A))
        key = vk;
    else if (vk >= 0x60 && vk <= 0x69)
        key = (Qt::Key_0 + (vk - 0x60)) | Qt::KeypadModifier;
    else {
        const auto* end = std::end(kVirtualKeys);
        const auto* k = std::find_if(std::begin(kVirtualKeys), end, [vk](const VirtualKey& v) { return v.vk == vk; });
        // An unknown key gives an empty sequence whatever the modifiers. Code 0 ends here too,
        // which is how an entry switches its shortcut off.
        if (k == end)
            return {};
        key = k->key | (k->keypad ? int(Qt::KeypadModifier) : 0);
    }
    int mods = 0;
    if (c & 0x2000)
        mods |= Qt::SHIFT;
    if (c & 0x4000)
        mods |= Qt::CTRL;
    if (c & 0x8000)
        mods |= Qt::ALT;
    return QKeySequence(key | mods);
}

void ApplyMainShortcuts(QMainWindow& main, const EnvSettings& env)
{
    // The order of the Main list: the main window's search, list and
    // hand-over commands.
    static const char* const items[16] = {"KC1", "KJ1", "KR2", "V1",  "S2",  "P1",  "KK3", "KA1",
                                          "KQ2", "KR3", "KM4", "KQ3", "KQ4", "KQ5", "DK1", "A2"};
    for (int i = 0; i < 16; ++i) {
        // Assigning an empty sequence also clears a shortcut set earlier, so this can be run again
        // after a change; names without an action are skipped.
        if (auto* a = main.findChild<QAction*>(QString::fromLatin1(items[i])))
            a->setShortcut(ShortCutToKeys(env.ShortCut[kShortMain + i]));
    }
}

void UpdateLogMenus(QMainWindow& main, const EnvSettings& env)
{
    for (int n = 1; n <= 5; ++n) {
        // The same switch enables the input window entry and the log entry with that number.
        for (const char* prefix : {"InWin", "DbsDat"}) {
            if (auto* a = main.findChild<QAction*>(QString::fromLatin1(prefix) + QString::number(n)))
                a->setEnabled(env.InChk[n]);
        }
    }
    for (int n = 0; n < kUserLinks; ++n) {
        auto* a = main.findChild<QAction*>(QStringLiteral("H%1").arg(n));
        if (!a)
            continue;
        // An empty caption is the sign of an unused link; the address is not looked at.
        const bool shown = !env.URL2[n].empty();
        a->setVisible(shown);
        if (shown)
            a->setText(fromCp932(env.URL2[n]));
    }
}

} // namespace nubrix
