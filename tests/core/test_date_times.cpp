/*
 * Checks the conversion of log records between Japan time and UTC, the date and clock texts made
 * from an instant, and the comparison of a date stamp with a number. Records are built in memory
 * with fixed-size CP932 fields, converted in place and read back. Two settings are shared by the
 * whole process: the zulu letter option and the TZ variable. The conversion table sets the option
 * for each row and ends with it off, while ZoneGuard changes TZ for one scope and puts it back.
 */
#include "core/DateTimes.h"

#include "core/Helpers.h"
#include "engine/LogRecords.h"
#include "platform/text/Cp932.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

using namespace nubrix;

namespace {

// NowText gives CP932 bytes while the expected texts here are UTF-8, so kinds with Japanese
// characters need this step.
std::string u8(const std::string& cp932) { return cp932::toUtf8(cp932); }

QsoRecord makeRecord(const char* date, const char* time, std::uint16_t flags = 0)
{
    // The braces zero the whole record, so fields not set here hold no stray bytes.
    QsoRecord r{};
    cp932::copyTo(r.Date, sizeof r.Date, date);
    cp932::copyTo(r.Time, sizeof r.Time, time);
    r.Flags = flags;
    return r;
}

// Runs the body with the process time zone set to zone.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone)
    {
        // The old value is copied before setenv runs, because the pointer from getenv may not
        // outlive that call.
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard()
    {
        // An empty old_ stands for no earlier zone. The variable is then removed, since an empty
        // TZ can mean UTC to the C library and not the computer's own zone.
        if (old_.empty())
            unsetenv("TZ");
        else
            setenv("TZ", old_.c_str(), 1);
        tzset();
    }

private:
    std::string old_;
};

} // namespace

// ---------------------------------------------------------------- time zones and dates

TEST(QsoTimeZone, ConvertsByModeAndLetter)
{
    struct Case {
        const char* date;
        const char* time;
        std::uint16_t flags;
        int mode;
        bool z;
        bool changed;
        const char* wantDate;
        const char* wantTime;
    };
    // Mode 0 converts to UTC, mode 2 to Japan time, and mode 1 to UTC only for records with
    // kFlagDx. 08:30J less nine hours is 23:30 of the day before, so the date can change along
    // with the time. A record already in the wanted zone, or one that cannot be read, stays as it
    // is and the function returns false.
    const Case cases[] = {
        {"24/01/01", "08:30J", 0, 0, false, true, "23/12/31", "23:30U"},
        {"24/01/01", "08:30J", 0, 0, true, true, "23/12/31", "23:30Z"},
        {"00/01/01", "05:00J", 0, 0, false, true, "99/12/31", "20:00U"}, // back over the century
        {"51/03/01", "02:00J", 0, 0, false, true, "51/02/28", "17:00U"}, // 51 is 2051: no Feb 29
        {"52/03/01", "02:00J", 0, 0, false, true, "52/02/29", "17:00U"}, // 52 is 1952, a leap year
        {"24/02/29", "20:00U", 0, 2, false, true, "24/03/01", "05:00J"},
        {"24/12/31", "15:00Z", 0, 2, false, true, "25/01/01", "00:00J"},
        {"24/06/01", "12:00J", 0, 1, false, false, "24/06/01", "12:00J"}, // mode 1: DX only
        {"24/06/01", "12:00J", kFlagDx, 1, false, true, "24/06/01", "03:00U"},
        {"24/06/01", "12:00U", 0, 0, false, false, "24/06/01", "12:00U"},
        {"24/06/01", "12:00J", 0, 2, false, false, "24/06/01", "12:00J"},
        {"24/13/01", "12:00J", 0, 0, false, false, "24/13/01", "12:00J"}, // unreadable: left alone
        {"24/06/01", "25:00J", 0, 0, false, false, "24/06/01", "25:00J"},
        {"", "", 0, 2, false, false, "", ""},
    };
    for (const auto& c : cases) {
        helperOptions().zuluLetter = c.z;
        QsoRecord r = makeRecord(c.date, c.time, c.flags);
        EXPECT_EQ(ConvertQsoTimeZone(r, c.mode), c.changed) << c.date << " " << c.time << " mode " << c.mode;
        EXPECT_STREQ(r.Date, c.wantDate) << c.date << " " << c.time << " mode " << c.mode;
        EXPECT_STREQ(r.Time, c.wantTime) << c.date << " " << c.time << " mode " << c.mode;
    }
    // The option outlives this test; left on, it would turn U into Z in later ones.
    helperOptions().zuluLetter = false;
}

