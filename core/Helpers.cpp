#include "core/Helpers.h"

#include "engine/LogRecords.h"
#include "engine/Nubrix50.h"
#include "platform/MessageBox.h"
#include "platform/text/Cp932.h"
#include "platform/text/Wildcard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <numbers>
#include <tuple>

namespace nubrix {

namespace {

using cp932::isLeadByte;

unsigned char U(char c) { return static_cast<unsigned char>(c); }

// A literal of this file (UTF-8) as stored CP932 bytes.
std::string J(const char* utf8) { return cp932::fromUtf8(utf8); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiAlnum(char c) { return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Text up to its first NUL: fixed buffers arrive with their terminator.
std::string_view uptoNul(std::string_view s)
{
    const auto p = s.find('\0');
    return p == std::string_view::npos ? s : s.substr(0, p);
}

// Position of needle in hay starting on a character boundary, or npos.
std::size_t findOnBoundary(std::string_view hay, std::string_view needle, std::size_t from = 0)
{
    if (needle.empty())
        return from <= hay.size() ? from : std::string_view::npos;
    for (std::size_t i = 0; i < hay.size(); i += (isLeadByte(U(hay[i])) && i + 1 < hay.size()) ? 2 : 1) {
        if (i < from)
            continue;
        if (hay.compare(i, needle.size(), needle) == 0)
            return i;
    }
    return std::string_view::npos;
}

std::string vformat(const char* fmt, auto... args)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, fmt, args...);
    return buf;
}

} // namespace

HelperOptions& helperOptions()
{
    static HelperOptions options;
    return options;
}

// ---------------------------------------------------------------- dates and times

namespace {

using namespace std::chrono;

std::optional<sys_time<minutes>> toMinutes(const SystemTime& t)
{
    const year_month_day ymd{year{t.year}, month{static_cast<unsigned>(t.month)}, day{static_cast<unsigned>(t.day)}};
    if (t.month < 1 || t.month > 12 || t.day < 1 || !ymd.ok())
        return std::nullopt;
    if (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59)
        return std::nullopt;
    return sys_days{ymd} + hours{t.hour} + minutes{t.minute};
}

SystemTime fromSeconds(sys_seconds s)
{
    const auto d = floor<days>(s);
    const year_month_day ymd{d};
    const hh_mm_ss hms{s - d};
    SystemTime t;
    t.year = static_cast<int>(ymd.year());
    t.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    t.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    t.hour = static_cast<int>(hms.hours().count());
    t.minute = static_cast<int>(hms.minutes().count());
    t.second = static_cast<int>(hms.seconds().count());
    t.dayOfWeek = static_cast<int>(weekday{d}.c_encoding());
    return t;
}

SystemTime localTime(sys_seconds s)
{
    const std::time_t tt = system_clock::to_time_t(s);
    std::tm tm{};
    if (!::localtime_r(&tt, &tm))
        return fromSeconds(s);
    SystemTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = std::min(tm.tm_sec, 59); // a leap second shows as :59
    t.dayOfWeek = tm.tm_wday;
    return t;
}

} // namespace

bool ConvertLocalUtc(SystemTime& t, bool toUtc)
{
    const auto m = toMinutes(t);
    if (!m)
        return false;
    const int second = std::clamp(t.second, 0, 59);
    const auto shifted = *m + minutes{toUtc ? -kJstOffsetMinutes : kJstOffsetMinutes};
    t = fromSeconds(sys_seconds{shifted} + seconds{second});
    return true;
}

std::string NowText(int kind, std::optional<system_clock::time_point> now)
{
    const auto instant = floor<seconds>(now.value_or(system_clock::now()));
    // Kind 1 carries the letter J and so is JST wherever the computer is;
    // the other kinds below 100 are the clock on the wall.
    const SystemTime t = kind >= 100 ? fromSeconds(instant)
        : kind == 1                  ? fromSeconds(instant + minutes{kJstOffsetMinutes})
                                     : localTime(instant);
    const int yy = t.year % 100;
    switch (kind) {
    case 0:
    case 100: return vformat("%2d:%.2d:%.2d", t.hour, t.minute, t.second);
    case 1:
    case 101:
    case 103: {
        const char zone = kind == 1 ? 'J' : kind == 101 ? 'U' : 'Z';
        return vformat("%.2d/%.2d/%.2d\t%.2d:%.2d%c", yy, t.month, t.day, t.hour, t.minute, zone);
    }
    case 3: return vformat("%.2d:%.2d", t.hour, t.minute);
    case 2: return vformat("%.2d/%.2d/%.2d", yy, t.month, t.day);
    case 5: return vformat("%d/%.2d/%.2d", t.year, t.month, t.day);
    case 7: return vformat("%.2d%.2d%.2d_%.2d%.2d", yy, t.month, t.day, t.hour, t.minute);
    case 109: return vformat("%d%.2d_", t.year, t.month);
    case 110: return vformat("%d-%.2d-", t.year, t.month);
    default: {
        static const char* const names[7] = {"日", "月", "火", "水", "木", "金", "土"};
        return vformat("%d", t.year) + J("年") + vformat("%2d", t.month) + J("月") + vformat("%2d", t.day) + J("日") +
            "(" + J(names[t.dayOfWeek]) + ")";
    }
    }
}

std::optional<SystemTime> ParseQsoDateTime(std::string_view date, std::string_view time)
{
    auto two = [](std::string_view s, std::size_t at) -> int {
        if (s.size() < at + 2 || !isDigit(s[at]) || !isDigit(s[at + 1]))
            return -1;
        return (s[at] - '0') * 10 + (s[at + 1] - '0');
    };
    date = uptoNul(date);
    time = uptoNul(time);
    if (date.size() < 8 || date[2] != '/' || date[5] != '/' || time.size() < 5 || time[2] != ':')
        return std::nullopt;
    SystemTime t;
    const int yy = two(date, 0);
    t.month = two(date, 3);
    t.day = two(date, 6);
    t.hour = two(time, 0);
    t.minute = two(time, 3);
    if (yy < 0 || t.month < 0 || t.day < 0 || t.hour < 0 || t.minute < 0)
        return std::nullopt;
    t.year = yy > 51 ? 1900 + yy : 2000 + yy;
    if (!toMinutes(t))
        return std::nullopt;
    return t;
}

bool ConvertQsoTimeZone(QsoRecord& record, int mode)
{
    const char letter = record.Time[5];
    bool toUtc;
    switch (mode) {
    case 0: toUtc = letter == 'J'; break;
    case 1: toUtc = letter == 'J' && (record.Flags & kFlagDx); break;
    case 2:
        toUtc = false;
        if (letter == 'J')
            return false;
        break;
    default: return false;
    }
    if (mode != 2 && !toUtc)
        return false;
    auto t = ParseQsoDateTime(std::string_view(record.Date, sizeof record.Date),
                              std::string_view(record.Time, sizeof record.Time));
    if (!t || !ConvertLocalUtc(*t, toUtc))
        return false;
    const char newLetter = !toUtc ? 'J' : helperOptions().zuluLetter ? 'Z' : 'U';
    const std::string date = vformat("%.2d/%.2d/%.2d", t->year % 100, t->month, t->day);
    const std::string time = vformat("%.2d:%.2d%c", t->hour, t->minute, newLetter);
    cp932::copyTo(record.Date, sizeof record.Date, date);
    cp932::copyTo(record.Time, sizeof record.Time, time);
    return true;
}

bool CompareDateStamp(const unsigned char* stamp, long number)
{
    long value = stamp[0] * 10000L + stamp[1] * 100L + stamp[2];
    if (number >= 10000000L && number <= 99999999L)
        value = value * 100 + stamp[3];
    return number >= value;
}

// ---------------------------------------------------------------- bands and ADIF

std::string AdifBandName(int bandIndex)
{
    static const char* const names[] = {"160", "80", "40", "30",  "20",  "17",  "15", "12",
                                        "10",  "6",  "2",  "70c", "23c", "13c", "6c"};
    if (bandIndex >= 0 && bandIndex <= 14)
        return std::string(names[bandIndex]) + "m";
    if (bandIndex == 17)
        return "3cm";
    return {};
}

std::pair<std::string, std::string> FreqToBandNames(const char* freq)
{
    if (!freq)
        return {};
    const int band = FreqPCheck(freq);
    if (band != 15)
        return {AdifBandName(band), {}};
    // Satellite: "up/down". Each part is named on its own; a part that is
    // itself a satellite text names nothing, so this never recurses.
    const std::string text(freq);
    const auto slash = text.find('/');
    const std::string up = text.substr(0, slash);
    const std::string down = slash == std::string::npos ? std::string() : text.substr(slash + 1);
    auto nameOf = [](const std::string& part) {
        return part.empty() ? std::string() : AdifBandName(FreqPCheck(part.c_str()));
    };
    return {nameOf(up), nameOf(down)};
}

std::string AdifHeaderText(std::string_view version)
{
    std::string head =
        std::string("ADIF Export from ") + kProductTitle + " " + std::string(uptoNul(version)) + " (c)" + kMakerText;
    head.resize(cp932::trimRight(head).size());
    return head + "\r\n<PROGRAMID:" + std::to_string(std::strlen(kProductTitle)) + ">" + kProductTitle + "\r\n<EOH>";
}

// ---------------------------------------------------------------- position

double DmsToRadians(int degrees, int minutes, unsigned char secondsByte)
{
    const double deg = degrees + (minutes * 60.0 + (secondsByte & 0x7F)) / 3600.0;
    const double rad = deg * std::numbers::pi / 180.0;
    return (secondsByte & 0x80) ? -rad : rad;
}

double GreatCircleKm(double lon1, double lat1, double lon2, double lat2)
{
    double c = std::sin(lat1) * std::sin(lat2) + std::cos(lat1) * std::cos(lat2) * std::cos(lon2 - lon1);
    // Rounding can carry the cosine of nearly equal positions past 1.
    c = std::clamp(c, -1.0, 1.0);
    return RoundHalfAway((std::numbers::pi / 2 - std::asin(c)) * 63710.0) / 10.0;
}

int BearingDegrees(double lon1, double lat1, double lon2, double lat2)
{
    double b = std::atan2(std::sin(lon1 - lon2) * std::cos(lat1),
                          std::cos(lat2) * std::sin(lat1) - std::sin(lat2) * std::cos(lat1) * std::cos(lon1 - lon2));
    if (b < 0)
        b += 2 * std::numbers::pi;
    const int deg = static_cast<int>(b * 180.0 / std::numbers::pi);
    return deg >= 360 ? 0 : deg;
}

bool DistanceAndBearing(int& bearingStep, std::string& text, double lon1, double lat1, double lon2, double lat2)
{
    text.clear();
    bearingStep = 0;
    if (lon1 == lon2 && lat1 == lat2)
        return false;
    const double km = GreatCircleKm(lon1, lat1, lon2, lat2);
    const int deg = BearingDegrees(lon1, lat1, lon2, lat2);
    bearingStep = static_cast<int>(RoundHalfAway(deg / 10.0)) % 36;
    if (km >= 100.0)
        text = J("方位:") + vformat("%d", deg) + J("度") + vformat("%5ldkm", RoundHalfAway(km));
    else
        text = J("方位:") + vformat("%d", deg) + J("度") + vformat(" %.1fkm", km);
    return true;
}

std::string FormatLatLon(const unsigned char pos[6])
{
    if (pos[0] == 255)
        return {};
    return vformat("%c%.2d,%.2d,%.2d %c%.3d,%.2d,%.2d", (pos[2] & 0x80) ? 'S' : 'N', pos[0], pos[1], pos[2] & 0x7F,
                   (pos[5] & 0x80) ? 'W' : 'E', pos[3], pos[4], pos[5] & 0x7F);
}

Dms ToDms(double decimalDegrees)
{
    Dms d;
    d.negative = decimalDegrees < 0;
    // Whole seconds of the magnitude; the small lift keeps 0.13° at 7'48"
    // where binary fractions would give 7'47".
    const long total = static_cast<long>(std::floor(std::fabs(decimalDegrees) * 3600.0 + 1e-6));
    d.degrees = static_cast<int>(total / 3600);
    d.minutes = static_cast<int>(total % 3600 / 60);
    d.seconds = static_cast<int>(total % 60);
    return d;
}

std::string LocatorFromLatLon(double latitude, double longitude)
{
    auto parts = [](double v, double fieldSize, char out[3]) {
        const double a = v / fieldSize;
        const int field = std::clamp(static_cast<int>(std::floor(a)), 0, 17);
        const double sq = (a - field) * 10.0;
        const int square = std::clamp(static_cast<int>(std::floor(sq)), 0, 9);
        const int sub = std::clamp(static_cast<int>(std::floor((sq - square) * 24.0)), 0, 23);
        out[0] = static_cast<char>('A' + field);
        out[1] = static_cast<char>('0' + square);
        out[2] = static_cast<char>('A' + sub);
    };
    char lon[3], lat[3];
    parts(longitude + 180.00000000001, 20.0, lon);
    parts(latitude + 90.00000000001, 10.0, lat);
    return {lon[0], lat[0], lon[1], lat[1], lon[2], lat[2]};
}

std::optional<MapPosition> ParseMapPosition(std::string_view text)
{
    text = uptoNul(text);
    if (const auto at = text.find('@'); at != std::string_view::npos)
        text = text.substr(at + 1);
    std::vector<double> values;
    std::size_t i = 0;
    while (i < text.size() && values.size() < 2) {
        while (i < text.size() &&
               (text[i] == ',' || text[i] == '\r' || text[i] == '\n' || text[i] == ' ' || text[i] == '\t'))
            ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ',' && text[j] != '\r' && text[j] != '\n' && text[j] != ' ' &&
               text[j] != '\t')
            ++j;
        if (j == i)
            break;
        const std::string token(text.substr(i, j - i));
        char* end = nullptr;
        const double v = std::strtod(token.c_str(), &end);
        if (end != token.c_str() + token.size() || !std::isfinite(v))
            return std::nullopt;
        values.push_back(v);
        i = j;
    }
    if (values.size() < 2 || std::fabs(values[0]) > 90.0 || std::fabs(values[1]) > 180.0)
        return std::nullopt;
    MapPosition p;
    p.lat = ToDms(values[0]);
    p.lon = ToDms(values[1]);
    p.locator = LocatorFromLatLon(p.lat.value(), p.lon.value());
    return p;
}

