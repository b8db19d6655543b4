/*
 * Searches, compares, cuts, pads and parses CP932 bytes, for the most part without keeping state.
 * Texts are usually cut at the first NUL by uptoNul, so fixed buffers and plain strings take the
 * same path. Searches that could hit the second byte of a double-byte character go through
 * findOnBoundary or do the same lead-byte stepping. The cursor readers share toNextNumber, which
 * moves the caller's pointer onto a number; TextToInt then reads it without moving on, so the next
 * call begins by stepping past it. Only the overloads without a case flag or list read
 * helperOptions().
 */
#include "core/TextHelpers.h"

#include "core/HelperOptions.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"
#include "platform/text/Wildcard.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace nubrix {

namespace helpertext {

// A literal of a helper file (UTF-8) as stored CP932 bytes.
std::string J(const char* utf8) { return cp932::fromUtf8(utf8); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Text up to its first NUL: fixed buffers arrive with their terminator.
std::string_view uptoNul(std::string_view s)
{
    const auto p = s.find('\0');
    return p == std::string_view::npos ? s : s.substr(0, p);
}

} // namespace helpertext

namespace {

using cp932::isLeadByte;
using helpertext::isDigit;
using helpertext::J;
using helpertext::uptoNul;

unsigned char U(char c) { return static_cast<unsigned char>(c); }

bool isAsciiAlnum(char c) { return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Position of needle in hay starting on a character boundary, or npos.
std::size_t findOnBoundary(std::string_view hay, std::string_view needle, std::size_t from = 0)
{
    // An empty needle matches at from itself, as long as that lies within hay or at its end.
    if (needle.empty())
        return from <= hay.size() ? from : std::string_view::npos;
    // The walk starts at 0 even when from is larger, because boundaries can only be told by
    // counting from the start. A lead byte that is the last byte of hay counts as one byte.
    for (std::size_t i = 0; i < hay.size(); i += (isLeadByte(U(hay[i])) && i + 1 < hay.size()) ? 2 : 1) {
        if (i < from)
            continue;
        if (hay.compare(i, needle.size(), needle) == 0)
            return i;
    }
    return std::string_view::npos;
}

} // namespace

bool HasWideChars(std::string_view text)
{
    // The limit of 126 makes half-width kana and the DEL byte count as wide too, not only
    // double-byte characters.
    for (char c : uptoNul(text))
        if (isLeadByte(U(c)) || U(c) > 126)
            return true;
    return false;
}

bool ContainsText(std::string_view text, std::string_view part)
{
    return ContainsText(text, part, helperOptions().caseSensitiveSearch);
}

bool ContainsText(std::string_view text, std::string_view part, bool caseSensitive)
{
    text = uptoNul(text);
    part = uptoNul(part);
    if (caseSensitive)
        return findOnBoundary(text, part) != std::string_view::npos;
    // Compares part with the text at i, one character at a time. Both bytes of a double-byte
    // character must be equal, since a second byte can look like an ASCII letter and must not be
    // case-folded.
    auto matchAt = [&](std::size_t i) {
        for (std::size_t j = 0; j < part.size();) {
            if (i + j >= text.size())
                return false;
            const char p = part[j];
            if (isLeadByte(U(p)) && j + 1 < part.size()) {
                if (text[i + j] != p || i + j + 1 >= text.size() || text[i + j + 1] != part[j + 1])
                    return false;
                j += 2;
            } else {
                // Only single-byte characters fold; trail bytes are compared above.
                if (upper(text[i + j]) != upper(p) || isLeadByte(U(text[i + j])))
                    return false;
                ++j;
            }
        }
        return true;
    };
    // The end position is tried as well, so an empty part is found even in an empty text.
    for (std::size_t i = 0; i <= text.size(); i += (i < text.size() && isLeadByte(U(text[i]))) ? 2 : 1)
        if (matchAt(i))
            return true;
    return false;
}

bool WildcardNormalise(std::string& text) { return wildcard::Normalise(text); }

bool WildcardMatch(std::string_view text, std::string_view pattern) { return wildcard::Match(text, pattern); }

// Looks for a backslash directly before * or ?. The boundary search keeps a character such as "表",
// whose second byte is 0x5C, from passing as that backslash when * follows it.
bool HasEscapedWildcard(std::string_view text)
{
    text = uptoNul(text);
    return findOnBoundary(text, "\\*") != std::string_view::npos ||
        findOnBoundary(text, "\\?") != std::string_view::npos;
}

bool WildcardMatchWide(std::u16string_view text, std::u16string_view pattern)
{
    // 0 = literal, 1 = any run, 2 = any one
    std::vector<std::pair<int, char16_t>> tokens;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // The escaped forms are the wildcards here and a bare * or ? is a literal: a\*b gives
        // literal a, any run, literal b. A backslash before anything else, or at the end, stands
        // for itself.
        if (pattern[i] == u'\\' && i + 1 < pattern.size() && (pattern[i + 1] == u'*' || pattern[i + 1] == u'?')) {
            tokens.emplace_back(pattern[i + 1] == u'*' ? 1 : 2, 0);
            ++i;
        } else {
            tokens.emplace_back(0, pattern[i]);
        }
    }
    return wildcard::GlobMatch(
        text.size(), tokens.size(), [&](std::size_t p) { return tokens[p].first == 1; },
        [&](std::size_t p) { return tokens[p].first == 2; },
        [&](std::size_t t, std::size_t p) { return tokens[p].first == 0 && tokens[p].second == text[t]; });
}

// Blanks are stripped from the entries but not from item, so an item with a blank at either end
// matches nothing.
bool InCommaList(std::string_view item, std::string_view list)
{
    list = uptoNul(list);
    std::size_t start = 0;
    // The bound includes list.size() so that a last entry after a comma is still visited; start
    // then becomes size + 1 and ends the loop.
    while (start <= list.size()) {
        auto end = list.find(',', start);
        if (end == std::string_view::npos)
            end = list.size();
        auto entry = list.substr(start, end - start);
        while (!entry.empty() && entry.front() == ' ')
            entry.remove_prefix(1);
        while (!entry.empty() && entry.back() == ' ')
            entry.remove_suffix(1);
        if (!entry.empty() && entry == item)
            return true;
        start = end + 1;
    }
    return false;
}

bool IsPrefixUnlisted(std::string_view text) { return IsPrefixUnlisted(text, helperOptions().area2); }

bool IsPrefixUnlisted(std::string_view text, std::string_view area2List)
{
    text = uptoNul(text);
    // With fewer than two bytes there is no prefix to look up, and the text counts as unlisted.
    if (text.size() < 2)
        return true;
    return !InCommaList(text.substr(0, 2), area2List);
}

// Tries the first three bytes, then the first two; the result does not tell which matched. With
// the list "10,205", both "1001" and "2051" give 1, while "2061" gives 0.
int PrefixInList(std::string_view code, std::string_view list)
{
    code = uptoNul(code);
    if (code.size() >= 3 && InCommaList(code.substr(0, 3), list))
        return 1;
    if (code.size() >= 2 && InCommaList(code.substr(0, 2), list))
        return 1;
    return 0;
}

// Parts after the second slash are ignored, and on equal length the first part wins.
// "KH0/XX1XXX/P" gives "XX1XXX" (6 bytes against 3), and "XX1XXX/1" gives "XX1XXX" as well.
std::string BaseCallsign(std::string_view callsign)
{
    callsign = uptoNul(callsign);
    const auto s1 = callsign.find('/');
    if (s1 == std::string_view::npos)
        return cp932::padRight(callsign, 20);
    const auto first = callsign.substr(0, s1);
    auto second = callsign.substr(s1 + 1);
    const auto end = second.find_first_of("/ ");
    if (end != std::string_view::npos)
        second = second.substr(0, end);
    return cp932::padRight(second.size() > first.size() ? second : first, 20);
}

// The buffer must be 21 bytes long: 20 are rewritten and the last becomes the NUL. The result is
// built in a string of its own first, so reading and writing the same buffer do not clash.
void BaseCallsign(char* callsign21)
{
    const std::string base = BaseCallsign(std::string_view(callsign21, 21));
    std::memcpy(callsign21, base.data(), 20);
    callsign21[20] = '\0';
}

long long ParseIntOrHex(std::string_view text)
{
    text = uptoNul(text);
    std::size_t i = 0;
    while (i < text.size() && !isDigit(text[i]))
        ++i;
    // kNoNumber (268435455) is an ordinary value too, so a text holding that very number cannot be
    // told from one without digits.
    if (i == text.size())
        return kNoNumber;
    // At most eight hex digits are read, which keeps the value within 0xFFFFFFFF. "0x" with no hex
    // digit after it gives 0, and a minus before it is ignored.
    if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        long long v = 0;
        int n = 0;
        for (i += 2; i < text.size() && n < 8 && std::isxdigit(U(text[i])); ++i, ++n) {
            const char c = upper(text[i]);
            v = v * 16 + (isDigit(c) ? c - '0' : c - 'A' + 10);
        }
        return v;
    }
    // Only a minus directly before the first digit counts: "a-5" is -5, but "- 5" is 5.
    const bool negative = i > 0 && text[i - 1] == '-';
    long long v = 0;
    for (; i < text.size() && isDigit(text[i]); ++i)
        v = std::min(v * 10 + (text[i] - '0'), 999999999999999999LL);
    return negative ? -v : v;
}

