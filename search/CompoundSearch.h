#pragma once
// The compound-condition search without widgets: per-item conditions or
// keywords, flag and portable tri-states, record and date ranges, the walk
// along an engine index with its de-duplication, and the grid-locator work
// index. Texts are CP932 bytes.
#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/LogRecords.h"

namespace nubrix {

// A check box that may be grey: On (black) requires, Off (grey) forbids.
enum class TriState { Any, On, Off };

// A text padded to 20 characters is compared by position: '_' in the
// condition wants a blank, '?' any non-blank, a blank ignores the position.
bool PositionalFieldMatch(std::string_view record, std::string_view condition);
// The 3-character QSL field: '?' wants a non-blank, '_' a blank.
bool QslFieldMatch(std::string_view record, std::string_view condition);
// 2 with "\*" or "\?", 1 with wildcards and a letter or digit, else 0.
int CallMatchMode(std::string_view condition);

struct SearchRequest {
    std::array<std::string, 14> items; // conditions of items 1..14 (Call .. Remarks2)
    std::array<TriState, 4> flags{}; // DX, CQ, free check 1, free check 2
    TriState portable = TriState::Any;
    int kind = 24; // 16 callsign, 17 code, 21 grid locator, 24 record order
    bool unique = false; // without duplicates (kinds 16, 17, 21)
    bool fromEnd = false;
    int minRec = 1, maxRec = 0x7FFFFFFF;
    std::string date1 = "00/00/00", date2 = "51/12/31"; // "yy/mm/dd", 52..99 = 19yy
    bool caseSensitive = false;
};

// Item bit i-1 for every item i that carries a condition.
unsigned ConditionItemBits(const std::array<std::string, 14>& items);

// The orders without duplicates: a record is kept when it differs from the
// last kept one (callsign order: whole base callsigns; code order "C" and
// "G" by their class rules when classRules; grid order: the locator).
class SearchDedup {
public:
    SearchDedup(const SearchRequest& request, bool classRules);
    // callKey is the record's callsign key; code, gl and date its trimmed texts.
    bool Keep(std::string_view callKey, std::string_view code, std::string_view gl, std::string_view date);

private:
    bool next(std::string_view v);
    bool keepCity(std::string_view code, std::string_view date);
    int kind_;
    bool unique_, classRules_;
    std::string code_;
    std::string key_ = "  /  /  ";
};

enum class SearchEnd { Done, Stopped, Failed };

struct SearchOutcome {
    std::vector<int> hits;
    SearchEnd end = SearchEnd::Done;
    int error = 0; // the engine's code when Failed
};

// Called at each 200-record step with the counter; true stops the walk
// (the hits so far are kept).
using SearchTick = std::function<bool(int counter)>;

// One search over the open log; the block's current record moves. A work
// index found stale part way is built again and the search run once more.
SearchOutcome ExecuteCompoundSearch(LogBlock& log, const SearchRequest& request, const SearchTick& tick = {});
// Keywords split at commas (an empty word included); all of them (AND) or
// one (OR) must occur in the record's 14 texts.
SearchOutcome ExecuteKeywordSearch(LogBlock& log, const SearchRequest& request, std::string_view text, bool all,
                                   const SearchTick& tick = {});
// Output without a search: the records of the range whose date lies in the date range.
SearchOutcome CollectRange(LogBlock& log, const SearchRequest& request);

// The work index file of the log: its data path with the extension ".!gl".
std::string WorkIndexPath(const LogBlock& log);
// Opens the work index into slot WorkIdx, building it first when asked or
// when it cannot be opened. False when it could not be built or opened.
bool OpenWorkIndex(LogBlock& log, bool rebuild);

} // namespace nubrix
