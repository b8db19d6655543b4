#pragma once
// Text helpers: search and wildcard matching, comma lists and prefixes,
// callsigns, cuts and pads, numbers in text, paths beside the program and
// links. Texts are CP932 bytes; every cut and pad stays on character
// boundaries. ContainsText and IsPrefixUnlisted without a list read
// helperOptions() (HelperOptions.h).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

bool HasWideChars(std::string_view text);
bool ContainsText(std::string_view text, std::string_view part);
bool ContainsText(std::string_view text, std::string_view part, bool caseSensitive);
bool WildcardNormalise(std::string& text);
bool WildcardMatch(std::string_view text, std::string_view pattern);
bool HasEscapedWildcard(std::string_view text);
bool WildcardMatchWide(std::u16string_view text, std::u16string_view pattern);
// True when item is one of the comma list's entries (blanks around an entry
// ignored; an empty item is never listed).
bool InCommaList(std::string_view item, std::string_view list);
bool IsPrefixUnlisted(std::string_view text);
bool IsPrefixUnlisted(std::string_view text, std::string_view area2List);
int PrefixInList(std::string_view code, std::string_view list);
// The longer of the first two slash-separated parts, padded to 20 bytes.
std::string BaseCallsign(std::string_view callsign);
void BaseCallsign(char* callsign21);
inline constexpr long kNoNumber = 0xFFFFFFF;
long long ParseIntOrHex(std::string_view text);
std::string PathRelativeToExe(std::string_view path, std::string_view exeDir);
std::string PathFromExeDir(std::string_view path, std::string_view exeDir);
bool IsEmptyOrEndsWithBackslash(std::string_view text);
long RoundHalfAway(double value);
// Windows colour 0x00BBGGRR of a mark digit.
std::uint32_t ColorOfDigit(char digit);
bool IsUrlChar(std::string_view text, std::size_t pos);
// The web or mail address in text ("mailto:" put before a mail address);
// empty when there is none.
std::string FindLinkInText(std::string_view text);
std::string LeftStr(std::string_view text, std::size_t n);
std::string LeftStrP(const char* text, std::size_t n);
// n bytes into buffer (n + 1 bytes long), blank-padded, control bytes as
// blanks, NUL-terminated.
void PadCopy(char* buffer, std::string_view text, std::size_t n);
std::string PadCopy(std::string_view text, std::size_t n);
bool IsBlank(std::string_view text);
long TextToInt(std::string_view text);
long NextNumber(const char*& cursor);
long NextListInt(const char*& cursor);
long NextColumnWidth(const char*& cursor);
std::size_t TrimTrailingSpaces(char* buffer);
void NormalizeCallsignKey(char& key);
// The part between the first and the last double quote, or nullopt.
std::optional<std::string> QuotedPartText(std::string_view text);
std::string FormatThousands(long long value);
std::string QuoteIfSpaces(std::string_view text);
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
// Fields of a comma text; fields may be quoted with "" for a quote inside.
std::vector<std::string> SplitCommaText(std::string_view row);
// The integers of a comma list ("9,9,500"); a field that is no number reads 0.
std::vector<int> ParseIntList(std::string_view text);

// The small text pieces that the helper files (DateTimes, Bands, Positions
// and this one) share; not meant for other files.
namespace helpertext {

// A literal of a helper file (UTF-8) as stored CP932 bytes.
std::string J(const char* utf8);
bool isDigit(char c);
// Text up to its first NUL: fixed buffers arrive with their terminator.
std::string_view uptoNul(std::string_view s);
// printf into a text of at most 255 bytes.
std::string vformat(const char* fmt, auto... args)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

} // namespace helpertext

} // namespace nubrix
