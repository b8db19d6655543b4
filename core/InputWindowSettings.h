#pragma once
// The per-window settings of an input window as read from its section of
// the input store, without widgets.
#include "core/EnvSettings.h"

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

// The stored default window font name.
inline constexpr const char* kDefaultInputFontName =
    "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e"; // ＭＳ ゴシック

} // namespace nubrix
