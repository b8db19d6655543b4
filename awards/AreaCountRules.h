#pragma once
// QSO counts by band and call area over a record range, with the records
// whose area or band cannot be told listed, and the distinct stations.
#include "platform/PagedBytes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

struct LogBlock;
struct QsoRecord;
class WorkerThreads;

// Rows 1..17 the bands ("1.9" .. "10G"), row 18 the totals; columns 1..10
// the areas 1..9 and 0, 11 DX, 12 the totals. Row and column 0 are titles.
inline constexpr int kAreaRows = 19, kAreaCols = 13;
inline constexpr int kAreaTotalRow = 18, kAreaTotalCol = 12, kAreaDxCol = 11;
extern const std::array<const char*, kAreaRows> kAreaRowTitles;
extern const std::array<const char*, kAreaCols> kAreaColTitles; // UTF-8

struct AreaCounts {
    std::array<std::array<std::int32_t, kAreaCols>, kAreaRows> Cell{};
    // CP932 lines: the title, then one per record whose area or band is unknown.
    PagedLines Unknown;
    long long Distinct = 0; // distinct 16-character callsign keys in the range
    bool Stopped = false;
};

struct AreaCountRange {
    int From = 1, To = 0;
    std::vector<std::string> Modes; // exact Mode texts; empty = all
    std::string Area1 = "7K,7L,7M,7N";
};

// The prefixes of call area 1 (a comma list) worked out once: whether a
// callsign's first three or first two characters are listed, as
// PrefixInList tells, without going through the list for each record.
class AreaPrefixes {
public:
    explicit AreaPrefixes(std::string_view list);
    bool Has(std::string_view call) const;

private:
    std::vector<std::uint32_t> two_, three_;
};

// Column 1..11 of a record; 0 when the area cannot be told. call is the
// stored Call (blanks and all).
int AreaColumn(const QsoRecord& q, const std::string& area1);
int AreaColumn(std::uint16_t flags, std::string_view call, const std::string& area1);
int AreaColumn(std::uint16_t flags, std::string_view call, const AreaPrefixes& area1);
// Row 1..17 of a frequency text; 0 when it names no band.
int BandRow(const char* freq);
// The comma list of Edit1 as exact mode texts.
std::vector<std::string> SplitModes(const std::string& list);

// Counts on private copies of the block (the log's record and cursors stay
// put), blocks of records on the threads of pool (none: this one alone).
// tick() on this thread before every 500th record; false from it stops, and
// the counts and stations are those of the records before it.
AreaCounts CountByArea(const LogBlock& log, const AreaCountRange& range, const std::function<bool()>& tick = {},
                       WorkerThreads* pool = nullptr);

} // namespace nubrix
