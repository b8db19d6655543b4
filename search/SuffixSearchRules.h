#pragma once
// The suffix search without widgets: which callsigns of the log and the
// user lists match a partly heard callsign, and what the list shows.
#include "engine/LogRecords.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

// Mode bits of a partial search.
inline constexpr int kSuffixMode = 1, kWildcardMode = 2;
// Hit sources, in the order a tie keeps: the log last.
inline constexpr int kFromW = 1, kFromV = 2, kFromU = 3, kFromLog = 4;
inline constexpr int kMaxSuffixHits = 3000;

struct SuffixHit {
    std::string Key; // trailing blanks cut (CP932)
    int Source = 0;
    int RecNo = 0;
};

// "\"%s\",%d,%.8d": key, source, record number.
std::string SuffixHitLine(const SuffixHit& hit);

// Whether key matches: in suffix mode with a pattern shorter than 4
// characters only the key from its fourth character counts; wildcard mode
// matches the pattern as a whole, the others find it anywhere.
bool SuffixMatches(std::string_view key, std::string_view pattern, int mode);

// Every match of the log's callsign index (newest entry of each key) and
// of lists U and, with alsoVW, V and W (null or unopened lists skipped),
// stopping at cap hits.
std::vector<SuffixHit> CollectSuffixHits(LogBlock& log, std::array<UserListHandle*, 3> lists,
                                         std::string_view pattern, int mode, bool alsoVW,
                                         int cap = kMaxSuffixHits);

// Sorted by key, then source, then record number, one hit per key: the
// last, i.e. the log before the lists and then the highest record.
std::vector<SuffixHit> KeepOnePerKey(std::vector<SuffixHit> hits);

// A row of the list: Call, source mark, Name, Code, QTH.
struct SuffixRow {
    std::string Call, Mark, Name, Code, Qth;
};
// The row of a hit: a log hit's record (unless callsOnly) gives a longer
// callsign, Name, Code and QTH; a U hit its list record's columns.
SuffixRow MakeSuffixRow(const SuffixHit& hit, LogBlock& log, UserListHandle* listU, bool callsOnly);
const char* SuffixMark(int source);

// The callsign to put into the Call field: the chosen one, plus the "/"
// part typed (2 characters with a digit second, or 4 with a digit fourth)
// when the chosen callsign has none.
std::string CallsignWithTypedPart(const std::string& chosen, std::string_view typed);

// Caption of the list (CP932).
std::string SuffixCaption(std::string_view pattern, int mode, int count);

} // namespace nubrix
