#pragma once
// The Wkd/Cfm tally of the master data from the QSO file, and the master
// record helpers it shares with the award windows: the direct record
// reader and the band marks' packing.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace nubrix {

struct LogBlock;
struct MasterRecord;

// Record n of the master data, read straight from the open file into
// buffer (56 bytes): 0, or 21 outside 1..count or on a read error. The
// block's current master record and handle stay where they are.
int ReadMasterRecord(const LogBlock& block, int n, void* buffer);

// The 16 band marks of a record (' ', 'W', 'C', '-'), unpacked by the engine.
std::string UnpackMarks(const MasterRecord& rec);
// Packs 16 marks into rec (its first mark byte kept).
void PackMarks(MasterRecord& rec, std::string_view marks);

// The first mark byte a reset gives a record (1 for a code whose first
// character is above '4' and fourth above 'A').
std::uint8_t ResetFirstByte(const MasterRecord& rec);

// In-place writes to the master data made durable together (one sync for
// the lot instead of one per write) from construction to End() or the
// destructor, whichever comes first, so every way out ends the batch.
class MasterWriteBatch {
public:
    explicit MasterWriteBatch(LogBlock& block);
    ~MasterWriteBatch() { End(); }
    MasterWriteBatch(const MasterWriteBatch&) = delete;
    MasterWriteBatch& operator=(const MasterWriteBatch&) = delete;
    // 0 when every write so far is durable (also when none was begun).
    int End();

private:
    LogBlock& block_;
    bool open_ = false;
};

// Sets the worked ('W') and confirmed ('C') band marks of the master data
// from QSO records first..last (clamped to the data) and from each area's
// parent city or county. modeFilter: a comma list of modes, empty for all.
// notReceived: the received mark that counts as not received (besides a
// blank). excludedRoutes: QSL routes whose QSOs are left out. A '-' in an
// area's second slot marks an area that takes no marks.
//
// The QSO file is read straight through in blocks; an area code is looked
// up once in the master index, and a master record is written only when its
// marks end up different, all in one write batch. fromBlank: every 'W' and 'C' is reset first (as
// the reset of the tally window does, '-' kept), in memory, so a record is
// written at most once. From WkdCfmSliceRecords records on, the file is read
// in two to four slices side by side. progress, when given, gets a record
// number now and then. Returns the number of records tallied, or -1 when
// the QSO file cannot be read or a master record cannot be written.
int TallyWkdCfmRecords(LogBlock& block, int first, int last, std::string_view modeFilter, char notReceived,
                       std::string_view excludedRoutes, const std::function<void(int)>& progress = {},
                       bool fromBlank = false);
extern int WkdCfmSliceRecords;

} // namespace nubrix
