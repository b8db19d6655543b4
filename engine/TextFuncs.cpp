// Text, band and sort helpers of the engine.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/FileIo.h"
#include "engine/Nubrix50.h"
#include "platform/text/Cp932.h"

namespace {

// These helpers turn fixed-width or terminated text into numbers and class codes, widen half-width
// text, and sort records in memory or in a table. Most stand alone and keep no state; Han2ZenStr
// holds its result in a buffer per thread. DateTimeSort is the one that touches a file: it takes
// the engine lock, opens the table and hands stampMinutes to the table's own sort as the measure
// of time. Bad or null text leads to a set result instead of an exception.
bool digit(char c) { return c >= '0' && c <= '9'; }

// Reads at most room bytes, so s may be a fixed field without a terminator. Blanks go from the end
// only; leading ones stay for the caller to judge.
std::string trimmed(const char* s, std::size_t room)
{
    std::string t(s, strnlen(s, room));
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0'))
        t.pop_back();
    return t;
}

// Days from 1970-01-01 of a civil date.
long daysFromCivil(long y, unsigned m, unsigned d)
{
    // The year is counted from March, so that the leap day comes last and month lengths follow one
    // formula. For 1970-01-01 y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
    // 135080 - 719468 is 0.
    y -= m <= 2;
    // Division truncates towards zero; taking off 399 first rounds negative years down to their
    // era.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + long(doe) - 719468;
}

// Minutes of a stamp in JST, so that UTC and JST records sort together.
long long stampMinutes(const std::uint8_t* s)
{
    const long year = long(s[0]) * 100 + s[1];
    // Month and day are forced into range, so a blank or damaged stamp still gets a place in the
    // order.
    const unsigned m = std::clamp<unsigned>(s[2], 1, 12), d = std::clamp<unsigned>(s[3], 1, 31);
    long long t = (long long)daysFromCivil(year, m, d) * 1440 + s[4] * 60 + (s[5] & 0x7F);
    // The top bit of the minute byte marks UTC, the low seven bits are the minute. A UTC stamp of
    // 15:30 gains 540 minutes and sorts as 00:30 of the next day.
    if (s[5] & 0x80)
        t += 9 * 60;
    return t;
}

// A small UTF-8 codec for the full-width conversion.
void putUtf8(std::string& o, char32_t c)
{
    if (c < 0x80) {
        o += char(c);
    } else if (c < 0x800) {
        o += char(0xC0 | (c >> 6));
        o += char(0x80 | (c & 0x3F));
    } else {
        // Three bytes are the longest form written, so c must be below 0x10000. For example 0x30AC
        // gives E3 82 AC.
        o += char(0xE0 | (c >> 12));
        o += char(0x80 | ((c >> 6) & 0x3F));
        o += char(0x80 | (c & 0x3F));
    }
}

// The first byte tells the length of a sequence. The bytes after it are not checked, so the input
// must be well-formed; a sequence cut off by the end of the string is taken byte by byte.
std::vector<char32_t> decodeUtf8(const std::string& s)
{
    std::vector<char32_t> v;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (i + std::size_t(n) > s.size())
            n = 1;
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + std::size_t(k)]) & 0x3F);
        v.push_back(cp);
        i += std::size_t(n);
    }
    return v;
}

// Full-width forms of U+FF61 .. U+FF9F.
constexpr char16_t kKana[] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};
// The range has 63 characters, and Han2ZenStr indexes the table by c - 0xFF61 on the strength of
// this check.
static_assert(sizeof kKana / sizeof kKana[0] == 0xFF9F - 0xFF61 + 1);

} // namespace

