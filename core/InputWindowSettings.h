#pragma once
// The per-window settings of an input window as read from its section of
// the input store, without widgets.
#include "core/EnvSettings.h"

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace nubrix {

// A stored font: name and "size,colour,style[,charset]" (style bits:
// 1 bold, 2 italic, 4 underline, 8 strike-out).
struct StoredFont {
    std::string Name;
    int Size = 14;
    std::int32_t Colour = 0;
    int Style = 0;
    int Charset = 0;
};
// Fills size, colour, style and charset from the comma text; missing
// numbers leave the defaults.
void ParseFontText(const std::string& text, StoredFont& font);

struct InputWindowSettings {
    std::array<bool, 5> ImeOpen{};
    int TransverterOffset = 0;
    int PollInterval = 0;
    std::int32_t FormColor = kColorBtnFace;
    std::int32_t EditColor = static_cast<std::int32_t>(0x80000005);
    std::int32_t HighlightColour = 255;
    int TimeZoneRule = 1;
    std::array<bool, 2> KeepRemarks{};
    std::array<bool, 10> ListOptions{};
    std::string Remarks1, Remarks2;
    std::array<bool, 16> EnterStops{};
    std::string HisRST = "59", MyRST = "59", Freq = "50", Mode = "SSB", QSL = "J";
    int LookupOrder = 0;
    int RigCode = 1;
    std::string RigMemo;
    int RigFlags = 1;
    std::string PTT;
    std::optional<StoredFont> WindowFont, CallFont, DateFont;
    int FreqBoxIndex = 0, ModeBoxIndex = 0, RmksBoxIndex = 0;
};

// Reads section SectionName(index) of the input store. LOG windows
// (index 0-5) read the keys of the entry items and the rig; the others
// keep those at their defaults with every Enter stop on.
InputWindowSettings ReadInputWindowSettings(IniAccess& input, const std::string& section, int index);

// Bits of FontChanges: which fonts the dialog changed since it showed.
inline constexpr int kFontCall = 1, kFontDate = 2, kFontWindow = 8;

// The rig buttons Rig3..Rig11 in order: none, CI-V connection 1 and 2,
// KENWOOD-1, KENWOOD-2, FT-847, FT-920, FT-1000MP, JST-245.
inline constexpr int kRigButtons = 9;
// The rig code of button b (0..8); the CI-V buttons take the two hex digits
// of address (a blank counts as 0).
int RigCodeOf(int button, const std::string& address);
// The button and, for CI-V, the address as two upper-case hex digits.
int RigButtonOf(int rigCode);
std::string CivAddressOf(int rigCode);
// RigFlags from the dialog: 0x300 kept, fetch combo index 1..3 -> 0x01,
// 0x08, 0x10, "拡張機能" 0x04, "FT-2000/9000" (only while enabled)
// checked 0x40, grey 0x20. ft2000: 0 unchecked, 1 checked, 2 grey.
int RigFlagsOf(int oldFlags, int fetchIndex, bool extended, int ft2000, bool ft2000Enabled);
// The fetch combo's index for RigFlags.
int FetchIndexOf(int rigFlags);

// The first value the dialog refuses (field and range named), else nothing.
std::optional<QString> CheckInputWindowSave(const InputWindowSettings& s, const std::string& civAddress);

// Stores what the dialog's Save stores for window index (every key but
// HisRST, MyRST, Freq, Mode, QSL, Remarks1, Remarks2 and PTT). Fonts by
// fontChanges: kFontWindow stores the window font and removes the
// callsign and date fonts, then kFontCall and kFontDate store theirs.
void WriteInputWindowSettings(IniAccess& input, const std::string& section, int index, const InputWindowSettings& s,
                              int fontChanges);

// The stored default window font name.
inline constexpr const char* kDefaultInputFontName =
    "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e"; // ＭＳ ゴシック

} // namespace nubrix
