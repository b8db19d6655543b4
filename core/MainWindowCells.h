#pragma once
// The main window grid's rules without widgets: cell texts, the mapping
// between grid rows and records, the jump text, the own-callsign colour
// test and the user-list column.
#include "engine/LogRecords.h"

#include <string>
#include <string_view>

namespace nubrix {

// Grid columns: 0 record number, 1..14 the items, 15 flag letters, 16 nQSL/User.
inline constexpr int kViewerColumns = 17;
inline constexpr int kFlagColumn = 15;
inline constexpr int kUserColumn = 16;

// The text of column 1..15 of a record; empty for other columns.
// fourDigitYears puts "19" (years above 51) or "20" before the date.
std::string QsoColumnText(const QsoRecord& record, int column, bool fourDigitYears);
std::string ViewRowColumnText(const ViewRow& row, int column, bool fourDigitYears);
// "D", "C", "1", "2" for the flag bits 0x08, 0x10, 0x20, 0x40, a blank for each clear bit.
std::string FlagLetters(std::uint16_t flags);

// Grid rows: row 0 holds the titles, rows 1..records the records, and
// there are always at least 2 rows.
inline int ViewerRowCount(int records) { return records + 1 < 2 ? 2 : records + 1; }
// The record shown in a row (and the row of a record); descending puts the newest first.
inline int RecordOfRow(int row, int records, bool descending) { return descending ? records - row + 1 : row; }
inline int RowOfRecord(int record, int records, bool descending) { return descending ? records - record + 1 : record; }

// The callsign of a record: its first 20 bytes up to the first blank.
std::string RowCallsign(const QsoRecord& record);
// True when call is one of the whole callsigns of the list (separated by
// blanks, commas, semicolons or line breaks); letters compare without case.
bool SelCallMatches(std::string_view selCall, std::string_view call);

// What the jump dialog's text asks for.
struct JumpTarget {
    enum Kind { None, Record, Date } kind = None;
    int record = 0; // Record: clamped to 1..records
    long dateNumber = 0; // Date: yyyymm or yyyymmdd
};
// A text with '/' is "yy/mm" or "yy/mm/dd" (yy 50 and above = 19yy); any
// other text is a record number. None for an empty log or a blank text.
JumpTarget ParseJumpText(std::string_view text, int records);
// From the newest record backwards, the first whose stored date is on or
// before dateNumber; 1 when there is none.
int FindRecordOnOrBefore(LogBlock& block, long dateNumber);

// Column 16 for a callsign: "nQSL" or "user" when the list holds it,
// empty when it does not or when the list is closed (Count below 0).
std::string UserColumnText(UserListHandle& list, std::string_view callsign);

// The own callsign up to its first blank, and the user-entry text shown
// for it ("User " and the entry's name); empty when the list lacks it.
std::string OwnUserEntryText(UserListHandle& list, std::string_view ownCallsign);

} // namespace nubrix