namespace {

std::string withSeparator(std::string_view dir)
{
    // An empty directory stays empty instead of turning into "/", so PathFromExeDir leaves a
    // relative path relative in that case.
    std::string d(uptoNul(dir));
    if (!d.empty() && d.back() != '/')
        d += '/';
    return d;
}

} // namespace

std::string PathRelativeToExe(std::string_view path, std::string_view exeDir)
{
    path = uptoNul(path);
    const std::string dir = withSeparator(exeDir);
    // Comparing with the separator included keeps "/opt/app2/x" from passing as a path below
    // "/opt/app", while "/opt/app/data/x" becomes "data/x". The directory itself comes back whole.
    if (!dir.empty() && path.size() > dir.size() && path.substr(0, dir.size()) == dir)
        return std::string(path.substr(dir.size()));
    return std::string(path);
}

std::string PathFromExeDir(std::string_view path, std::string_view exeDir)
{
    path = uptoNul(path);
    // A leading slash or backslash, or one letter or digit followed by a colon, makes the path
    // absolute, and it is returned unchanged.
    const bool absolute = (!path.empty() && (path[0] == '/' || path[0] == '\\')) ||
        (path.size() >= 2 && path[1] == ':' && isAsciiAlnum(path[0]));
    if (path.empty() || absolute)
        return std::string(path);
    return withSeparator(exeDir) + std::string(path);
}

