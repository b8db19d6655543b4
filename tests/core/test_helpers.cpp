/*
 * Checks the general helpers: conversion between Japanese time and UTC, clock texts, band names,
 * the ADIF header, distances, locators and file copies. Most tests run a table of inputs through
 * one helper and compare exact text, with u8 turning CP932 results into UTF-8 first. Expected
 * positions come partly from a reference table on disk. Two pieces of process-wide state are
 * changed on the way, the time zone and the zuluLetter option, and both are put back so that the
 * order of the tests does not matter.
 */
#include "core/Helpers.h"

#include "engine/LogRecords.h"
#include "platform/text/Cp932.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <numbers>
#include <sstream>
#include <gtest/gtest.h>

using namespace nubrix;

namespace {

std::string u8(const std::string& cp932) { return cp932::toUtf8(cp932); }
double rad(double deg) { return deg * std::numbers::pi / 180.0; }

// The record is zeroed first, so the fields not named here are empty, and the copies are limited
// to the size of the fields.
QsoRecord makeRecord(const char* date, const char* time, std::uint16_t flags = 0)
{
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
        // The old value is copied into a string, because the pointer from getenv may no longer be
        // good after setenv.
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", zone, 1);
        // The C library keeps the zone it has read; tzset makes it look at TZ again.
        tzset();
    }
    ~ZoneGuard()
    {
        // An empty old_ stands for a variable that was not set, so it is removed again.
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
    // Mode 0 converts to UTC, mode 2 to Japanese time, and mode 1 to UTC for DX contacts only.
    // 08:30J less nine hours is 23:30 on the day before, which here also changes the year. A
    // record already in the wanted zone, or one that can't be read, reports no change and keeps
    // its text.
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
        // The option is shared by the whole process and picks the letter for UTC, Z or U. It is
        // reset after the loop for the tests that follow.
        helperOptions().zuluLetter = c.z;
        QsoRecord r = makeRecord(c.date, c.time, c.flags);
        EXPECT_EQ(ConvertQsoTimeZone(r, c.mode), c.changed) << c.date << " " << c.time << " mode " << c.mode;
        EXPECT_STREQ(r.Date, c.wantDate) << c.date << " " << c.time << " mode " << c.mode;
        EXPECT_STREQ(r.Time, c.wantTime) << c.date << " " << c.time << " mode " << c.mode;
    }
    helperOptions().zuluLetter = false;
}

