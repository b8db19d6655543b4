#pragma once
// The log-list definition language without a device: a definition's lines
// parsed once into commands (keywords, numbers, text arguments), the
// placeholders of its texts and the cut of an output line.
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

enum class LogListOp {
    None, // a line that is not a command, or an unknown keyword
    Yoko,
    FirstNum,
    Print,
    PrintK, // the width form
    Data,
    DataK,
    While,
    End,
    FontStyle,
    FontColor,
    FontSize,
    FontName,
    LineS,
    LineX,
    LineY,
    LineR,
    LineC,
    Line, // #Line + any other letter
    Size,
    Trim,
};

struct LogListCommand {
    LogListOp op = LogListOp::None;
    std::vector<int> numbers; // saturated to int
    std::string text; // between the first and the last double quote
    bool hasColour = false; // #FontColor / #LineS gave a colour
    std::uint32_t colour = 0; // 0x00BBGGRR
    bool quotesMissing = false; // a text command without its two quotes
    std::string line; // the line as written
    int Num(std::size_t i) const { return i < numbers.size() ? numbers[i] : 0; }
};

// Every line in order (lines that are not commands become None, so line
// numbers stay those of the definition).
std::vector<LogListCommand> ParseLogList(const std::vector<std::string>& lines);
LogListCommand ParseLogListLine(std::string_view line);
// The numbers of rest: each run of digits with an optional '-' before it,
// saturating at the int range; reading stops at '"', ':' or '\'.
std::vector<int> ReadLogListNumbers(std::string_view rest);
// A decimal or "0x" hexadecimal colour from rest; false when none is given.
bool ReadLogListColour(std::string_view rest, std::uint32_t& colour);

// What the placeholders read.
struct LogListCounters {
    int sequence = 1; // !B, increased at each use
    int width = 5;
    int page = 1; // %N
};
// !B, %D, %Y, %T and %N of text replaced; control characters dropped; at
// most 511 bytes, never half a character.
std::string ReplaceLogListPlaceholders(std::string_view text, LogListCounters& counters, const std::tm& now);
// text without its control characters, cut to 511 bytes on a character boundary.
std::string CleanLogListText(std::string_view text);

} // namespace nubrix
