#pragma once
// The test master data: the national area list and the DX entities of the
// shared country file as master records, for tests, benchmarks and an
// empty log of scripts/run.
#include "engine/LogRecords.h"

#include <string>
#include <vector>

namespace nubrix::testdata {

// One master record: code (blank-padded to 6), name (CP932, cut to 34),
// flag (4 bytes), position (6 bytes, [0] 0xFF = none), marks blank.
MasterRecord MakeMasterRecord(const std::string& code, const std::string& name, const std::string& flag,
                              const unsigned char* position = nullptr);

// Cities (class '4'), counties ('5') and wards ('6') of the area list
// (UTF-8, "prefecture name code" a line) with the area digit of their
// prefecture; the ward cities that the list leaves out, named from their
// wards; the special wards again as the cities 1051..1073; then one DX
// record per entity of the country file without '*': codes "500A" up,
// name "<entity> [<prefix>]", flag '3' + prefix, the file's position.
std::vector<MasterRecord> MakeTestMaster(const std::string& areaListPath, const std::string& ctyPath);

// Appends records to the open log's master data; 0 = all written.
int AppendMasterRecords(LogBlock& block, const std::vector<MasterRecord>& records);

} // namespace nubrix::testdata
