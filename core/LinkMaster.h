#pragma once
// The master data the web-service windows ask the main window for: the areas
// of one prefecture (the licence lookup's address match) and an area's
// position (its map page). Read from the log's master through the engine.
#include "online/LicenceLookupRules.h"

#include <string_view>
#include <vector>

namespace nubrix {

struct LogBlock;

// The master records whose code starts with the prefecture number, in code
// order, names trimmed; "郡(xxxx)" names the county without its part in
// parentheses.
std::vector<MasterArea> ReadMasterArea(LogBlock& block, std::string_view prefecture);

// The packed position of a master area code (up to 6 bytes); false when the
// code is not in the master or has no position.
bool ReadAreaPosition(LogBlock& block, std::string_view code, unsigned char position[6]);

} // namespace nubrix
