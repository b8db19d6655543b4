/*
 * Converts text between the CP932 the program works with and the encodings of web services: EUC-JP
 * in both directions, UTF-8 inwards, and form encoding for URLs. The functions return their result
 * as a new string and keep no state between calls. Malformed input does not stop a conversion,
 * which goes on with the bytes that follow. The search walks its text from the first byte as well,
 * because only that tells a lead byte from a trail byte.
 */
#include "online/HttpText.h"

#include "platform/text/Cp932.h"

namespace nubrix {

namespace {

// 0x7F is a gap among the trail bytes, which is why the column formulas in both directions shift
// by one more from 0x80 on.
bool isSjisTrail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }
bool isEucByte(unsigned char c) { return c >= 0xA1 && c <= 0xFE; }

} // namespace

std::string SjisToEuc(std::string_view sjis)
{
    std::string out;
    out.reserve(sjis.size() + sjis.size() / 2);
    for (std::size_t i = 0; i < sjis.size(); ++i) {
        const auto c = static_cast<unsigned char>(sjis[i]);
        if (cp932::isHalfKana(c)) {
            out += '\x8E';
            out += static_cast<char>(c);
            continue;
        }
        if (!cp932::isLeadByte(c)) {
            out += static_cast<char>(c);
            continue;
        }
        // Only the lead byte is replaced. The byte after it is read again on its own, so a line
        // break after a broken lead survives.
        if (i + 1 >= sjis.size() || !isSjisTrail(static_cast<unsigned char>(sjis[i + 1]))) {
            out += '?';
            continue;
        }
        const auto t = static_cast<unsigned char>(sjis[++i]);
        // One lead byte covers two JIS rows, and a trail byte from 0x9F on means the second. 0x82
        // 0xA0 gives row 0x23, raised to 0x24, and column 0xA0 - 0x7E = 0x22, so 0xA4 0xA2 is
        // written.
        int row = (c <= 0x9F ? c - 0x81 : c - 0xC1) * 2 + 0x21;
        int col = 0;
        if (t >= 0x9F) {
            ++row;
            col = t - 0x7E;
        } else {
            col = t - (t >= 0x80 ? 0x20 : 0x1F);
        }
        // Lead bytes from 0xF0 (user and IBM rows) would wrap past row 94.
        if (row > 0x7E) {
            out += '?';
            continue;
        }
        out += static_cast<char>(row + 0x80);
        out += static_cast<char>(col + 0x80);
    }
    return out;
}

std::string EucToSjis(std::string_view euc)
{
    std::string out;
    out.reserve(euc.size());
    for (std::size_t i = 0; i < euc.size(); ++i) {
        const auto c = static_cast<unsigned char>(euc[i]);
        // A missing next byte counts as 0, which isEucByte refuses, so a lead byte at the very end
        // is never paired with anything past the text.
        const auto next = i + 1 < euc.size() ? static_cast<unsigned char>(euc[i + 1]) : 0;
        if (c == 0x8E && cp932::isHalfKana(next)) {
            out += static_cast<char>(next);
            ++i;
        } else if (c == 0x8F) {
            // JIS X 0212 has no Shift-JIS form.
            out += '?';
            // Up to two bytes go with the 0x8F, so a whole character leaves one "?"; a byte that
            // cannot belong to it is kept for the next round.
            if (isEucByte(next)) {
                ++i;
                if (i + 1 < euc.size() && isEucByte(static_cast<unsigned char>(euc[i + 1])))
                    ++i;
            }
        } else if (isEucByte(c)) {
            if (!isEucByte(next)) {
                out += '?';
                continue;
            }
            ++i;
            // Undoes the arithmetic of SjisToEuc: 0xA4 0xA2 gives j1 = 0x24 and j2 = 0x22, so s1 =
            // 0x12 + 0x70 = 0x82 and, the row being even, s2 = 0x22 + 0x7E = 0xA0. Rows above 0x5E
            // add 0xB0, so the lead byte jumps from 0x9F to 0xE0.
            const int j1 = c - 0x80, j2 = next - 0x80;
            const int s1 = (j1 + 1) / 2 + (j1 <= 0x5E ? 0x70 : 0xB0);
            const int s2 = j2 + ((j1 & 1) ? (j2 >= 0x60 ? 0x20 : 0x1F) : 0x7E);
            out += static_cast<char>(s1);
            out += static_cast<char>(s2);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string UrlEncode(std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        // Unsigned, since a negative char shifted right would index outside hex.
        const auto c = static_cast<unsigned char>(ch);
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '!' ||
            c == '$' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '-' || c == '.' || c == '_' || c == '@';
        if (keep) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::size_t FindSjis(std::string_view hay, std::string_view needle, std::size_t from)
{
    if (needle.empty())
        return std::string_view::npos;
    // Starts at 0 even when from is larger: in 0x83 0x5C the second byte looks like a backslash,
    // and only the walk shows that it is a trail byte.
    std::size_t i = 0;
    while (i < hay.size()) {
        if (i >= from && hay.compare(i, needle.size(), needle) == 0)
            return i;
        i += cp932::isLeadByte(static_cast<unsigned char>(hay[i])) ? 2 : 1;
    }
    return std::string_view::npos;
}

std::string Utf8ToAnsi(std::string_view utf8)
{
    // Valid sequences are copied as they are, every other byte becomes "?";
    // the clean text then goes through the one CP932 converter.
    std::string clean;
    clean.reserve(utf8.size());
    std::size_t i = 0;
    const std::size_t n = utf8.size();
    auto cont = [&](std::size_t k) { return k < n && (static_cast<unsigned char>(utf8[k]) & 0xC0) == 0x80; };
    while (i < n) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::size_t len = 0;
        unsigned lo = 0x80, hi = 0xBF; // allowed range of the second byte
        if (c < 0x80) {
            len = 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0)
                lo = 0xA0; // no overlong forms
            if (c == 0xED)
                hi = 0x9F; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0)
                lo = 0x90;
            if (c == 0xF4)
                hi = 0x8F; // nothing above U+10FFFF
        }
        // len is still 0 for a byte that can start no sequence, such as a lone continuation byte
        // or 0xC0.
        bool ok = len > 0;
        if (ok && len > 1) {
            const auto second = i + 1 < n ? static_cast<unsigned char>(utf8[i + 1]) : 0u;
            ok = second >= lo && second <= hi;
            for (std::size_t k = 2; ok && k < len; ++k)
                ok = cont(i + k);
        }
        if (ok && len == 4) {
            clean += '?'; // CP932 has nothing outside the basic plane
            i += len;
        } else if (ok) {
            clean.append(utf8.substr(i, len));
            i += len;
        } else {
            clean += '?';
            ++i;
        }
    }
    bool allMapped = true;
    std::string out = cp932::fromUtf8(clean, &allMapped);
    if (allMapped)
        return out;
    // One "?" per character CP932 lacks, not one per byte.
    out.clear();
    for (std::size_t k = 0; k < clean.size();) {
        const auto c = static_cast<unsigned char>(clean[k]);
        // clean holds only whole sequences of one to three bytes, so the first byte alone gives
        // the length.
        const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;
        bool one = true;
        const std::string part = cp932::fromUtf8(std::string_view(clean).substr(k, len), &one);
        out += one ? part : std::string("?");
        k += len;
    }
    return out;
}

} // namespace nubrix
