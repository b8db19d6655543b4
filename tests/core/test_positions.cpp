/*
 * Checks the position arithmetic, first against a reference table from hamlib and then with chosen
 * cases for texts, rounding, degree fields and pasted map positions. The tables are in degrees
 * while distance and bearing take radians, so values pass through rad() on the way in; the
 * distance text comes back in CP932 and passes through u8(). Distance and bearing take longitude
 * before latitude, whereas the locator takes latitude first and in degrees.
 */
#include "core/Positions.h"

#include "platform/text/Cp932.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <gtest/gtest.h>

using namespace nubrix;

namespace {

// The parameter hides the namespace of the same name, but a name before :: is looked up among
// namespaces and types alone, so the call still finds toUtf8.
std::string u8(const std::string& cp932) { return cp932::toUtf8(cp932); }
double rad(double deg) { return deg * std::numbers::pi / 180.0; }

} // namespace

// ---------------------------------------------------------------- position

TEST(Position, AgreesWithHamlibReference)
{
    std::ifstream in(NUBRIX_TEST_DATA "/helpers/reference.txt");
    ASSERT_TRUE(in) << "reference table missing";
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
            // The allowance grows with the distance: at 10000 km it is 1 km plus the fixed 0.2 km,
            // which covers short paths.
            EXPECT_NEAR(ours, km, km * 1e-4 + 0.2) << line; // hamlib's Earth is 0.004% larger
            const int bearing = BearingDegrees(rad(dlon), rad(dlat), rad(hlon), rad(hlat));
            // The reference is cut to whole degrees by the cast, so a difference of one degree is
            // accepted.
            EXPECT_LE(std::abs(bearing - static_cast<int>(az)), 1) << line;
            ++qrb;
        } else if (kind == "loc") {
            double lon, lat;
            std::string want;
            s >> lon >> lat >> want;
            EXPECT_EQ(LocatorFromLatLon(lat, lon), want) << line;
            ++loc;
        }
    }
    // A table that is empty or whose lines are no longer recognised would otherwise pass without a
    // comparison.
    EXPECT_GE(qrb, 10);
    EXPECT_GE(loc, 10);
}

TEST(Position, DistanceTextAndBearingStep)
{
    struct Case {
        double lon1, lat1, lon2, lat2;
        const char* text;
        // The bearing in tens of degrees, rounded: 357 gives 36, which is north again and so 0.
        int step;
    };
    const Case cases[] = {
        {10, -10, 10, 0, "方位:180度 1112km", 18}, // from 100 km: whole km, width 5
        {139, 35.5, 139, 35, "方位:0度 55.6km", 0}, // below 100 km: one decimal
        {139, 35.5, 139, 35.5 - 1e-12, "方位:0度 0.0km", 0},
        {-20, 0, 0, 0, "方位:270度 2224km", 27},
        {139.0, 35.05, 139.01, 35.0, "方位:350度 5.6km", 35},
        {138.995, 35.1, 139.0, 35.0, "方位:357度 11.1km", 0}, // step 36 wraps to 0
    };
    for (const auto& c : cases) {
        // Starts at a value no case expects, so a step left unset is noticed.
        int step = -1;
        std::string text;
        EXPECT_TRUE(DistanceAndBearing(step, text, rad(c.lon1), rad(c.lat1), rad(c.lon2), rad(c.lat2)));
        EXPECT_EQ(u8(text), c.text) << c.lon1 << "," << c.lat1;
        EXPECT_EQ(step, c.step) << c.lon1 << "," << c.lat1;
    }
    int step = 5;
    std::string text = "x";
    // Equal positions have no bearing: the result is false and the old text is cleared, so that it
    // cannot be shown by mistake.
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
            // acos of a value above 1 is NaN, so the cosine has to be limited before it is used.
            EXPECT_TRUE(std::isfinite(km)) << lat << " " << d;
            // Even the largest shift, 1e-9 radians, is well under a metre on the ground.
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
    // 30 minutes are 0.5 and 36 seconds 0.01 degrees, which makes 35.51.
    EXPECT_NEAR(DmsToRadians(35, 30, 36), rad(35.51), 1e-12);
    // Bit 0x80 in the seconds carries the sign for the whole angle; the seconds themselves lie
    // below it.
    EXPECT_NEAR(DmsToRadians(35, 30, 0x80 | 36), -rad(35.51), 1e-12);
    const unsigned char tokyo[6] = {35, 41, 22, 139, 41, 30};
    // Latitude comes first, then longitude, three bytes each. The bit marks south and west and
    // must not reach the printed seconds, here 07 and 54.
    const unsigned char south[6] = {33, 52, 0x80 | 7, 58, 22, 0x80 | 54};
    // 255 as the first degree means no position, and gives an empty text.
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
        // The sign has a field of its own because zero degrees cannot carry one: -0.01 is 0
        // degrees, 0 minutes, 36 seconds, south or west.
        bool latNeg = false;
        int latD = 0, latM = 0, latS = 0;
        bool lonNeg = false;
        int lonD = 0, lonM = 0, lonS = 0;
        const char* loc = "";
    };
    // Seconds are cut, not rounded: 33.8688 has 52.128 minutes, and 0.128 minutes are 7.68
    // seconds, expected as 7.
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
        // Rejected texts have no position to compare; agreement with ok was asserted just before.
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
