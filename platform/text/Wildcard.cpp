// Wildcard patterns over CP932 texts.
#include "platform/text/Wildcard.h"

#include "platform/text/Cp932.h"

namespace nubrix::wildcard {

namespace {

std::string_view uptoNul(std::string_view s)
{
    auto nul = s.find('\0');
    return nul == std::string_view::npos ? s : s.substr(0, nul);
}

bool isAsciiAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

// Edits text in place even when the answer is false, as for a pattern of wildcards alone. The scan
// ends at the first NUL.
bool Normalise(std::string& text)
{
    static constexpr std::string_view kOne = "?^\\[;:],.+";
    bool wild = false, alnum = false;
    for (std::size_t i = 0; i < text.size() && text[i]; ++i) {
        if (cp932::isLeadByte(static_cast<unsigned char>(text[i]))) {
            // A second byte can have the value of '\', '[' or '@'; folding it would turn the
            // character into another.
            ++i;
            continue;
        }
        if (kOne.find(text[i]) != std::string_view::npos)
            text[i] = '?';
        else if (text[i] == '*' || text[i] == '@')
            text[i] = '*';
        if (text[i] == '?' || text[i] == '*')
            wild = true;
        else if (isAsciiAlnum(text[i]))
            alnum = true;
    }
    return wild && alnum;
}

// Compares bytes, so a double-byte character needs two '?'. Neither '?' nor '*' can be a second
// byte, as those start at 0x40. "JA1ABC" matches "JA?A*".
bool Match(std::string_view text, std::string_view pattern)
{
    text = uptoNul(text);
    pattern = uptoNul(pattern);
    return GlobMatch(
        text.size(), pattern.size(), [&](std::size_t p) { return pattern[p] == '*'; },
        [&](std::size_t p) { return pattern[p] == '?'; }, [&](std::size_t t, std::size_t p) { return text[t] == pattern[p]; });
}

} // namespace nubrix::wildcard