namespace nubrix {

extern "C" {

long StrToLong(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool neg = false;
    if (*p == '-' || *p == '+')
        neg = *p++ == '-';
    long long v = 0;
    // Stopping once v reaches INT_MAX keeps the next multiplication within long long, however many
    // digits follow.
    while (digit(*p) && v < INT_MAX)
        v = v * 10 + (*p++ - '0');
    // The limit is applied before the sign, so the lowest result is -INT_MAX: "-2147483648" gives
    // -2147483647. Text without digits gives 0.
    v = std::min<long long>(v, INT_MAX);
    return long(neg ? -v : v);
}

// Gives the index of the range that holds the number, 15 for text with a '/', and 16 for no number
// or no matching range.
int FreqPCheck(const char* text)
{
    if (!text)
        return 16;
    const std::size_t n = strnlen(text, 256);
    const std::string s(text, n);
    if (s.find('/') != std::string::npos)
        return 15;
    std::size_t i = s.find_first_not_of(' ');
    if (i == std::string::npos || !(digit(s[i]) || (s[i] == '.' && i + 1 < n && digit(s[i + 1]))))
        return 16;
    // scale is 0 before the decimal point, 1 at it and a tenth smaller with each digit after it:
    // "7.05" adds 0 * 0.1 and 5 * 0.01 to 7. A second point ends the number.
    double v = 0, scale = 0;
    for (; i < n && (digit(s[i]) || s[i] == '.'); ++i) {
        if (s[i] == '.') {
            if (scale != 0)
                break;
            scale = 1;
        } else if (scale == 0) {
            v = v * 10 + (s[i] - '0');
        } else {
            scale /= 10;
            v += (s[i] - '0') * scale;
        }
    }
    // The letter must follow the number directly: "1.2G" becomes 1200 and gives 12, while "1.2 G"
    // stays 1.2 and gives 16.
    if (i < n && (s[i] == 'G' || s[i] == 'g'))
        v *= 1000;
    struct Band {
        double lo, hi;
        int index;
    };
    // 15 and 16 are results of their own, so the indices jump from 14 to 17.
    static const Band bands[] = {
        {1.8, 2.0, 0},      {3.5, 4.0, 1},     {7.0, 7.3, 2},       {10.0, 10.15, 3},  {14.0, 14.35, 4},
        {18.0, 18.168, 5},  {21.0, 21.45, 6},  {24.0, 24.99, 7},    {28.0, 29.7, 8},   {50.0, 54.0, 9},
        {144.0, 148.0, 10}, {430.0, 440.0, 11}, {1200.0, 1300.0, 12}, {2400.0, 2450.0, 13}, {5600.0, 5850.0, 14},
        {10000.0, 10500.0, 17},
    };
    for (const auto& b : bands)
        if (v >= b.lo - 1e-9 && v <= b.hi + 1e-9)
            return b.index;
    return 16;
}

// Judges by shape alone, not by whether the code exists. At most six characters are read, and 0
// means empty, starting with a blank, or of no known shape.
int ChosonCheck(const char* code)
{
    if (!code)
        return 0;
    const std::string s = trimmed(code, 6);
    if (s.empty() || s[0] == ' ')
        return 0;
    // Digits are settled here for good: "123" gives 0 and never reaches the general case that
    // would give 3.
    const bool allDigits = std::all_of(s.begin(), s.end(), digit);
    if (allDigits) {
        switch (s.size()) {
        case 2: return 1;
        case 4: return 4;
        case 5: return 5;
        case 6: return 6;
        default: return 0;
        }
    }
    // This must come before the general test, which would also accept it: "12345A" gives 7, but
    // "12345a" gives 3.
    if (s.size() == 6 && std::all_of(s.begin(), s.begin() + 5, digit) && std::isupper(static_cast<unsigned char>(s[5])))
        return 7;
    const bool plain = std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '-';
    });
    return plain ? 3 : 0;
}

// Gives -1 without a '/', the digit of the first one-digit part after a '/', or 10 if there is
// none: "X/P/3" gives 3, "X/P" and "X/12" give 10. Text after the first blank is ignored.
int isPortable(const char* call)
{
    if (!call)
        return -1;
    std::string s(call, strnlen(call, 64));
    s = s.substr(0, s.find(' '));
    const auto first = s.find('/');
    if (first == std::string::npos)
        return -1;
    // A single digit after a '/' is the area of the portable designator.
    for (std::size_t start = first + 1;;) {
        const std::size_t end = s.find('/', start);
        const std::string part = s.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part.size() == 1 && digit(part[0]))
            return part[0] - '0';
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return 10;
}