// ---------------------------------------------------------------- text

bool HasWideChars(std::string_view text)
{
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
    for (std::size_t i = 0; i <= text.size(); i += (i < text.size() && isLeadByte(U(text[i]))) ? 2 : 1)
        if (matchAt(i))
            return true;
    return false;
}

bool WildcardNormalise(std::string& text) { return wildcard::Normalise(text); }

bool WildcardMatch(std::string_view text, std::string_view pattern) { return wildcard::Match(text, pattern); }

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

bool InCommaList(std::string_view item, std::string_view list)
{
    list = uptoNul(list);
    std::size_t start = 0;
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
    if (text.size() < 2)
        return true;
    return !InCommaList(text.substr(0, 2), area2List);
}

int PrefixInList(std::string_view code, std::string_view list)
{
    code = uptoNul(code);
    if (code.size() >= 3 && InCommaList(code.substr(0, 3), list))
        return 1;
    if (code.size() >= 2 && InCommaList(code.substr(0, 2), list))
        return 1;
    return 0;
}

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
    if (i == text.size())
        return kNoNumber;
    if (text[i] == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        long long v = 0;
        int n = 0;
        for (i += 2; i < text.size() && n < 8 && std::isxdigit(U(text[i])); ++i, ++n) {
            const char c = upper(text[i]);
            v = v * 16 + (isDigit(c) ? c - '0' : c - 'A' + 10);
        }
        return v;
    }
    const bool negative = i > 0 && text[i - 1] == '-';
    long long v = 0;
    for (; i < text.size() && isDigit(text[i]); ++i)
        v = std::min(v * 10 + (text[i] - '0'), 999999999999999999LL);
    return negative ? -v : v;
}

