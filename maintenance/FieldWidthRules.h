#pragma once
// The field-width change: the width limits, the new widths, and the
// conversion into a new table put in place of the old one whole.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace nubrix {

struct LogBlock;

// Tags 1..7 of the width edits: His, My, Freq, Mode, Name, QTH, Remarks.
struct WidthRange {
    int Min, Max;
};
WidthRange WidthLimits(int tag);
// A width outside its range becomes the nearer end.
int ClampWidth(int tag, int value);

// The eight new widths from the seven edits: Remarks2 takes the Remarks
// width only when that edit changed, else it keeps its own.
std::array<std::uint8_t, 8> NewWidths(const std::array<std::uint8_t, 8>& current, const std::array<int, 7>& edits);

// One live record's raw bytes (deletion mark first) in the new layout:
// the fixed bytes as they are, each text cut on a whole character (a NUL
// ends it) and padded with blanks to its new width.
void ConvertRawRecord(const char* raw, const std::uint8_t* oldWidths, const std::array<std::uint8_t, 8>& widths,
                      char* out);

// Builds "<table>.$bk" with the new widths (version 26 with dxSlash, else
// 3), live records only, texts cut on whole characters; then closes the log
// and puts the new table in place (the old kept as "<table>.$db"). On
// failure the ".$bk" goes, the log is as it was and open again; error says
// why. On success the log stays closed (the program ends).
bool ConvertWidths(LogBlock& log, const std::array<std::uint8_t, 8>& widths, bool dxSlash, std::string* error = nullptr,
                   const std::function<void(int)>& progress = {});

// The ".$bk" a cut conversion left beside the table; removed when present.
void RemoveLeftConversion(const std::string& table);

} // namespace nubrix
