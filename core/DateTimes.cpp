/*
 * Converts between calendar fields, the date and time texts of a record and points on the UTC time
 * line, and writes the current time in several layouts. Zone changes go through toMinutes and
 * fromSeconds, so chrono does the carrying over days, months and years. ConvertQsoTimeZone chains
 * the steps for a record: choose the direction from its zone letter, parse, shift by nine hours,
 * write back. The record is written after all checks have passed, so a refused one keeps its old
 * content.
 */
#include "core/DateTimes.h"

#include "core/Helpers.h"
#include "core/TextHelpers.h"
#include "engine/LogRecords.h"
#include "platform/text/Cp932.h"

#include <algorithm>
#include <ctime>

namespace nubrix {

namespace {

using helpertext::isDigit;
using helpertext::J;
using helpertext::uptoNul;
using helpertext::vformat;

using namespace std::chrono;

// The fields are read as if they were UTC; the caller applies the zone shift. ymd.ok() turns down
// dates such as 31 April. Seconds are not looked at, so ConvertLocalUtc carries them separately.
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
    // When the system cannot convert the instant, the time is given in UTC rather than left empty.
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
    // Taken before t is overwritten, as toMinutes dropped the seconds. 2024/01/01 08:30:15 JST
    // becomes 2023/12/31 23:30:15 UTC.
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
    // The hour is padded with a blank, not a zero: " 9:05:07".
    case 100: return vformat("%2d:%.2d:%.2d", t.hour, t.minute, t.second);
    case 1:
    case 101:
    case 103: {
        const char zone = kind == 1 ? 'J' : kind == 101 ? 'U' : 'Z';
        // Kind 1 gives "24/03/09", a tab and "09:05J"; the date and time parts have the layout
        // ParseQsoDateTime accepts.
        return vformat("%.2d/%.2d/%.2d\t%.2d:%.2d%c", yy, t.month, t.day, t.hour, t.minute, zone);
    }
    case 3: return vformat("%.2d:%.2d", t.hour, t.minute);
    case 2: return vformat("%.2d/%.2d/%.2d", yy, t.month, t.day);
    case 5: return vformat("%d/%.2d/%.2d", t.year, t.month, t.day);
    case 7: return vformat("%.2d%.2d%.2d_%.2d%.2d", yy, t.month, t.day, t.hour, t.minute);
    case 109: return vformat("%d%.2d_", t.year, t.month);
    case 110: return vformat("%d-%.2d-", t.year, t.month);
    // Any kind not listed gets the long date with the weekday, such as 2024年 3月 9日(土); dayOfWeek
    // counts from Sunday, as names does.
    default: {
        static const char* const names[7] = {"日", "月", "火", "水", "木", "金", "土"};
        return vformat("%d", t.year) + J("年") + vformat("%2d", t.month) + J("月") + vformat("%2d", t.day) + J("日") +
            "(" + J(names[t.dayOfWeek]) + ")";
    }
    }
}

std::optional<SystemTime> ParseQsoDateTime(std::string_view date, std::string_view time)
{
    // Two digits at a fixed place, or -1 when the text is too short or holds something else.
    // Blank-padded numbers are refused.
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
    // 52 becomes 1952 and 51 becomes 2051.
    t.year = yy > 51 ? 1900 + yy : 2000 + yy;
    if (!toMinutes(t))
        return std::nullopt;
    return t;
}

bool ConvertQsoTimeZone(QsoRecord& record, int mode)
{
    // The zone letter follows "hh:mm" directly, so it sits at index 5.
    const char letter = record.Time[5];
    bool toUtc;
    switch (mode) {
    case 0: toUtc = letter == 'J'; break;
    case 1: toUtc = letter == 'J' && (record.Flags & kFlagDx); break;
    case 2:
        // Any letter but 'J', a blank included, counts as UTC here.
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
    // UTC is marked Z or U according to the helper options, which ApplyHelperOptions fills from
    // the settings.
    const char newLetter = !toUtc ? 'J' : helperOptions().zuluLetter ? 'Z' : 'U';
    const std::string date = vformat("%.2d/%.2d/%.2d", t->year % 100, t->month, t->day);
    const std::string time = vformat("%.2d:%.2d%c", t->hour, t->minute, newLetter);
    cp932::copyTo(record.Date, sizeof record.Date, date);
    cp932::copyTo(record.Time, sizeof record.Time, time);
    return true;
}

bool CompareDateStamp(const unsigned char* stamp, long number)
{
    // Stamp bytes 20, 24, 3, 15 give 202403, or 20240315 when number has eight digits. With yyyymm
    // the day is left out, so a stamp from any day of that month passes.
    long value = stamp[0] * 10000L + stamp[1] * 100L + stamp[2];
    if (number >= 10000000L && number <= 99999999L)
        value = value * 100 + stamp[3];
    return number >= value;
}

} // namespace nubrix
