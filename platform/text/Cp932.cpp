/*
 * Measures, cuts, pads and trims CP932 texts by bytes, and converts them to and from UTF-8.
 * Cutting, padding and copying all rest on one scan from the start of the text, because a byte in
 * the middle does not show whether it begins a character. Both conversions share one loop over
 * iconv, each with its own locked descriptor, and replace what cannot be converted instead of
 * stopping.
 */
#include "platform/text/Cp932.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <mutex>

namespace nubrix::cp932 {

std::size_t safeLength(std::string_view s, std::size_t maxBytes)
{
    std::size_t n = 0;
    const std::size_t lim = s.size() < maxBytes ? s.size() : maxBytes;
    while (n < lim) {
        const auto c = static_cast<unsigned char>(s[n]);
        if (c == 0)
            break;
        if (isLeadByte(c)) {
            // The second byte would lie past the limit, so the lead byte is left out too: 41 82 A0
            // (hex) with a limit of 2 gives 1.
            if (n + 2 > lim)
                break;
            n += 2;
        } else {
            ++n;
        }
    }
    return n;
}

std::string cut(std::string_view s, std::size_t maxBytes) { return std::string(s.substr(0, safeLength(s, maxBytes))); }

std::string padRight(std::string_view s, std::size_t width)
{
    std::string out = cut(s, width);
    // The cut text is never longer than width, so this only adds blanks. Bytes after a NUL in s
    // become blanks as well.
    out.resize(width, ' ');
    return out;
}

bool isTrailAt(std::string_view s, std::size_t pos)
{
    std::size_t n = 0;
    while (n < pos && n < s.size()) {
        if (isLeadByte(static_cast<unsigned char>(s[n])))
            n += 2;
        else
            ++n;
    }
    // The scan steps over whole characters, so it passes pos only when pos is a second byte: with
    // a lead byte at 0 and pos 1, n goes from 0 to 2.
    return n > pos;
}

std::size_t copyTo(char* buf, std::size_t bufSize, std::string_view s)
{
    if (bufSize == 0)
        return 0;
    // One byte is kept back for the NUL.
    const std::size_t n = safeLength(s, bufSize - 1);
    std::memcpy(buf, s.data(), n);
    buf[n] = '\0';
    return n;
}

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
        s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    return s;
}

std::string_view trimRight(std::string_view s)
{
    // Cutting at the NUL comes first, so bytes left behind it cannot shield the blanks before it:
    // "AB", a blank, NUL, "xy" gives "AB".
    const auto nul = s.find('\0');
    if (nul != std::string_view::npos)
        s = s.substr(0, nul);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

namespace {

// iconv descriptors are not thread-safe; one converter per direction, guarded.
struct Converter {
    iconv_t cd;
    std::mutex lock;
    Converter(const char* to, const char* from) : cd(iconv_open(to, from)) { }
    ~Converter()
    {
        if (cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(cd);
    }
};

std::string convert(Converter& conv, std::string_view in, std::string_view replacement, bool* ok)
{
    if (ok)
        *ok = true;
    std::string out;
    if (conv.cd == reinterpret_cast<iconv_t>(-1)) {
        if (ok)
            *ok = false;
        return out;
    }
    std::lock_guard guard(conv.lock);
    // The descriptor is kept between calls, so it is put back to its initial state first.
    iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
    out.reserve(in.size() * 3 / 2 + 8);
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    char buf[1024];
    while (srcLeft > 0) {
        char* dst = buf;
        std::size_t dstLeft = sizeof buf;
        const std::size_t r = iconv(conv.cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, static_cast<std::size_t>(dst - buf));
        if (r == static_cast<std::size_t>(-1)) {
            // Only buf was full. iconv has already moved src on, so the next pass continues from
            // there.
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL (a cut character): replace one byte and go on.
            if (ok)
                *ok = false;
            out.append(replacement);
            // The step is one byte, not one character: a three-byte UTF-8 character that CP932
            // lacks becomes three '?'.
            ++src;
            --srcLeft;
            iconv(conv.cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* dst = buf;
    std::size_t dstLeft = sizeof buf;
    iconv(conv.cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    return out;
}

} // namespace

std::string toUtf8(std::string_view s, bool* ok)
{
    // Opened at the first call and kept, so later calls do not pay for iconv_open again.
    static Converter conv("UTF-8", "CP932");
    return convert(conv, s, "\xEF\xBF\xBD", ok);
}

std::string fromUtf8(std::string_view s, bool* ok)
{
    static Converter conv("CP932", "UTF-8");
    return convert(conv, s, "?", ok);
}

} // namespace nubrix::cp932