bool IsEmptyOrEndsWithBackslash(std::string_view text)
{
    text = uptoNul(text);
    if (text.empty())
        return true;
    const char last = text.back();
    // 0x5C is also the second byte of characters such as "表".
    return (last == '\\' || last == '/') && !cp932::isTrailAt(text, text.size() - 1);
}

long RoundHalfAway(double value)
{
    if (!std::isfinite(value))
        return 0;
    // Converting a double that the integer type cannot hold is undefined, so the value is first
    // limited to what fits a 64-bit long.
    value = std::clamp(value, -2e18, 2e18);
    // Negative values are rounded as positive ones and negated again: 2.5 gives 3 and -2.5 gives
    // -3, where floor(-2.5 + 0.5) would give -2.
    return static_cast<long>(value >= 0 ? std::floor(value + 0.5) : -std::floor(-value + 0.5));
}

std::uint32_t ColorOfDigit(char digit)
{
    switch (digit) {
    case '0': return 0xC0C0C0; // silver
    case '1': return 0xFF0000; // blue
    case '2': return 0x00FF00; // lime
    case '3': return 0xFFFF00; // aqua
    case '4': return 0x0000FF; // red
    case '5': return 0xFF00FF; // fuchsia
    case '7': return 0x808000; // teal
    case '8': return 0x008080; // olive
    case '9': return 0x008000; // green
    // '6' has no case of its own and ends here, together with characters that are no digit.
    default: return 0x00FFFF; // yellow
    }
}

bool IsUrlChar(std::string_view text, std::size_t pos)
{
    // The second byte of a double-byte character can have the value of a letter, so it is refused
    // before the character test.
    if (pos >= text.size() || cp932::isTrailAt(text, pos))
        return false;
    const char c = text[pos];
    return isAsciiAlnum(c) || c == '-' || c == '.' || c == '@' || c == '_';
}

