#pragma once
// Shared helpers used by most windows. Each kind lives in a file named for
// what it does, and this header brings them all in: DateTimes.h (dates,
// times and time zones), Bands.h (band names and the ADIF header),
// Positions.h (bearing, distance and locators), TextHelpers.h (text, lists
// and numbers in text) and FileHelpers.h (random numbers and files), and
// the options they read (HelperOptions.h). The widget helpers are in
// HelpersUi.h.
#include <functional>
#include <string>

#include "core/DateTimes.h"
#include "core/Bands.h"
#include "core/Positions.h"
#include "core/TextHelpers.h"
#include "core/FileHelpers.h"
#include "core/WkdCfmTally.h"
#include "core/HelperOptions.h"

namespace nubrix {

struct QsoRecord;
struct LogBlock;

} // namespace nubrix
