#include "core/Helpers.h"

#include "engine/LogRecords.h"
#include "engine/Nubrix50.h"
#include "platform/MessageBox.h"
#include "platform/text/Cp932.h"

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

using helpertext::isDigit;
using helpertext::J;
using helpertext::uptoNul;
using helpertext::vformat;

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
