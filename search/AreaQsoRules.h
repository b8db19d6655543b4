#pragma once
// The area-code QSO search without widgets: the key a find mode takes from
// an area code and the walk of the code index over a copy of the log.
#include "engine/LogRecords.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

// Modes 0-3 by city or county (a ward finds its city, a town or village its
// county), 4-7 by the whole code; 1/5 the band, 2/6 the mode, 3/7 both.
std::string AreaQsoKey(std::string_view code, int mode);

struct AreaQsoQuery {
    std::string key;
    int mode = 0;
    int band = 16; // FreqPCheck of the window's frequency
    std::string modeText; // trimmed
};

struct AreaQsoHits {
    std::vector<int> records; // in code order
    bool stopped = false;
    bool found = false; // some QSO has the key (the seek found it)
};

// Walks the code index of a copy of log from the key on; tick(count) is
// called every 100 records and answers true to stop. The log's current
// record is not moved.
AreaQsoHits FindAreaQsos(const LogBlock& log, const AreaQsoQuery& q, const std::function<bool(int)>& tick = {});

} // namespace nubrix
