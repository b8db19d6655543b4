#pragma once
// Rules of the command interface without a widget: the command word, the
// text as it is taken, QSO texts in lines and the field rules of the commands.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

// Flags above the command number.
enum CopyDataFlag : std::uint32_t {
    cfPressEnter = 0x10000,
    cfShowWindow = 0x20000,
    cfConfirmSaveOn = 0x40000,
    cfConfirmSaveOff = 0x80000,
    cfReplyFromMain = 0x100000,
    cfEditWindowAsk = 0x200000,
    cfEditWindowDirect = 0x400000,
    cfQthFromCode = 0x800000,
};

struct CopyDataCommand {
    int Command = 0; // without the append/prepend bits below 100
    std::uint32_t Flags = 0;
    bool Append = false, Prepend = false;
};
CopyDataCommand DecodeCopyDataWord(std::uint32_t word);

// The text as the commands take it: at most 1027 bytes, up to a NUL.
std::string CopyDataText(std::string_view bytes);

// Lines separated by CR LF (a lone LF ends a line too).
std::vector<std::string> SplitLines(std::string_view text);
// A QSO as lines: the number, the 14 items, the flag word; CR LF between.
std::string QsoListText(const std::string& number, const std::array<std::string, 14>& items, int flags);

// Remarks with cfAppend / cfPrepend: the text after or before the old one,
// a blank between unless the old one is blank.
std::string JoinRemarks(const std::string& old, const std::string& text, bool prepend);
// The box of cdCheckOn/Off by the first byte: 1 CQ, 2 free check 1, 3 free
// check 2, 0 DX.
int CheckBoxOf(std::string_view text);
// A record number as commands 20 and 119 take it: out of 1..count the last.
int RecordNumberFor(std::string_view text, int count);
// The number of a record label ("No123" -> "123"); empty when below 1.
std::string NumberFromLabel(std::string_view label);

} // namespace nubrix
