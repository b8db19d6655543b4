#pragma once
// Master data records without widgets: the direct record reader, band
// marks and titles, the class-order table, the viewer's positioning and
// the rows of its spreadsheet export.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/WkdCfmTally.h"

namespace nubrix {

struct LogBlock;
struct MasterRecord;

// Titles of the 16 band columns ("1.9" .. "SAT"); 16 gives "ALL".
const char* MasterBandTitle(int band);
// The 21 column titles of the master grids (UTF-8).
const std::array<const char*, 21>& MasterColumnTitles();

// One row of a master grid, as stored (CP932).
struct MasterRowTexts {
    std::string Code, Name, Flag, Position;
    std::string Marks; // 16 characters
};
MasterRowTexts MasterRowOf(const MasterRecord& rec);

// Record numbers in class order: entry 0 unused, entries 1..N the records
// along the class-order index, then a 0. Sized by the walk.
std::vector<std::int32_t> BuildClassOrderTable(const LogBlock& block);

// Viewer positioning. The record of the longest prefix of code found by
// code (k = length down to 1); 0 when none.
int FindCodePrefixRecord(const LogBlock& block, std::string_view code);
// The class-order row of the record found by class character ('0' + mode)
// and code, cut from 7 characters down to 1; -1 when none. The row is the
// record's position in table, at most rowCount - 1.
int FindClassOrderRow(const LogBlock& block, const std::vector<std::int32_t>& table, int mode, std::string_view code);

// What the spreadsheet export leaves out.
struct MasterExportFilter {
    bool NoVanished = false; // "消滅地域を除く"
    bool NoDomestic = false; // "国内を除く"
    bool NoDx = false; // "ＤＸを除く"
};
// The export rows as comma texts (CP932): the titles, then one row per
// record in record order (table empty) or along table. The special wards'
// city copies (1051..1073) are always left out.
std::vector<std::string> MasterExportRows(const LogBlock& block, const std::vector<std::int32_t>& table,
                                          const MasterExportFilter& filter);

// "MasVwr" flags: bit 1 no vanished, bit 2 no domestic, bit 3 no DX; bit 0
// marks "vanished shown" so that the value is never 0.
int MasterExportFlags(const MasterExportFilter& f);
MasterExportFilter MasterExportFilterOf(int flags);

} // namespace nubrix
