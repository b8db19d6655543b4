// The log-list definition language: keywords, numbers, text arguments and
// placeholders, without a device.
#include "search/LogListRules.h"

#include "platform/text/Cp932.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>

namespace nubrix {

namespace {

// Turns the lines of a log-list definition into commands and prepares the texts they draw, working
// on CP932 bytes. ParseLogList passes each line to ParseLogListLine, which finds the keyword,
// refines it by a letter at a fixed position, then reads the numbers and, for text commands, the
// quoted part. Replacing placeholders and cleaning a text are separate steps, and both end in a
// cut to kTextMax bytes. What carries over from one call to the next is the caller's
// LogListCounters, whose sequence moves on with each !B.
constexpr std::size_t kTextMax = 511;

// The casts matter: a CP932 byte from 0x80 up may be a negative char, which std::tolower must not
// be given.
bool startsNoCase(std::string_view s, std::string_view word)
{
    if (s.size() < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[i])) != std::tolower(static_cast<unsigned char>(word[i])))
            return false;
    return true;
}

bool needsText(LogListOp op)
{
    return op == LogListOp::Print || op == LogListOp::PrintK || op == LogListOp::Data || op == LogListOp::DataK ||
        op == LogListOp::FontName;
}

// Past the end it gives '\0', so the fixed-position tests on a short line fail without a length
// check of their own.
char upperAt(std::string_view s, std::size_t i)
{
    return i < s.size() ? char(std::toupper(static_cast<unsigned char>(s[i]))) : '\0';
}

} // namespace

// Anything that is neither a digit nor a '-' directly before one merely separates numbers: "10-20"
// gives 10 and -20, "1.5" gives 1 and 5. No digits give an empty vector.
std::vector<int> ReadLogListNumbers(std::string_view rest)
{
    std::vector<int> out;
    std::size_t i = 0;
    while (i < rest.size()) {
        const char c = rest[i];
        if (c == '"' || c == ':' || c == '\\')
            break;
        const bool minus = c == '-' && i + 1 < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i + 1]));
        if (!minus && !std::isdigit(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (minus)
            ++i;
        long long v = 0;
        // The prefix counts with a hex digit after it: "0x1F" is 31, while a bare "0x" reads as 0
        // and the x is skipped. Stopping v at 2^40 keeps the next multiplication from overflowing,
        // however long the run of digits is.
        if (rest[i] == '0' && i + 2 < rest.size() && (rest[i + 1] == 'x' || rest[i + 1] == 'X') &&
            std::isxdigit(static_cast<unsigned char>(rest[i + 2]))) {
            for (i += 2; i < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[i])); ++i)
                v = std::min<long long>(v * 16 + (std::isdigit(static_cast<unsigned char>(rest[i]))
                                                      ? rest[i] - '0'
                                                      : std::tolower(static_cast<unsigned char>(rest[i])) - 'a' + 10),
                                        1LL << 40);
        } else {
            for (; i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i])); ++i)
                v = std::min<long long>(v * 10 + (rest[i] - '0'), 1LL << 40);
        }
        if (minus)
            v = -v;
        out.push_back(int(std::clamp<long long>(v, INT_MIN, INT_MAX)));
    }
    return out;
}

bool ReadLogListColour(std::string_view rest, std::uint32_t& colour)
{
    const std::vector<int> n = ReadLogListNumbers(rest);
    if (n.empty())
        return false;
    // Only the low 24 bits stay, so -1 becomes 0xFFFFFF. When no number was found, colour keeps
    // the caller's value.
    colour = std::uint32_t(n[0]) & 0xFFFFFFu;
    return true;
}