std::string FindLinkInText(std::string_view text)
{
    text = uptoNul(text);
    auto a = findOnBoundary(text, "http:/");
    const auto b = findOnBoundary(text, "https:/");
    // npos is the largest size_t, so this one comparison picks the earlier of two hits and also
    // covers the case where only one was found.
    if (b < a)
        a = b;
    if (a != std::string_view::npos) {
        auto e = a;
        // A web address ends at a blank, control byte, comma or non-ASCII byte.
        while (e < text.size() && U(text[e]) > ' ' && text[e] != ',' && U(text[e]) < 0x80)
            ++e;
        return std::string(text.substr(a, e - a));
    }
    const auto at = findOnBoundary(text, "@");
    if (at == std::string_view::npos)
        return {};
    auto s = at;
    // IsUrlChar accepts '@', so both scans exclude it themselves to stay within one address. Only
    // the first '@' in the text is tried.
    while (s > 0 && IsUrlChar(text, s - 1) && text[s - 1] != '@')
        --s;
    auto e = at + 1;
    while (e < text.size() && IsUrlChar(text, e) && text[e] != '@')
        ++e;
    if (s == at || e == at + 1)
        return {};
    // The limit of 54 bytes covers the address alone, without "mailto:"; web addresses above are
    // not limited.
    return "mailto:" + std::string(text.substr(s, std::min<std::size_t>(e - s, 54)));
}

std::string LeftStr(std::string_view text, std::size_t n) { return cp932::cut(uptoNul(text), n); }

// The null test must come first, because a string_view cannot be built from a null pointer.
std::string LeftStrP(const char* text, std::size_t n) { return text ? LeftStr(text, n) : std::string(); }

std::string PadCopy(std::string_view text, std::size_t n)
{
    std::string s(uptoNul(text));
    // Going byte by byte is fine here: second bytes of CP932 characters start at 0x40 and are
    // never 0x7F, so no character is split.
    for (char& c : s)
        if (U(c) < 0x20 || c == 0x7F)
            c = ' ';
    return cp932::padRight(s, n);
}

void PadCopy(char* buffer, std::string_view text, std::size_t n)
{
    // The padded copy is complete before buffer is written, so text may point into buffer.
    const std::string s = PadCopy(text, n);
    std::memcpy(buffer, s.data(), n);
    buffer[n] = '\0';
}

// An empty text is blank, but a tab is not. TallyWkdCfmRecords relies on this to treat a blank
// mode filter as no filter.
bool IsBlank(std::string_view text)
{
    for (char c : uptoNul(text))
        if (c != ' ')
            return false;
    return true;
}

long TextToInt(std::string_view text)
{
    // The engine's reading, so that a number means the same on both sides.
    return StrToLong(std::string(uptoNul(text)).c_str());
}

namespace {

bool atNumber(const char* p) { return isDigit(*p) || (*p == '-' && isDigit(p[1])); }

// Steps past the number at cursor, then over separators until the next
// number. stop, when it returns true for a byte, ends the search there.
template <class Stop> bool toNextNumber(const char*& cursor, Stop stop)
{
    // A number under the cursor is skipped, not returned, so a caller wanting the first number
    // reads it before calling. From the 1 of "10-20" the cursor moves to the minus, and the next
    // value is -20.
    if (*cursor == '-' && isDigit(cursor[1]))
        ++cursor;
    while (isDigit(*cursor))
        ++cursor;
    while (*cursor && !atNumber(cursor)) {
        if (stop(U(*cursor)))
            return false;
        ++cursor;
    }
    return *cursor != '\0';
}

} // namespace

// Returns 0 at the end of the text as well as for a real 0; the cursor then rests on the NUL,
// which tells the two apart.
long NextNumber(const char*& cursor)
{
    if (!toNextNumber(cursor, [](unsigned char) { return false; }))
        return 0;
    return TextToInt(cursor);
}

long NextListInt(const char*& cursor)
{
    // These bytes end a list. The cursor stays on the one that was met, so calling again gives 0
    // again and does not run into what follows.
    auto stop = [](unsigned char c) { return c < 0x20 || c == '"' || c == ':' || c == '\\'; };
    if (!toNextNumber(cursor, stop))
        return 0;
    return TextToInt(cursor);
}

long NextColumnWidth(const char*& cursor)
{
    if (!toNextNumber(cursor, [](unsigned char) { return false; }))
        return 64;
    const long v = TextToInt(cursor);
    // Zero, one and negative widths fall back to 64, the same value as when no number is left.
    return v <= 1 ? 64 : v;
}