TEST(QsoTimeZone, JstIsNineHoursWhateverTheComputerZone)
{
    // A zone with summer time would shift a July record by 4 or 5 hours
    // if the computer's zone were used.
    for (const char* zone : {"America/New_York", "Europe/London", "UTC", "Asia/Tokyo"}) {
        // The guard lives for one pass, so each zone is undone before the next is set.
        ZoneGuard guard(zone);
        QsoRecord r = makeRecord("24/07/15", "21:10J");
        ASSERT_TRUE(ConvertQsoTimeZone(r, 0)) << zone;
        EXPECT_STREQ(r.Date, "24/07/15") << zone;
        EXPECT_STREQ(r.Time, "12:10U") << zone;
        // 01:30 less nine hours is 16:30 on 9 March; true selects the direction from local time to
        // UTC.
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
    // Written as full POSIX rules, these need no zone database. The sign in POSIX is reversed, so
    // -5:30 lies east of Greenwich. Summer time in the first zone begins on the second Sunday of
    // March, the 10th in 2024, so this instant still has the five-hour offset.
    const char* const zones[] = {"EST5EDT,M3.2.0,M11.1.0", "<+0530>-5:30"};
    struct Case {
        int kind;
        const char* want[2];
    };
    // The two columns belong to the two zones. Kinds from 100 up use UTC and kind 1 Japanese time,
    // so their columns are equal. Kind 0 pads the hour with a blank, kind 3 with a zero.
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
    // The bytes are century, year, month and day, here 2024-03-15. A number passes when it is not
    // earlier than the stamp: six digits are compared by month, so 202403 passes, and eight digits
    // by day, so 20240314 does not.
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

// ---------------------------------------------------------------- bands and ADIF

TEST(BandNames, EveryIndexAndTheSatelliteSplit)
{
    struct Case {
        const char* freq;
        const char* first;
        const char* second;
    };
    // The part before the slash gives the first name and the part after it the second. An unknown
    // or missing frequency leaves its name empty and does not affect the other.
    const Case cases[] = {
        {"1.9", "160m", ""},   {"3.5", "80m", ""},        {"7", "40m", ""},          {"10", "30m", ""},
        {"14", "20m", ""},     {"18", "17m", ""},         {"21", "15m", ""},         {"24", "12m", ""},
        {"28", "10m", ""},     {"50", "6m", ""},          {"144", "2m", ""},         {"430", "70cm", ""},
        {"1200", "23cm", ""},  {"2400", "13cm", ""},      {"5600", "6cm", ""},       {"10G", "3cm", ""},
        {"7.026", "40m", ""},  {"435/145", "70cm", "2m"}, {"430/144", "70cm", "2m"}, {"144/430", "2m", "70cm"},
        {"1200/", "23cm", ""}, {"/430", "", "70cm"},      {"999/888", "", ""},       {"12345", "", ""},
    };
    for (const auto& c : cases) {
        const auto [a, b] = FreqToBandNames(c.freq);
        EXPECT_EQ(a, c.first) << c.freq;
        EXPECT_EQ(b, c.second) << c.freq;
    }
    // A null frequency gives two empty names.
    EXPECT_EQ(FreqToBandNames(nullptr), (std::pair<std::string, std::string>{}));
}

TEST(AdifHeader, TitleVersionAndProgramId)
{
    // The 16 in the tag is the length of the program id that follows it. ADIF readers rely on it,
    // so the two must change together.
    EXPECT_EQ(AdifHeaderText("5.00"),
              "ADIF Export from Vemox NUBRIX/Win 5.00 (c)NUBRIX developers\r\n<PROGRAMID:16>Vemox NUBRIX/Win\r\n<EOH>");
}

// ---------------------------------------------------------------- position

TEST(Position, AgreesWithHamlibReference)
{
    std::ifstream in(NUBRIX_TEST_DATA "/helpers/reference.txt");
    ASSERT_TRUE(in) << "reference table missing";
    // The counters make sure that the table really held enough rows of both kinds; an empty file
    // would otherwise pass.
    int qrb = 0, loc = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream s(line);
        std::string kind;
        s >> kind;
        if (kind == "qrb") {
            double hlon, hlat, dlon, dlat, km, az;
            s >> hlon >> hlat >> dlon >> dlat >> km >> az;
            // hamlib measures from its first position; ours from the second (home).
            const double ours = GreatCircleKm(rad(dlon), rad(dlat), rad(hlon), rad(hlat));
            EXPECT_NEAR(ours, km, km * 1e-4 + 0.2) << line; // hamlib's Earth is 0.004% larger
            // The table's azimuth is cut to whole degrees, so a difference of one degree from
            // rounding is accepted.
            const int bearing = BearingDegrees(rad(dlon), rad(dlat), rad(hlon), rad(hlat));
            EXPECT_LE(std::abs(bearing - static_cast<int>(az)), 1) << line;
            ++qrb;
        } else if (kind == "loc") {
            double lon, lat;
            std::string want;
            s >> lon >> lat >> want;
            // The table lists longitude first, while this function takes latitude first.
            EXPECT_EQ(LocatorFromLatLon(lat, lon), want) << line;
            ++loc;
        }
    }
    EXPECT_GE(qrb, 10);
    EXPECT_GE(loc, 10);
}

TEST(Position, DistanceTextAndBearingStep)
{
    struct Case {
        double lon1, lat1, lon2, lat2;
        const char* text;
        int step;
    };
    // The second position is home, and the bearing points from there to the first. Ten degrees of
    // latitude are about 1112 km, half a degree 55.6 km. The step is the bearing in tens of
    // degrees, rounded: 350 gives 35, and 357 gives 36, which is north again.
    const Case cases[] = {
        {10, -10, 10, 0, "方位:180度 1112km", 18}, // from 100 km: whole km, width 5
        {139, 35.5, 139, 35, "方位:0度 55.6km", 0}, // below 100 km: one decimal
        {139, 35.5, 139, 35.5 - 1e-12, "方位:0度 0.0km", 0},
        {-20, 0, 0, 0, "方位:270度 2224km", 27},
        {139.0, 35.05, 139.01, 35.0, "方位:350度 5.6km", 35},
        {138.995, 35.1, 139.0, 35.0, "方位:357度 11.1km", 0}, // step 36 wraps to 0
    };
    for (const auto& c : cases) {
        // -1 is no possible step, so a call that left it unset would be noticed.
        int step = -1;
        std::string text;
        EXPECT_TRUE(DistanceAndBearing(step, text, rad(c.lon1), rad(c.lat1), rad(c.lon2), rad(c.lat2)));
        EXPECT_EQ(u8(text), c.text) << c.lon1 << "," << c.lat1;
        EXPECT_EQ(step, c.step) << c.lon1 << "," << c.lat1;
    }
    int step = 5;
    std::string text = "x";
    // For identical positions there is no bearing: the call returns false and clears the old text.
    EXPECT_FALSE(DistanceAndBearing(step, text, 1.0, 0.5, 1.0, 0.5));
    EXPECT_TRUE(text.empty());
}

TEST(Position, NearlyEqualPositionsNeverGiveNaN)
{
    // Positions a rounding error apart push the cosine just past 1.
    // At these latitudes sin² + cos² comes out as 1.0000000000000002.
    for (double lat : {0.00314, 0.007065, 0.030615, 0.550039, 0.550201, 0.6}) {
        for (double d : {1e-15, 1e-12, 1e-9}) {
            const double km = GreatCircleKm(2.4 + d, lat, 2.4, lat);
            EXPECT_TRUE(std::isfinite(km)) << lat << " " << d;
            // Anything below 0.05 km prints as 0.0, so this limit fits the text checked below. The
            // angles here are already in radians.
            EXPECT_NEAR(km, 0.0, 0.05) << lat << " " << d;
            int step = 0;
            std::string text;
            DistanceAndBearing(step, text, 2.4 + d, lat, 2.4, lat);
            EXPECT_TRUE(text.ends_with(" 0.0km")) << u8(text);
        }
    }
}

TEST(Position, DmsAndLatLonText)
{
    EXPECT_NEAR(DmsToRadians(35, 30, 36), rad(35.51), 1e-12);
    // The top bit of the seconds byte is the sign of the whole position. The value itself is 35 +
    // 30/60 + 36/3600 = 35.51 degrees.
    EXPECT_NEAR(DmsToRadians(35, 30, 0x80 | 36), -rad(35.51), 1e-12);
    const unsigned char tokyo[6] = {35, 41, 22, 139, 41, 30};
    const unsigned char south[6] = {33, 52, 0x80 | 7, 58, 22, 0x80 | 54};
    // 255 in the first byte marks a position that is not set, and it gives an empty text.
    const unsigned char none[6] = {255, 0, 0, 0, 0, 0};
    EXPECT_EQ(FormatLatLon(tokyo), "N35,41,22 E139,41,30");
    EXPECT_EQ(FormatLatLon(south), "S33,52,07 W058,22,54");
    EXPECT_EQ(FormatLatLon(none), "");
}

TEST(Position, MapTextGivesTruncatedSignedPositionAndLocator)
{
    struct Case {
        const char* text;
        bool ok;
        // The defaults let a row for refused text stop after ok.
        bool latNeg = false;
        int latD = 0, latM = 0, latS = 0;
        bool lonNeg = false;
        int lonD = 0, lonM = 0, lonS = 0;
        const char* loc = "";
    };
    // Seconds are cut, not rounded: 33.8688 gives 33 degrees, 52 minutes and 7.68 seconds, stored
    // as 7. The sign is a flag of its own because -0.13 has 0 degrees, which can't show it. A
    // latitude of 95 or a single number is refused.
    const Case cases[] = {
        {"51.5\r\n-0.13", true, false, 51, 30, 0, true, 0, 7, 48, "IO91WM"}, // London: west, not JO01
        {"35.6895\n139.6917", true, false, 35, 41, 22, false, 139, 41, 30, "PM95UQ"},
        {"https://maps.example/@-33.8688,151.2093,15z", true, true, 33, 52, 7, false, 151, 12, 33, "QF56OD"},
        {"-34.6037, -58.3816", true, true, 34, 36, 13, true, 58, 22, 53, "GF05TJ"},
        {"-0.01\n-0.01", true, true, 0, 0, 36, true, 0, 0, 36, "II99XX"},
        {"hello", false},
        {"35.6", false},
        {"95\n10", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const auto p = ParseMapPosition(c.text);
        ASSERT_EQ(p.has_value(), c.ok) << c.text;
        // Refused rows have no position to compare.
        if (!p)
            continue;
        EXPECT_EQ(p->lat.negative, c.latNeg) << c.text;
        EXPECT_EQ(p->lat.degrees, c.latD) << c.text;
        EXPECT_EQ(p->lat.minutes, c.latM) << c.text;
        EXPECT_EQ(p->lat.seconds, c.latS) << c.text;
        EXPECT_EQ(p->lon.negative, c.lonNeg) << c.text;
        EXPECT_EQ(p->lon.degrees, c.lonD) << c.text;
        EXPECT_EQ(p->lon.minutes, c.lonM) << c.text;
        EXPECT_EQ(p->lon.seconds, c.lonS) << c.text;
        EXPECT_EQ(p->locator, c.loc) << c.text;
    }
}

// ---------------------------------------------------------------- files

class FileHelpers : public ::testing::Test {
protected:
    // Each test gets a new fixture and so an empty folder, which is deleted with its content at
    // the end.
    QTemporaryDir dir;
    QString write(const char* name, const QByteArray& data)
    {
        const QString p = dir.filePath(QString::fromLatin1(name));
        QFile f(p);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return p;
    }
};

TEST_F(FileHelpers, SizeCopyAndFreeSpace)
{
    QByteArray data;
    // The value is cut to its low byte. The i / 251 term keeps the pattern from simply repeating
    // every 256 bytes, so misplaced blocks in the copy are found.
    for (int i = 0; i < 200000; ++i)
        data.append(static_cast<char>(i * 7 + i / 251));
    const QString src = write("src.bin", data);
    EXPECT_EQ(GetFileSizeByName(src), 200000);
    EXPECT_EQ(GetFileSizeByName(dir.filePath("missing")), -1);
    // A folder counts as no file and gives -1, the same as a missing name.
    EXPECT_EQ(GetFileSizeByName(dir.path()), -1);

    const QString dst = dir.filePath("dst.bin");
    ASSERT_TRUE(CopyFileWithPump(src, dst));
    QFile f(dst);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), data);

    // Onto itself: refused, and the file is intact.
    EXPECT_FALSE(CopyFileWithPump(src, src));
    EXPECT_EQ(GetFileSizeByName(src), 200000);
    EXPECT_FALSE(CopyFileWithPump(dir.filePath("missing"), dir.filePath("x")));
    // The failed copy must not leave an empty target behind.
    EXPECT_FALSE(QFile::exists(dir.filePath("x")));
    EXPECT_FALSE(CopyFileWithPump(src, dir.filePath("no/such/dir/x")));

    EXPECT_GT(DiskFreeBytes(dir.path()), 0);
    // For a path that does not exist yet the free space must still be found.
    EXPECT_GT(DiskFreeBytes(dir.filePath("not/yet/made")), 0);
    EXPECT_EQ(DiskFreeBytes(dir.path()) > 0, DiskFreeBytes(src) > 0);
}
