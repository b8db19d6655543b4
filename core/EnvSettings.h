#pragma once
// Environment settings: the record every window reads, its loader from the
// main settings store and the small appliers that depend on it.
//
// Texts are CP932 bytes as stored; conversion happens at the widgets.
#include "core/SettingsStore.h"
#include "engine/LogRecords.h"
#include "online/LinkHost.h"

#include <QColor>
#include <QFont>
#include <QKeySequence>
#include <array>
#include <cstdint>
#include <string>

class QMainWindow;

namespace nubrix {

// What the environment code needs of a settings store. The main store of
// the program implements it; keeping it this small lets the loaders run on
// any store.
class IniAccess {
public:
    virtual ~IniAccess() = default;
    virtual std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) = 0;
    virtual int ReadInteger(const std::string& section, const std::string& ident, int def) = 0;
    virtual void WriteString(const std::string& section, const std::string& ident, const std::string& value) = 0;
    // An empty value removes the ident.
    virtual void WriteOrDelete(const std::string& section, const std::string& ident, const std::string& value) = 0;
};

// The program's settings store seen through IniAccess.
class SettingsStoreAccess : public IniAccess {
public:
    explicit SettingsStoreAccess(SettingsStore& store) : store_(store) { }
    std::string ReadString(const std::string& section, const std::string& ident, const std::string& def) override
    {
        return store_.ReadString(section, ident, def);
    }
    int ReadInteger(const std::string& section, const std::string& ident, int def) override
    {
        return store_.ReadInteger(section, ident, def);
    }
    void WriteString(const std::string& section, const std::string& ident, const std::string& value) override
    {
        store_.WriteString(section, ident, value);
    }
    void WriteOrDelete(const std::string& section, const std::string& ident, const std::string& value) override
    {
        store_.WriteOrDelete(section, ident, value);
    }
    SettingsStore& Store() { return store_; }

private:
    SettingsStore& store_;
};

// Colours are kept as the stored 32-bit values: 0x00BBGGRR, or the system
// colour of button faces.
inline constexpr std::int32_t kColorBtnFace = static_cast<std::int32_t>(0x8000000F);
QColor ToQColor(std::int32_t stored);

inline constexpr int kShortCuts = 76;
inline constexpr int kPullDowns = 99;
inline constexpr int kUserLinks = 20;

// Entries of ShortCut: the four groups.
inline constexpr int kShortPopUp = 0, kShortInput = 17, kShortMain = 38, kShortQthKey = 54;

struct EnvSettings {
    bool KSet1 = false, KSet2 = false, KSet3 = false, KSet4 = false, KSet5 = false, KSet6 = false, KSet7 = false,
         KSet8 = false, KSet9 = false, KSet10 = false, KSet11 = false, KSet12 = false, KSet13 = false, KSet14 = false,
         KSet15 = false, KSet16 = false, KSet17 = false, KSet18 = false, KSet19 = false, KSet20 = false, KSet21 = false,
         KSet22 = false, KSet23 = false, KSet24 = false, KSet25 = false, KSet26 = false, KSet27 = false, KSet28 = false,
         KSet29 = false, KSet30 = false, KSet31 = false;
    // Option n (1..31) by number.
    bool& KSet(int n);
    bool KSet(int n) const { return const_cast<EnvSettings*>(this)->KSet(n); }

    bool AltRowColour = false;
    std::array<std::int16_t, 7> Glid{}; // E d, m, s, N d, m, s, default call area
    std::string GlidText; // the text after ":" of IdoKeido
    std::array<std::int16_t, 8> InKeta{}; // Call, His, My, Freq, Mode, Name, QTH, Remarks

    std::string Caption, RST, NoWkd, NonRcvText, FSK, SetRST, QSL, Area1, Area2, Rmks1, Rmks2, SelCall, JpgPath,
        TxtPath, TxtPath2, QDB2, nQSL, Ins, NoQSL;
    std::int32_t SelCl = 0;
    int LSpace = 6;
    std::array<std::int32_t, 3> QCount{}; // counted QSOs, option bits, history text colour
    std::int32_t AltRowColor = 13500365;
    char NonRcv = ' ';

    std::array<bool, 8> InChk{};
    std::array<bool, 13> RigComUse{};
    std::array<std::int16_t, 9> SrCom{};
    std::array<bool, 13> Bps{};

    std::int32_t Jk = kColorBtnFace, UsList = kColorBtnFace, MasList = kColorBtnFace, Watch = kColorBtnFace,
                 Cfm = kColorBtnFace;

    std::array<std::int16_t, kShortCuts> ShortCut{};

    struct PullDownLists {
        std::array<std::string, kPullDowns> FreqBox, ModeBox, RmksBox;
    } PulDown;

    std::array<std::string, kUserLinks> URL1, URL2;

    QFont GridFont;
    std::int32_t GridFontColor = 0;
    int GridFontStyle = 0;
    DbfHandle MirrorDbf{};

    // Kept beside the record: the message-box font size and the web base.
    int MessageFontSize = 12;
    std::string WebBaseUrl;
    // Section Web: the hosts of the online services (WebBaseUrl among them).
    WebHosts Web;
};

extern EnvSettings TheEnvSettings;

// The two web bases of the program (option 0x200 of QCount picks the first).
extern const char* const kWebBaseUrl1;
extern const char* const kWebBaseUrl2;

// Fills env from the main store. setDbsShare, when given, is told the UTC
// letter (0x80 + KSet10) as the engine expects.
void LoadEnvironmentSettings(IniAccess& main, EnvSettings& env = TheEnvSettings, int (*setDbsShare)(int) = nullptr);

// Hands the settings the shared helpers read (UTC letter, case-sensitive
// search, excluded QSL routes, national prefix list) to them; after every
// load of the settings.
void ApplyHelperOptions(const EnvSettings& env = TheEnvSettings);

// Width limits of the eight input fields; a width outside becomes the minimum.
std::int16_t ClampInputDigits(int fieldIndex, int width);

// The grid colours of section GridColor, by key.
struct GridColors {
    std::int32_t Main, Dup, List, Jcc, Jk, Memp, QTH, UsList, MasList, Cfm, Watch;
};
GridColors LoadGridColors(IniAccess& main, EnvSettings& env = TheEnvSettings);

void LoadShortcutKeys(IniAccess& main, EnvSettings& env = TheEnvSettings);

// Reads one integer after another from a comma list with the shared list
// reader: separators are skipped, and the list ends (0 from then on) at a
// control character, a double quote, a colon or a backslash.
class IntListReader {
public:
    explicit IntListReader(std::string text) : text_(std::move(text)), cursor_(text_.c_str()) { }
    int Next();

private:
    std::string text_;
    const char* cursor_;
    bool first_ = true;
};

// A stored shortcut code (virtual key + 0x2000 Shift, 0x4000 Ctrl, 0x8000
// Alt) as a key sequence; 0 or an unknown key gives none. Punctuation keys
// are those of the Japanese keyboard; keypad keys carry the keypad modifier.
QKeySequence ShortCutToKeys(std::int16_t code);
// The Main entries of ShortCut onto the main window's command items (the
// search, list and hand-over commands); 0 removes an item's shortcut.
void ApplyMainShortcuts(QMainWindow& main, const EnvSettings& env = TheEnvSettings);

// The main window's items that follow the settings: LOG B-F window items
// enabled by InChk, the 20 user link items shown with their captions.
void UpdateLogMenus(QMainWindow& main, const EnvSettings& env = TheEnvSettings);

} // namespace nubrix
