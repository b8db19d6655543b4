#pragma once
// Shared helpers used by most windows: date and time texts, band names and
// the ADIF header, position maths, wildcard matching and the small text,
// list, path and file functions. Texts are CP932 bytes; every cut and pad
// stays on character boundaries. The widget helpers are in HelpersUi.h.
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/WkdCfmTally.h"
#include "core/DateTimes.h"
#include "core/Bands.h"
#include "core/TextHelpers.h"

namespace nubrix {

struct QsoRecord;
struct LogBlock;

// ---------------------------------------------------------------- options
// Environment options the helpers read. The defaults are those of a fresh
// installation; the start-up code fills the real values from TheEnvSettings.
struct HelperOptions {
    bool zuluLetter = false; // TheEnvSettings.KSet10: UTC times end in 'Z' instead of 'U'
    bool caseSensitiveSearch = false; // TheEnvSettings.QCount entry 1, bit 0x100
    std::string noWkdRoutes = "P"; // TheEnvSettings.NoWkd
    // TheEnvSettings.Area2 (Kankyo/Area2): the national prefix list
    std::string area2 = "JA,JD,JE,JF,JG,JH,JI,JJ,JK,JL,JM,JN,JO,JP,JQ,JR,JS,7J,7K,7L,7M,7N,8J,8K,8M,8N";
};
HelperOptions& helperOptions();

// ---------------------------------------------------------------- position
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

// ---------------------------------------------------------------- numbers and files
extern std::uint32_t RandomSeed;
std::uint32_t NextRandom();
// Paths are file-system names (QString), not stored texts.
long long GetFileSizeByName(const QString& path);
// Copies in 64 KiB blocks, pumping events between them; a failed copy
// leaves no partial target behind.
bool CopyFileWithPump(const QString& source, const QString& target);
long long DiskFreeBytes(const QString& path);

} // namespace nubrix
