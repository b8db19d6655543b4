#pragma once
// The Wkd/Cfm area lists without a window: which areas of a class are
// worked, confirmed or missing, with up to eight stations each, and the
// text and CSV forms of the list.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

struct LogBlock;
struct QsoRecord;

// The QSO filter of the options dialog (texts CP932).
struct AreaListFilter {
    std::uint32_t Bands = 0; // bit n = band box n (16 = 10 GHz and above); 0 = all
    std::vector<std::string> Modes; // the checked modes; empty = all
    std::string From = "00/00/00"; // "yy/mm/dd"; "00/00/00" = no lower bound
    std::string To; // empty = no upper bound
    std::string QslSearch[3], QslExclude[3]; // route, sent, received
    std::string NoWkd; // QSL routes left out altogether
    char NonRcv = ' '; // a received mark that is no confirmation
};

// Whether a QSO passes; confirmed is set for one that does. The not-worked
// list leaves the QSL search and exclusion out.
bool PassesAreaFilter(const QsoRecord& qso, const AreaListFilter& filter, bool withQslFilters, bool& confirmed);

// Class buttons: 0 DX, 1 city, 2 county, 3 ward, 4 town, 5 village,
// 6 town+village, 7 "GL,4", 8 "GL,6", 9 domestic.
enum AreaClassButton : int { kAreaGl4 = 7, kAreaGl6 = 8, kAreaDomestic = 9 };

// The 21 cities whose wards the domestic list shows instead of the city.
bool IsWardCity(std::string_view code);

struct AreaListRequest {
    AreaListFilter Filter;
    int ClassButton = 1;
    bool NoVanished = false; // "消滅地域は無視する"
    bool NoSpecialWards = false; // "特別区を除く" (ward list)
};

struct AreaRow {
    std::string Key; // the code cut to the key length
    std::string Name; // trimmed
    std::string Flag; // the master flag (kinds 1 and 2)
    std::vector<std::string> Cells; // "%-24s<%d>" QSO cells, at most 8
    int Counted = 0; // QSOs that passed
    bool Confirmed = false;
    int FirstRecord = 0;
};

// Kind 0 worked areas, 1 not worked, 2 not confirmed; rows in the master
// data's class order, or in locator order for the locator lists (kind 0
// only; the key is empty and the name holds the locator), which walk the
// work index open in the block's WorkIdx slot. The block is not moved (a
// copy walks the data). progress gets the master records walked, every 100.
// engineResult (may be null) gets kErrStale when the work index no longer
// fits the data (the rows are then incomplete), another engine failure, or 0.
std::vector<AreaRow> BuildAreaList(const LogBlock& log, const AreaListRequest& request, int kind,
                                   const std::function<void(int)>& progress = {}, int* engineResult = nullptr);

// A CSV cell as RFC 4180 wants it: quoted (quotes doubled) when it holds a
// comma, a quote or a line break.
std::string CsvCell(std::string_view cell);
// The list as lines: csv true = the CSV form with its title row, false = the
// text form. Texts CP932.
std::vector<std::string> AreaListLines(const std::vector<AreaRow>& rows, int kind, bool csv);

} // namespace nubrix
