#pragma once
// The callsign keys of a whole log read in record order: the first 16
// bytes of each record's Call, as the callsign index holds them.
#include "engine/LogRecords.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

inline constexpr int kCallKeyLength = 16;

// Calls each(keys, first, count) for every block of up to 16,384 records,
// deleted ones too (the index keeps them): count keys of kCallKeyLength
// bytes as the records hold them (blank-filled), of records first on;
// between(done) after each block.
void ForEachCallKeyBlock(LogBlock& log, const std::function<void(const char* keys, int first, int count)>& each,
                         const std::function<void(int)>& between = {});

// Calls each(key without trailing blanks, record number) for every record,
// as ForEachCallKeyBlock reads them.
void ForEachCallKey(LogBlock& log, const std::function<void(std::string_view, int)>& each,
                    const std::function<void(int)>& between = {});

// As ForEachCallKey, only for the records whose stored key holds text
// (every record when text is empty); the others cost a byte search.
void ForEachCallKeyHolding(LogBlock& log, std::string_view text,
                           const std::function<void(std::string_view, int)>& each);

// Every key of the log once, trailing blanks cut, in no particular order;
// between(done) after each block.
std::vector<std::string> DistinctCallKeys(LogBlock& log, const std::function<void(int)>& between = {});

} // namespace nubrix