std::size_t TrimTrailingSpaces(char* buffer)
{
    std::size_t n = std::strlen(buffer);
    while (n > 0 && buffer[n - 1] == ' ')
        --n;
    buffer[n] = '\0';
    return n;
}

// Maps a half-width kana to the character at the same position in keys: ﾁ is first and gives 'A',
// ｺ gives 'B'. This needs one stored byte per kana and the same order in both strings. Kana
// outside the table stay as they are; other characters are upper-cased.
void NormalizeCallsignKey(char& key)
{
    static const std::string kana = J("ﾁｺｿｼｲﾊｷｸﾆﾏﾉﾘﾓﾐﾗｾﾀｽﾄｶﾅﾋﾃｻﾝﾂﾇﾌｱｳｴｵﾔﾕﾖﾜﾙﾚﾎﾒﾞｰﾍﾟﾑﾛﾈｹ");
    static constexpr std::string_view keys = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890.+-/@\\^[]\\,:";
    static_assert(keys.size() == 48);
    if (cp932::isHalfKana(U(key))) {
        const auto p = kana.find(key);
        if (p != std::string::npos && p < keys.size())
            key = keys[p];
    } else {
        key = upper(key);
    }
}

std::optional<std::string> QuotedPartText(std::string_view text)
{
    text = uptoNul(text);
    const auto a = text.find('"');
    const auto b = text.rfind('"');
    // A single quote mark is found by both searches, so a == b means there is no pair. Two
    // adjacent marks give an empty string, not nullopt.
    if (a == std::string_view::npos || a == b)
        return std::nullopt;
    return std::string(text.substr(a + 1, b - a - 1));
}

std::string FormatThousands(long long value)
{
    // Adding 1 before negating and again afterwards avoids overflow for the smallest long long,
    // whose positive counterpart does not exist.
    std::string digits = std::to_string(value < 0 ? -(value + 1) + 1ULL : static_cast<unsigned long long>(value));
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        // A comma goes in wherever the digits left are a multiple of three: in 1234567 that is at
        // i = 1 (6 left) and i = 4 (3 left), giving 1,234,567.
        if (i > 0 && (n - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return value < 0 ? "-" + out : out;
}

std::string QuoteIfSpaces(std::string_view text)
{
    text = uptoNul(text);
    if (text.find(' ') == std::string_view::npos)
        return std::string(text);
    return "\"" + std::string(text) + "\"";
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to)
{
    text = uptoNul(text);
    // An empty from would match at pos again and again, and the loop would never end.
    if (from.empty())
        return std::string(text);
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        const auto hit = findOnBoundary(text, from, pos);
        if (hit == std::string_view::npos)
            break;
        out.append(text.substr(pos, hit - pos));
        out.append(to);
        // Searching goes on behind the hit in the source text, so inserted text is not searched
        // again and replacing "a" with "aa" ends.
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::vector<int> ParseIntList(std::string_view text)
{
    std::vector<int> v;
    const std::string s(uptoNul(text));
    const char* p = s.c_str();
    // A trailing comma adds no element, while an empty field before a comma reads 0: "9," gives 9,
    // and ",5" gives 0 and 5.
    while (*p) {
        v.push_back(int(std::strtol(p, nullptr, 10)));
        p = std::strchr(p, ',');
        if (!p)
            break;
        ++p;
    }
    return v;
}

// Unlike ParseIntList, a trailing comma does add an empty field: "a," gives two. Testing single
// bytes works because second bytes of CP932 characters lie above both the comma and the quote.
std::vector<std::string> SplitCommaText(std::string_view row)
{
    row = uptoNul(row);
    std::vector<std::string> fields;
    if (row.empty())
        return fields;
    std::size_t i = 0;
    for (;;) {
        std::string field;
        // A quote opens a quoted part only as the first byte of a field. Without a closing quote,
        // the rest of the row, commas included, goes into this field.
        if (i < row.size() && row[i] == '"') {
            ++i;
            while (i < row.size()) {
                if (row[i] == '"') {
                    if (i + 1 < row.size() && row[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += row[i++];
            }
        }
        // Text between a closing quote and the next comma is added to the field, so "a"b reads as
        // ab.
        while (i < row.size() && row[i] != ',')
            field += row[i++];
        fields.push_back(std::move(field));
        if (i >= row.size())
            break;
        ++i; // the comma
    }
    return fields;
}

} // namespace nubrix
