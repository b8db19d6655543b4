#pragma once
// Dates and times: JST and UTC, a record's date and time texts and its
// stamp bytes, and the current time as text. ConvertQsoTimeZone reads
// helperOptions() (HelperOptions.h).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace nubrix {

struct QsoRecord;

// A calendar date and time without a zone.
struct SystemTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    int dayOfWeek = 0; // 0 = Sunday; filled by the conversions
    bool operator==(const SystemTime& o) const
    {
        return year == o.year && month == o.month && day == o.day && hour == o.hour && minute == o.minute &&
            second == o.second;
    }
};

// Japan Standard Time: UTC+9 all year. 'J' times mean this, whatever the
// computer's own zone is.
inline constexpr int kJstOffsetMinutes = 9 * 60;

// Converts JST to UTC (toUtc) or UTC to JST. False for an invalid date.
bool ConvertLocalUtc(SystemTime& t, bool toUtc);

// The date and time of a record's six stamp bytes (century, year, month,
// day, hour, minute with bit 7 set for UTC), as stored; StampIsUtc tells
// which zone.
inline SystemTime StampTime(const unsigned char* stamp)
{
    SystemTime t;
    t.year = stamp[0] * 100 + stamp[1];
    t.month = stamp[2];
    t.day = stamp[3];
    t.hour = stamp[4];
    t.minute = stamp[5] & 0x7F;
    return t;
}
inline bool StampIsUtc(const unsigned char* stamp) { return (stamp[5] & 0x80) != 0; }

// The current time as text: kind 1 (letter J) in JST, the other kinds
// below 100 in the computer's local time, kinds from 100 in UTC.
// now, when given, replaces the clock.
std::string NowText(int kind, std::optional<std::chrono::system_clock::time_point> now = std::nullopt);

// Converts the record's date and time between JST and UTC: mode 0 turns a
// 'J' record into UTC, mode 1 the same for DX records only, mode 2 a record
// that is not 'J' into JST. True when the record changed; a date or time
// that does not parse leaves it as it is.
bool ConvertQsoTimeZone(QsoRecord& record, int mode);

// Parses "yy/mm/dd" (years above 51 are 19yy) and "hh:mm".
std::optional<SystemTime> ParseQsoDateTime(std::string_view date, std::string_view time);

// stamp: century, year, month, day bytes. True when number (yyyymm, or
// yyyymmdd with 8 digits) is at least the stamp.
bool CompareDateStamp(const unsigned char* stamp, long number);

} // namespace nubrix
