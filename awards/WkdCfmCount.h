#pragma once
// The Wkd/Cfm tally without widgets: counting the master marks by class
// and band, resetting the marks, and the texts of the grid and export.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/WkdCfmTally.h"

namespace nubrix {

struct LogBlock;
struct MasterRecord;

// Classes in grid order: DX '3', city '4', county '5', ward '6', town '7',
// village '8'; columns the 16 bands and "ALL" (16).
struct WkdCfmCounts {
    std::array<std::array<std::int32_t, 17>, 6> Wkd{}, Cfm{};
};

// Counts the marks along the class-order index: 'W' and 'C' count as
// worked, 'C' also as confirmed; ' ' and '-' count neither. An area counts
// once in "ALL" when any band does. The block does not move.
WkdCfmCounts CountWkdCfm(const LogBlock& block);

// Blanks every 'W' and 'C' mark of the master data ('-' marks stay) and
// sets the first mark byte (1 for a code whose first character is above
// '4' and fourth above 'A'); a record already so is not written again.
// progress gets each record number. Returns the number of records reset.
int ResetWkdCfmMarks(LogBlock& block, const std::function<void(int)>& progress = {});

// A grid cell: "worked/confirmed", empty when both are 0.
std::string WkdCfmCellText(std::int32_t wkd, std::int32_t cfm);
// The six class titles of the grid (UTF-8).
const std::array<const char*, 6>& WkdCfmClassTitles();
// The export rows (CP932 comma texts): the header and one row per band.
std::vector<std::string> WkdCfmExportRows(const WkdCfmCounts& counts);

// The tally start number: below 1 becomes 1, above the count the count.
int ClampTallyStart(long long value, int recordCount);

} // namespace nubrix
