/*
 * Turns positions into distances, bearings, display text and Maidenhead locators, and reads
 * positions out of copied map text. The distance half works in radians, longitude before latitude,
 * with south and west negative: DistanceAndBearing joins the results of GreatCircleKm and
 * BearingDegrees into one line. The reading half works in decimal degrees, latitude first:
 * ParseMapPosition finds two numbers, cuts each to whole seconds with ToDms and derives the
 * locator from those.
 */
#include "core/Positions.h"

#include "core/TextHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace nubrix {

namespace {

using helpertext::J;
using helpertext::uptoNul;
using helpertext::vformat;

} // namespace

double DmsToRadians(int degrees, int minutes, unsigned char secondsByte)
{
    // The low seven bits are the seconds and the top bit the sign of the whole angle: 0, 7, 0xB0
    // is -0°07'48", or -0.13° before the change to radians.
    const double deg = degrees + (minutes * 60.0 + (secondsByte & 0x7F)) / 3600.0;
    const double rad = deg * std::numbers::pi / 180.0;
    return (secondsByte & 0x80) ? -rad : rad;
}

double GreatCircleKm(double lon1, double lat1, double lon2, double lat2)
{
    double c = std::sin(lat1) * std::sin(lat2) + std::cos(lat1) * std::cos(lat2) * std::cos(lon2 - lon1);
    // Rounding can carry the cosine of nearly equal positions past 1.
    c = std::clamp(c, -1.0, 1.0);
    // pi/2 - asin(c) is the angle between the positions. The Earth's radius is in tenths of a
    // kilometre here, so rounding to a whole number and dividing by 10 gives 0.1 km steps.
    return RoundHalfAway((std::numbers::pi / 2 - std::asin(c)) * 63710.0) / 10.0;
}

int BearingDegrees(double lon1, double lat1, double lon2, double lat2)
{
    double b = std::atan2(std::sin(lon1 - lon2) * std::cos(lat1),
                          std::cos(lat2) * std::sin(lat1) - std::sin(lat2) * std::cos(lat1) * std::cos(lon1 - lon2));
    if (b < 0)
        b += 2 * std::numbers::pi;
    // Cuts rather than rounds, so 359.9 gives 359. A tiny negative angle plus a full turn can
    // still round to 360, which the next line turns into 0.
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
    // Steps of ten degrees, 0 to 35: 354 gives 35, while 355 rounds to 36 and wraps to 0.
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
    // Longitude 139.6917 arrives as 319.6917; divided by 20 it is 15.98, so field P, square 9 and
    // subsquare U. The clamps keep the upper edge inside the grid: latitude 90 gives R, 9, X
    // instead of a field beyond R.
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
        // The whole token must be a number, so "35.68N" is refused; strtod also accepts "inf" and
        // "nan", which isfinite stops.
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

} // namespace nubrix
