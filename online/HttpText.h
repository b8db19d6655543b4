#pragma once
// Text conversions of the web services: Shift-JIS (CP932) to EUC-JP and
// back, form URL encoding, and UTF-8 answers to CP932. Pure byte functions.
#include <string>
#include <string_view>

namespace nubrix {

// Double-byte characters become their JIS X 0208 code with 0x80 added to
// both bytes; half-width katakana become 0x8E and the byte. A character
// outside the 94 rows of JIS X 0208 or a broken pair becomes "?".
std::string SjisToEuc(std::string_view sjis);
// The reverse; 0x8E with a half-width katakana byte gives that byte, a
// broken pair (or a three-byte JIS X 0212 character) gives "?".
std::string EucToSjis(std::string_view euc);
// Letters, digits and ! $ ' ( ) * - . _ @ stay, a blank is "+", every
// other byte "%xx" in lower case.
std::string UrlEncode(std::string_view text);
// Every valid UTF-8 sequence (up to four bytes) is decoded; each byte that
// starts no valid sequence, and each character CP932 lacks, becomes "?".
std::string Utf8ToAnsi(std::string_view utf8);

// The first place from byte from on where needle stands in a CP932 text,
// never inside a double-byte character; npos when none.
std::size_t FindSjis(std::string_view text, std::string_view needle, std::size_t from = 0);

} // namespace nubrix