namespace {

std::string withSeparator(std::string_view dir)
{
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
    if (!dir.empty() && path.size() > dir.size() && path.substr(0, dir.size()) == dir)
        return std::string(path.substr(dir.size()));
    return std::string(path);
}

std::string PathFromExeDir(std::string_view path, std::string_view exeDir)
{
    path = uptoNul(path);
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
    value = std::clamp(value, -2e18, 2e18);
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
    default: return 0x00FFFF; // yellow
    }
}

bool IsUrlChar(std::string_view text, std::size_t pos)
{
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
    if (b < a)
        a = b;
    if (a != std::string_view::npos) {
        auto e = a;
        while (e < text.size() && U(text[e]) > ' ' && text[e] != ',' && U(text[e]) < 0x80)
            ++e;
        return std::string(text.substr(a, e - a));
    }
    const auto at = findOnBoundary(text, "@");
    if (at == std::string_view::npos)
        return {};
    auto s = at;
    while (s > 0 && IsUrlChar(text, s - 1) && text[s - 1] != '@')
        --s;
    auto e = at + 1;
    while (e < text.size() && IsUrlChar(text, e) && text[e] != '@')
        ++e;
    if (s == at || e == at + 1)
        return {};
    return "mailto:" + std::string(text.substr(s, std::min<std::size_t>(e - s, 54)));
}

