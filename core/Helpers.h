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
#include "core/Positions.h"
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
