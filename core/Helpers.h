#pragma once
// Shared helpers used by most windows. Each kind lives in a file named for
// what it does, and this header brings them all in: DateTimes.h (dates,
// times and time zones), Bands.h (band names and the ADIF header),
// Positions.h (bearing, distance and locators), TextHelpers.h (text, lists
// and numbers in text) and FileHelpers.h (random numbers and files). It
// holds the options they read. The widget helpers are in HelpersUi.h.
#include <functional>
#include <string>

#include "core/DateTimes.h"
#include "core/Bands.h"
#include "core/Positions.h"
#include "core/TextHelpers.h"
#include "core/FileHelpers.h"
#include "core/WkdCfmTally.h"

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

} // namespace nubrix