LogListCommand ParseLogListLine(std::string_view line)
{
    LogListCommand c;
    c.line = std::string(line);
    if (line.empty() || line[0] != '#')
        return c;
    const std::string_view body = line.substr(1);
    struct Word {
        const char* word;
        LogListOp op;
    };
    static const Word kWords[] = {
        {"Yoko", LogListOp::Yoko},         {"1stNum", LogListOp::FirstNum},     {"Print", LogListOp::Print},
        {"Data", LogListOp::Data},         {"While", LogListOp::While},         {"End", LogListOp::End},
        {"FontStyle", LogListOp::FontStyle}, {"FontColor", LogListOp::FontColor}, {"FontSize", LogListOp::FontSize},
        {"FontName", LogListOp::FontName}, {"Line", LogListOp::Line},           {"Size", LogListOp::Size},
        {"Trim", LogListOp::Trim},
    };
    std::size_t keyLength = 0;
    // Keywords match as prefixes in any letter case, so "#PRINTK" is found as Print first and gets
    // its width form below.
    for (const Word& w : kWords)
        if (startsNoCase(body, w.word)) {
            c.op = w.op;
            keyLength = std::string_view(w.word).size();
            break;
        }
    // The width form: the sixth character after '#'; the line kind: the fifth.
    if ((c.op == LogListOp::Print || c.op == LogListOp::Data) && upperAt(body, 5) == 'K')
        c.op = c.op == LogListOp::Print ? LogListOp::PrintK : LogListOp::DataK;
    if (c.op == LogListOp::Line) {
        switch (upperAt(body, 4)) {
        case 'S': c.op = LogListOp::LineS; break;
        case 'X': c.op = LogListOp::LineX; break;
        case 'Y': c.op = LogListOp::LineY; break;
        case 'R': c.op = LogListOp::LineR; break;
        case 'C': c.op = LogListOp::LineC; break;
        default: break;
        }
    }
    // The keyword is cut off before numbers are read; otherwise the 1 of "1stNum" would become the
    // first number.
    const std::string_view rest = body.substr(std::min(keyLength, body.size()));
    c.numbers = ReadLogListNumbers(rest);
    if (c.op == LogListOp::FontColor)
        c.hasColour = ReadLogListColour(rest, c.colour);
    // The third number is the colour; with fewer than three, hasColour stays false.
    if (c.op == LogListOp::LineS && c.numbers.size() >= 3) {
        c.hasColour = true;
        c.colour = std::uint32_t(c.numbers[2]) & 0xFFFFFFu;
    }
    if (needsText(c.op)) {
        // Quotes inside the text survive, since the outermost pair counts: "a"b" gives a"b. A
        // single quote is found from both ends at the same place and counts as missing, while ""
        // is a valid empty text.
        const auto first = line.find('"');
        const auto last = line.rfind('"');
        if (first == std::string_view::npos || last == first)
            c.quotesMissing = true;
        else
            c.text = std::string(line.substr(first + 1, last - first - 1));
    }
    return c;
}

std::vector<LogListCommand> ParseLogList(const std::vector<std::string>& lines)
{
    std::vector<LogListCommand> out;
    out.reserve(lines.size());
    for (const std::string& l : lines)
        out.push_back(ParseLogListLine(l));
    return out;
}

std::string CleanLogListText(std::string_view text)
{
    // Most lines have nothing to drop and fit.
    if (text.size() <= kTextMax &&
        std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return std::string(text);
    std::string out;
    out.reserve(std::min(text.size(), kTextMax + 1));
    // Copying goes a little past the limit before it stops, which leaves it to cp932::cut to end
    // on a whole character.
    for (std::size_t i = 0; i < text.size() && out.size() <= kTextMax + 1; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Both bytes of a pair are taken together, so the second is never tested as a character by
        // itself. A lead byte at the very end has no partner and is copied alone.
        if (cp932::isLeadByte(c) && i + 1 < text.size()) {
            out.push_back(char(c));
            out.push_back(text[++i]);
            continue;
        }
        if (c < 0x20 || c == 0x7F)
            continue;
        out.push_back(char(c));
    }
    return cp932::cut(out, kTextMax);
}

std::string ReplaceLogListPlaceholders(std::string_view text, LogListCounters& counters, const std::tm& now)
{
    std::string out;
    auto two = [](int v) {
        char b[8];
        std::snprintf(b, sizeof b, "%02d", v % 100);
        return std::string(b);
    };
    // Placeholders beyond the limit are not reached, so a !B there does not advance the sequence.
    for (std::size_t i = 0; i < text.size() && out.size() <= kTextMax;) {
        if (const std::size_t plain = cp932::plainRun(text, i, "!%"); plain > i) {
            out.append(text.substr(i, plain - i));
            i = plain;
            continue;
        }
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // The number is right-aligned with spaces: sequence 7 at width 5 gives four spaces and
        // "7". A longer number is written whole. Counting stops at INT_MAX, because one more would
        // overflow.
        if (c == '!' && next == 'B') {
            char digits[16];
            const auto r = std::to_chars(digits, digits + sizeof digits, counters.sequence);
            const std::size_t n = std::size_t(r.ptr - digits);
            const std::size_t width = std::size_t(std::clamp(counters.width, 0, 20));
            if (n < width)
                out.append(width - n, ' ');
            out.append(digits, n);
            if (counters.sequence < INT_MAX)
                ++counters.sequence;
            i += 2;
            continue;
        }
        // For 5 March 2024, %D gives "24/03/05" and %Y "2024/03/05"; tm_year counts from 1900 and
        // tm_mon from 0. The letters must be capitals.
        if (c == '%' && (next == 'D' || next == 'Y' || next == 'T' || next == 'N')) {
            switch (next) {
            case 'D': out += two(now.tm_year + 1900) + "/" + two(now.tm_mon + 1) + "/" + two(now.tm_mday); break;
            case 'Y':
                out += std::to_string(now.tm_year + 1900) + "/" + two(now.tm_mon + 1) + "/" + two(now.tm_mday);
                break;
            case 'T': out += two(now.tm_hour) + ":" + two(now.tm_min); break;
            default: out += std::to_string(counters.page); break;
            }
            i += 2;
            continue;
        }
        // A '!' or '%' that starts no placeholder stays in the text as itself.
        out.push_back(char(c));
        ++i;
    }
    return cp932::cut(out, kTextMax);
}

} // namespace nubrix