int DateComp(const char* a, const char* b)
{
    auto value = [](const char* d) -> long {
        // A missing, short or non-numeric date counts as 0 and so comes before every usable one;
        // two such dates are equal.
        if (!d || strnlen(d, 8) < 8 || !digit(d[0]) || !digit(d[1]))
            return 0;
        auto two = [&](int at) { return digit(d[at]) && digit(d[at + 1]) ? (d[at] - '0') * 10 + (d[at + 1] - '0') : 0; };
        const int yy = two(0);
        // Two-digit years above 51 belong to the 1900s: 52 is 1952, 51 is 2051. The characters at
        // positions 2 and 5 are skipped, so the separator does not matter.
        return long(yy > 51 ? 1900 + yy : 2000 + yy) * 10000 + two(3) * 100 + two(6);
    };
    const long x = value(a), y = value(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

const char* Han2ZenStr(const char* text)
{
    // The returned pointer stays good until the same thread calls again; callers that need the
    // text longer must copy it.
    thread_local std::string out;
    if (!text) {
        out.clear();
        return out.c_str();
    }
    const auto cps = decodeUtf8(cp932::toUtf8(text));
    std::string u;
    for (std::size_t i = 0; i < cps.size(); ++i) {
        char32_t c = cps[i];
        if (c == 0x20)
            c = 0x3000;
        else if (c >= 0x21 && c <= 0x7E)
            c = c - 0x21 + 0xFF01;
        else if (c >= 0xFF61 && c <= 0xFF9F) {
            const char32_t base = c;
            c = kKana[c - 0xFF61];
            // A half-width voicing mark is a character of its own, so the next one is looked at
            // and, if it combines, skipped. 0xFF76 with 0xFF9E gives 0x30AB + 1; 0xFF8A with
            // 0xFF9F gives 0x30CF + 2. A mark that does not combine is converted by itself.
            const char32_t next = i + 1 < cps.size() ? cps[i + 1] : 0;
            const bool kaToTo = base >= 0xFF76 && base <= 0xFF84;
            const bool haToHo = base >= 0xFF8A && base <= 0xFF8E;
            if (next == 0xFF9E && (kaToTo || haToHo)) {
                c += 1;
                ++i;
            } else if (next == 0xFF9E && base == 0xFF73) {
                // The voiced form of this one does not follow its plain form in Unicode, so it is
                // set directly.
                c = 0x30F4;
                ++i;
            } else if (next == 0xFF9F && haToHo) {
                c += 2;
                ++i;
            }
        }
        putUtf8(u, c);
    }
    out = cp932::fromUtf8(u);
    return out.c_str();
}

int _Qsorter(void* items, int count, std::uint32_t sortKey)
{
    // sortKey packs the item size in the low 12 bits, the key length in the next 8, an integer key
    // in bit 30 and descending order in bit 31. 0x80008020 means items of 32 bytes, a key of 8,
    // descending. The key starts at the front of the item.
    const std::size_t size = sortKey & 0xFFF;
    std::size_t keyLen = (sortKey >> 12) & 0xFF;
    const bool intKey = sortKey & 0x40000000u;
    const bool desc = sortKey & 0x80000000u;
    if (!items || count < 0 || size == 0 || (intKey && size < 4))
        return nubrix::kErrArgument;
    // A length of 0 or beyond the item means that the whole item is compared.
    if (keyLen == 0 || keyLen > size)
        keyLen = size;
    auto* base = static_cast<std::uint8_t*>(items);
    std::vector<std::uint32_t> order(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = std::uint32_t(i);
    auto cmp = [&](std::uint32_t a, std::uint32_t b) {
        const std::uint8_t* pa = base + a * size;
        const std::uint8_t* pb = base + b * size;
        int c;
        if (intKey) {
            std::int32_t x, y;
            // Copied out because an item need not be aligned for an integer.
            std::memcpy(&x, pa, 4);
            std::memcpy(&y, pb, 4);
            c = x < y ? -1 : x > y ? 1 : 0;
        } else {
            c = std::memcmp(pa, pb, keyLen);
        }
        return desc ? c > 0 : c < 0;
    };
    // Items with equal keys keep their order, in descending sorts too, because the comparison is
    // strict both ways.
    std::stable_sort(order.begin(), order.end(), cmp);
    // Items are gathered in a second array first; moving them within the first would overwrite
    // some not yet copied.
    std::vector<std::uint8_t> tmp(size * order.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        std::memcpy(&tmp[i * size], base + order[i] * size, size);
    if (!tmp.empty())
        std::memcpy(base, tmp.data(), tmp.size());
    return 0;
}

int DateTimeSort(const char* path, int a, int b)
{
    using namespace nubrix::engine;
    std::lock_guard<EngineLock> g(engineMutex());
    if (!path)
        return 2;
    // Opened as every table is: a journal left by a stop is redone first and
    // the tail put right, and shared users' records are sorted with ours.
    // The caller closes the log first: records must not move under it.
    if (openedTable(path))
        return 3;
    int err = 0;
    auto t = openShared(path, err);
    if (!t)
        return err == kErrLocked ? 3 : 2;
    const int rc = t->sortByStamp(a, b, stampMinutes);
    // Results 0 and 1 of the sort pass through; a lock held elsewhere gives 3, as a table already
    // open does, and other errors give 2.
    return rc == 0 ? 0 : rc == 1 ? 1 : rc == kErrLocked ? 3 : 2;
}

} // extern "C"

} // namespace nubrix
