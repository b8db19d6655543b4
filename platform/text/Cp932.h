#pragma once
// CP932 (Shift-JIS with the NEC/IBM extensions) text handling.
// Stored texts are CP932 bytes and every width is a byte width; these
// helpers never split a double-byte character.
#include <cstddef>
#include <string>
#include <string_view>

namespace nubrix::cp932 {

// A byte that starts a double-byte character.
constexpr bool isLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// A single-byte half-width katakana (or its punctuation).
constexpr bool isHalfKana(unsigned char c) { return c >= 0xA1 && c <= 0xDF; }

// Length of the longest prefix of s, at most maxBytes long, that does not end
// inside a double-byte character. Stops at a NUL.
std::size_t safeLength(std::string_view s, std::size_t maxBytes);

// s cut to at most maxBytes bytes on a character boundary.
std::string cut(std::string_view s, std::size_t maxBytes);

// s cut on a character boundary and padded with blanks to exactly width bytes.
// A double-byte character that would straddle the end is replaced by a blank.
std::string padRight(std::string_view s, std::size_t width);

// From pos on, where the characters end that are none of the single bytes in
// stops (a double-byte character takes its second byte along, whatever it is).
inline std::size_t plainRun(std::string_view s, std::size_t pos, std::string_view stops)
{
    while (pos < s.size()) {
        const auto c = static_cast<unsigned char>(s[pos]);
        if (isLeadByte(c) && pos + 1 < s.size()) {
            pos += 2;
            continue;
        }
        // A plain loop: the stops are one or two bytes.
        for (const char t : stops)
            if (char(c) == t)
                return pos;
        ++pos;
    }
    return pos;
}

// True when position pos of s is the second byte of a double-byte character.
bool isTrailAt(std::string_view s, std::size_t pos);

// Copies s into buf of size bufSize as a NUL-terminated text cut on a
// character boundary; returns the number of text bytes written.
std::size_t copyTo(char* buf, std::size_t bufSize, std::string_view s);

// Bytes of a fixed-width field (up to the first NUL) without trailing blanks.
std::string_view trimRight(std::string_view s);
// s without trailing blanks and NULs and without leading blanks.
std::string_view trimBlanks(std::string_view s);

// Conversions with iconv. Bytes that cannot be converted become '?' (to CP932)
// or U+FFFD (to UTF-8); ok, when given, is set to false when that happened.
std::string toUtf8(std::string_view cp932, bool* ok = nullptr);
std::string fromUtf8(std::string_view utf8, bool* ok = nullptr);

} // namespace nubrix::cp932
