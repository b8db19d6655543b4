#pragma once
// The Wkd/Cfm re-tally of a whole log in one pass: the QSO file is read
// straight through, areas are found in a table built once from the master
// data, and only master records whose marks changed are written back. The
// rules are those of TallyWkdCfmRecords.
#include <functional>
#include <string_view>

namespace nubrix {

struct LogBlock;

// Tallies QSO records first..last (clamped to the data) into the master
// marks. fromBlank: the marks are reset first (as ResetWkdCfmMarks does),
// in memory, so that a record is written only when its final marks differ
// from the stored ones. progress, when given, gets a record number now and
// then. Returns the number of records tallied, or -1 when the QSO file
// cannot be read.
int TallyWkdCfmPass(LogBlock& block, int first, int last, std::string_view modeFilter, char notReceived,
                    std::string_view excludedRoutes, const std::function<void(int)>& progress = {},
                    bool fromBlank = false);

} // namespace nubrix
