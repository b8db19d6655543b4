#pragma once
// Rules of the main window's data commands without a widget: record ranges,
// the install-for-another-callsign text, the window-position keys and the
// text search inside a record.
#include "engine/LogRecords.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nubrix {

struct RecordRange {
    int First = 0, Last = 0;
    bool operator==(const RecordRange&) const = default;
};

// "a-b" as the sort and the bulk delete take it: two numbers around a "-";
// none when the "-" is missing or the order is bad. A sort needs First below
// Last, a delete allows First == Last.
std::optional<RecordRange> ParseSortRange(std::string_view text);
std::optional<RecordRange> ParseDeleteRange(std::string_view text);
// The range cut at the last record; none when nothing of it is left.
std::optional<RecordRange> ClampRange(RecordRange range, int recordCount);

// Letters, digits, blanks, "-" and "_" only, and not empty.
bool ValidInstallCallsign(std::string_view callsign);
// The installer's second argument: callsign/program file name/target folder.
std::string InstallerCopyArgument(const std::string& callsign, const std::string& programFile,
                                  const std::string& homeFolder);

// A stored window position the reset deletes at the end of the run.
struct StoredKey {
    bool InputStore = false; // else the main store
    std::string Section, Key;
    bool operator==(const StoredKey&) const = default;
};
const std::vector<StoredKey>& WindowPositionKeys();

// The first item 1..14 of record whose text holds part (ContainsText);
// -1 when none does.
int FindTextInItems(const QsoRecord& record, std::string_view part);

} // namespace nubrix
