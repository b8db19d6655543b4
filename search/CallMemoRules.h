#pragma once
// Rules of the call memo without widgets: the kHz digits put onto a
// frequency, the rows after one is taken, the window layout setting.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

// The frequency with its kHz part replaced: cut after the first '.' (or, with
// none, at the first blank where a '.' goes) with khz appended, cut to width
// bytes. An empty frequency stays empty; kHz not starting with a digit
// leaves the frequency as it is.
std::string MemoFrequency(std::string_view freq, std::string_view khz, int width);

struct MemoRow {
    std::string call, khz, memo;
};
// Row taken (0-based) leaves: the rows below move up and the last is emptied.
void RemoveMemoRow(std::vector<MemoRow>& rows, std::size_t taken);

// Config/F2KeyIn: "left,top,width,height,w1,w2,w3"; a missing or too small
// width reads as 64.
struct MemoLayout {
    int left = 40, top = 14, width = 476, height = 400;
    std::array<int, 3> columns{65, 123, 232};
};
inline constexpr const char* kCallMemoLayoutDefault = "40,14,476,400,65,123,232";
MemoLayout ParseMemoLayout(std::string_view text);
std::string FormatMemoLayout(const MemoLayout& l);

} // namespace nubrix
