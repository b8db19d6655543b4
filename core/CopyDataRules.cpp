// Rules of the command interface: words, texts, QSO lines and field rules.
#include "core/CopyDataRules.h"

#include <algorithm>
#include <cstdlib>

namespace nubrix {

namespace {

bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

long leading(std::string_view text)
{
    // strtol needs a terminated string, which a view does not promise, hence the short copy. Text
    // without a leading number gives 0, which both callers treat as out of range.
    std::string s(text.substr(0, 20));
    return std::strtol(s.c_str(), nullptr, 10);
}

} // namespace

CopyDataCommand DecodeCopyDataWord(std::uint32_t word)
{
    CopyDataCommand c;
    c.Command = int(word & 0xFFFF);
    c.Flags = word & 0xFFFF0000u;
    // Below 100 the bits 0x20 and 0x40 are modifiers: 0x25 is command 5 with Append. From 100 on
    // they belong to the number, as in 119 (0x77), and must stay.
    if (c.Command < 100) {
        c.Append = c.Command & 0x20;
        c.Prepend = c.Command & 0x40;
        c.Command &= ~0x60;
    }
    return c;
}

std::string CopyDataText(std::string_view bytes)
{
    bytes = bytes.substr(0, 1027);
    return std::string(bytes.substr(0, bytes.find('\0')));
}

std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.emplace_back(line);
        // A line end at the very end adds no empty line, but one in the middle does: "a", CR LF,
        // CR LF, "b" gives "a", "" and "b".
        at = end + 1;
    }
    return lines;
}

std::string QsoListText(const std::string& number, const std::array<std::string, 14>& items, int flags)
{
    std::string text = number;
    for (const std::string& item : items)
        text += "\r\n" + item;
    return text + "\r\n" + std::to_string(flags);
}

std::string JoinRemarks(const std::string& old, const std::string& text, bool prepend)
{
    if (blank(old))
        return text;
    return prepend ? text + " " + old : old + " " + text;
}

int CheckBoxOf(std::string_view text)
{
    // Takes the raw byte value as well as the digit; empty text falls through to 0.
    const char c = text.empty() ? 0 : text[0];
    if (c == 1 || c == '1')
        return 1;
    if (c == 2 || c == '2')
        return 2;
    if (c == 3 || c == '3')
        return 3;
    return 0;
}

int RecordNumberFor(std::string_view text, int count)
{
    const long n = leading(text);
    // An empty log (count 0) gives 0, which is no record number.
    return n >= 1 && n <= count ? int(n) : count;
}

std::string NumberFromLabel(std::string_view label)
{
    if (label.size() <= 2)
        return {};
    const long n = leading(label.substr(2));
    return n >= 1 ? std::to_string(n) : std::string();
}

} // namespace nubrix