std::string LeftStr(std::string_view text, std::size_t n) { return cp932::cut(uptoNul(text), n); }

std::string LeftStrP(const char* text, std::size_t n) { return text ? LeftStr(text, n) : std::string(); }

std::string PadCopy(std::string_view text, std::size_t n)
{
    std::string s(uptoNul(text));
    for (char& c : s)
        if (U(c) < 0x20 || c == 0x7F)
            c = ' ';
    return cp932::padRight(s, n);
}

void PadCopy(char* buffer, std::string_view text, std::size_t n)
{
    const std::string s = PadCopy(text, n);
    std::memcpy(buffer, s.data(), n);
    buffer[n] = '\0';
}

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

long NextNumber(const char*& cursor)
{
    if (!toNextNumber(cursor, [](unsigned char) { return false; }))
        return 0;
    return TextToInt(cursor);
}

long NextListInt(const char*& cursor)
{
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
    if (a == std::string_view::npos || a == b)
        return std::nullopt;
    return std::string(text.substr(a + 1, b - a - 1));
}

std::string FormatThousands(long long value)
{
    std::string digits = std::to_string(value < 0 ? -(value + 1) + 1ULL : static_cast<unsigned long long>(value));
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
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
        pos = hit + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::vector<std::string> SplitCommaText(std::string_view row)
{
    row = uptoNul(row);
    std::vector<std::string> fields;
    if (row.empty())
        return fields;
    std::size_t i = 0;
    for (;;) {
        std::string field;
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
        while (i < row.size() && row[i] != ',')
            field += row[i++];
        fields.push_back(std::move(field));
        if (i >= row.size())
            break;
        ++i; // the comma
    }
    return fields;
}

// ---------------------------------------------------------------- numbers and files

std::uint32_t RandomSeed = 0;

std::uint32_t NextRandom()
{
    RandomSeed = RandomSeed * 1103515245u + 12347u;
    return RandomSeed >> 16;
}

long long GetFileSizeByName(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isDir())
        return -1;
    return info.size();
}

