#pragma once
// The callsign keys of a whole log read in record order: the first 16
// bytes of each record's Call, as the callsign index holds them.
#include "engine/LogRecords.h"

#include <functional>
#include <string_view>

namespace nubrix {

inline constexpr int kCallKeyLength = 16;

// Calls each(key without trailing blanks, record number) for every record,
// deleted ones too (the index keeps them); between(done) after each block
// of 16,384 records. Reads the table in blocks, not record by record.
void ForEachCallKey(LogBlock& log, const std::function<void(std::string_view, int)>& each,
                    const std::function<void(int)>& between = {});

} // namespace nubrix
