#pragma once
// Position maths: degrees, minutes and seconds, great-circle distance and
// bearing, latitude and longitude text, Maidenhead locators and positions
// read from copied map text.
#include <optional>
#include <string>
#include <string_view>

namespace nubrix {

double DmsToRadians(int degrees, int minutes, unsigned char secondsByte);

// Bearing and distance text from position 2 (home) towards position 1.
// Equal positions give an empty text, step 0 and false.
bool DistanceAndBearing(int& bearingStep, std::string& text, double lon1, double lat1, double lon2, double lat2);
// The parts of DistanceAndBearing: kilometres to 0.1 and whole degrees.
double GreatCircleKm(double lon1, double lat1, double lon2, double lat2);
int BearingDegrees(double lon1, double lat1, double lon2, double lat2);

// "N35,41,22 E139,41,30"; empty when pos[0] is 255.
std::string FormatLatLon(const unsigned char pos[6]);

// A signed position cut into whole degrees, minutes and seconds. The sign
// belongs to the whole angle, so -0°07'48" stays west or south.
struct Dms {
    bool negative = false;
    int degrees = 0, minutes = 0, seconds = 0;
    double value() const { return (negative ? -1.0 : 1.0) * (degrees + minutes / 60.0 + seconds / 3600.0); }
};
Dms ToDms(double decimalDegrees);

// The 6-character Maidenhead locator of a position in decimal degrees.
std::string LocatorFromLatLon(double latitude, double longitude);

// Latitude and longitude read from copied map text (the part after an '@'
// when there is one, latitude on the first line and longitude on the second,
// or both on one line separated by a comma).
struct MapPosition {
    Dms lat, lon;
    std::string locator;
};
std::optional<MapPosition> ParseMapPosition(std::string_view clipboardText);

} // namespace nubrix
