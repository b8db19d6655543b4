#pragma once
// The master data editor's rules without a window: the position text, the
// band-mark keys and the classes the deletion items stand for.
#include <array>
#include <cstdint>
#include <string_view>

namespace nubrix {

// The position text of the editor ("N35,41,22 E139,41,30") as the record's
// six bytes. Refused: a text not beginning with N or S, a missing or
// negative number, minutes or seconds above 59, latitude above 90 degrees,
// longitude above 180. A text whose second character is blank (or shorter)
// is no position (byte 0 = 0xFF).
struct MasterPosition {
    bool Ok = false;
    std::array<std::uint8_t, 6> Bytes{};
};
MasterPosition ParseMasterPosition(std::string_view text);

// A printable key a band-mark edit takes: blank, C, W, c, w.
bool MasterMarkKeyAllowed(char key);
// What a band-mark edit saves: its first character when '-', 'C' or 'W',
// otherwise a blank.
char MasterMarkOfText(std::string_view text);

// The class (ChosonCheck) that deletion item Tag 0..4 removes; 0 otherwise.
int MasterDeletionClass(int tag);

// Change bits collected while the editor is open.
enum MasterChange : int { kMasterSortNeeded = 1, kMasterFlagChanged = 2, kMasterPackNeeded = 4 };

} // namespace nubrix