TEST(QsoTimeZone, JstIsNineHoursWhateverTheComputerZone)
{
    // A zone with summer time would shift a July record by 4 or 5 hours
    // if the computer's zone were used.
    for (const char* zone : {"America/New_York", "Europe/London", "UTC", "Asia/Tokyo"}) {
        // Made anew in each round, so the earlier zone is back before the next one is set.
        ZoneGuard guard(zone);
        QsoRecord r = makeRecord("24/07/15", "21:10J");
        ASSERT_TRUE(ConvertQsoTimeZone(r, 0)) << zone;
        EXPECT_STREQ(r.Date, "24/07/15") << zone;
        EXPECT_STREQ(r.Time, "12:10U") << zone;
        // In 2024 New York changes to summer time on this very day, so use of the computer's zone
        // would show. 01:30 less nine hours is 16:30 on the 9th.
        SystemTime t{2024, 3, 10, 1, 30, 0};
        ASSERT_TRUE(ConvertLocalUtc(t, true));
        EXPECT_EQ(t, (SystemTime{2024, 3, 9, 16, 30, 0})) << zone;
        EXPECT_EQ(t.dayOfWeek, 6) << zone; // Saturday
    }
}

TEST(NowText, KindsFromAnInjectedInstant)
{
    // 2024-03-09 23:45:06 UTC: Sunday 08:45 in Japan, Saturday 18:45 on the
    // US east coast, Sunday 05:15 in India. Only the J kind is Japan's time.
    const auto at = std::chrono::sys_days{std::chrono::year{2024} / 3 / 9} + std::chrono::hours{23} +
        std::chrono::minutes{45} + std::chrono::seconds{6};
    // Offsets in these zone texts count westward: EST5 is five hours behind UTC and -5:30 is ahead
    // of it. Summer time starts on the second Sunday of March, the 10th in 2024, so the 9th still
    // has the winter offset. The rules stand in the text itself, so no zone database is needed.
    const char* const zones[] = {"EST5EDT,M3.2.0,M11.1.0", "<+0530>-5:30"};
    struct Case {
        int kind;
        const char* want[2];
    };
    // Kinds from 100 on give UTC and so have equal texts in both columns. Kind 0 pads the hour
    // with a blank, " 5:15:06", but kind 3 with a zero, "05:15".
    const Case cases[] = {
        {0, {"18:45:06", " 5:15:06"}},
        {3, {"18:45", "05:15"}},
        {2, {"24/03/09", "24/03/10"}},
        {5, {"2024/03/09", "2024/03/10"}},
        {7, {"240309_1845", "240310_0515"}},
        {10, {"2024年 3月 9日(土)", "2024年 3月10日(日)"}},
        {1, {"24/03/10\t08:45J", "24/03/10\t08:45J"}},
        {100, {"23:45:06", "23:45:06"}},
        {101, {"24/03/09\t23:45U", "24/03/09\t23:45U"}},
        {103, {"24/03/09\t23:45Z", "24/03/09\t23:45Z"}},
        {109, {"202403_", "202403_"}},
        {110, {"2024-03-", "2024-03-"}},
        {102, {"2024年 3月 9日(土)", "2024年 3月 9日(土)"}},
    };
    for (int z = 0; z < 2; ++z) {
        ZoneGuard guard(zones[z]);
        for (const auto& c : cases)
            EXPECT_EQ(u8(NowText(c.kind, at)), c.want[z]) << "kind " << c.kind << " in " << zones[z];
    }
    EXPECT_EQ(NowText(3).size(), 5u); // the clock, without date or zone letter
}

TEST(CompareDateStamp, MonthOrDayPrecision)
{
    // The bytes are century, year, month and day: 2024-03-15. A six-digit number is compared by
    // month and an eight-digit one by day, and the result is true when the number is not earlier
    // than the stamp: 202403 and 20240315 pass, 20240314 does not.
    const unsigned char stamp[4] = {20, 24, 3, 15};
    struct Case {
        long number;
        bool want;
    };
    const Case cases[] = {{202403, true},    {202402, false},  {202404, true},   {20240315, true},
                          {20240314, false}, {20240316, true}, {19991231, false}};
    for (const auto& c : cases)
        EXPECT_EQ(CompareDateStamp(stamp, c.number), c.want) << c.number;
}