bool CopyFileWithPump(const QString& source, const QString& target)
{
    const QFileInfo from(source), to(target);
    if (!from.isFile())
        return false;
    // Copying a file onto itself would truncate it before the first read.
    if (to.exists() && from.canonicalFilePath() == to.canonicalFilePath())
        return false;
    QFile in(source), out(target);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block;
    bool ok = true;
    for (;;) {
        block = in.read(65536);
        if (block.isEmpty()) {
            ok = in.atEnd();
            break;
        }
        if (out.write(block) != block.size()) {
            ok = false;
            break;
        }
        if (QCoreApplication::instance())
            QCoreApplication::processEvents();
    }
    ok = out.flush() && ok;
    out.close();
    if (!ok)
        out.remove();
    return ok;
}

long long DiskFreeBytes(const QString& path)
{
    // A folder that does not exist yet counts on the drive it would be made on.
    QFileInfo info(path.isEmpty() ? QDir::rootPath() : path);
    QString dir = info.absoluteFilePath();
    while (!QFileInfo::exists(dir)) {
        const QString up = QFileInfo(dir).absolutePath();
        if (up == dir)
            return 0;
        dir = up;
    }
    const QStorageInfo storage(dir);
    if (!storage.isValid() || !storage.isReady())
        return 0;
    return std::max<long long>(0, storage.bytesAvailable());
}

} // namespace nubrix
