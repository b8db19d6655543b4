#pragma once
// The input window's typing rules without widgets: what a key does to an
// item's text and caret, the date and time fills, the mode's RST pattern
// and the stored window flags. Texts are the edits' QStrings; lengths are
// held in CP932 bytes, as the record stores them.
#include <QString>
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace nubrix {

// An item edit's text, caret and selection.
struct EditState {
    QString Text;
    int Caret = 0;
    int SelStart = -1; // -1: no selection
    int SelLength = 0;
    bool HasSelection() const { return SelStart >= 0 && SelLength > 0; }
};

inline constexpr const char* kEmptyDate = "  /  /  ";
inline constexpr const char* kEmptyTime = "  :  ";

enum class KeyOutcome { Pass, Dropped, Changed };

// What a typed character meets besides the item.
struct TypingContext {
    int Item = 1; // 1..14
    int WindowNo = 0;
    bool Overwrite = false; // the item's typing mode
    bool Shift = false;
    bool SpaceToSlash = false; // blank typed in the callsign becomes '/'
    int ByteLimit = 0; // 0 = none
};

// Items other than Date and Time.
KeyOutcome TypeItemKey(const TypingContext& ctx, EditState& edit, QChar key);
// "yy/mm/dd": digits only, over the character at the caret.
KeyOutcome TypeDateKey(EditState& edit, QChar key);
// "hh:mmZ": digits at 0-4, J, U or Z at 5.
KeyOutcome TypeTimeKey(EditState& edit, QChar key);

// Inserts text at the caret (replacing the selection) as far as it fits
// in limit CP932 bytes (0 = no limit); the caret follows.
void InsertWithinBytes(EditState& edit, const QString& text, int limit);
// text cut to limit bytes on a character boundary.
QString CutToBytes(const QString& text, int limit);
int ByteLength(const QString& text);

// The date and time a LOG window fills in: mode <= 0 JST ('J'), otherwise
// UTC ending in 'Z' when zulu, else 'U'. unixSeconds is the clock.
struct DateTimeTexts {
    QString Date, Time;
};
DateTimeTexts NowDateTime(int mode, bool zulu, std::int64_t unixSeconds);
// The edit window's conversion of a shown date and time between JST and
// UTC; nullopt when the texts do not form a time (nothing changes then).
std::optional<DateTimeTexts> ConvertShownDateTime(const QString& date, const QString& time, int mode, bool zulu);
// The check when Date or Time is left: true when either starts with a
// blank (not yet filled) or both form a valid time.
bool DateTimeAcceptable(const QString& date, const QString& time);

// The RST pattern of a mode from the SetRST setting ("SSB,FM=5*;CW,A1=5*9"):
// only a whole entry matches. nullopt when the mode is not listed.
std::optional<QString> RstPatternFor(const QString& mode, const std::string& setRst);
// pattern laid over rst position by position, '*' keeping the character.
QString ApplyRstPattern(const QString& rst, const QString& pattern);

// Where AdvanceField goes from item `from`: the next item whose Enter stop
// is on (all items when !skip); 15 = save.
int NextStopItem(int from, const std::array<bool, 16>& enterStops, bool skip);
// The previous item whose Enter stop is on, or 0 when none.
int PreviousStopItem(int from, const std::array<bool, 16>& enterStops);

// The window's stored XY value: left, top, flags.
struct WindowXY {
    bool HasPosition = false;
    int Left = 0, Top = 0;
    std::uint32_t Flags = 0;
};
WindowXY ParseWindowXY(const std::string& text);
std::string FormatWindowXY(int left, int top, std::uint32_t flags);

// A domestic-or-DX guess from a typed callsign: nullopt when the callsign
// does not qualify (shorter than 3, first two not letters or digits, no
// digit), else true for DX.
std::optional<bool> DxFromCallsign(const QString& callsign, const std::string& area2);

} // namespace nubrix
