#pragma once
// Row rules of the search result list without widgets: the clipboard line
// of a QSO, the row commands (remove, sort) whose marks move with rows, the
// fix-up after a pack, the QSL-mark keys, the callsign key table, the QR
// check of a card's text and the list's stored layout.
#include <string>
#include <string_view>
#include <vector>

#include "engine/LogRecords.h"

namespace nubrix {

// Call .. Remarks2 separated by tabs, then a tab and the flags in decimal.
// spreadsheet: every field after the first reads as ="text" (inner quotes
// doubled, so a Remarks cannot become a formula).
std::string CopyLine(const QsoRecord& q, bool spreadsheet);

// Removes the rows whose mark is set; marks and rows stay paired.
void RemoveMarkedRows(std::vector<int>& rows, std::vector<char>& marks);
// Marks the rows whose record has a received mark that is neither blank nor
// nonRcv (unreadable records are left alone).
void MarkReceivedRows(LogBlock& log, const std::vector<int>& rows, std::vector<char>& marks, char nonRcv);
// Sorts the rows by record number; each mark keeps to its row.
void SortRows(std::vector<int>& rows, std::vector<char>& marks, bool descending);
// After a pack removed the records deleted: their rows go, and every higher
// record number moves down by the deleted records below it.
void DropPackedRecords(std::vector<int>& rows, std::vector<char>& marks, std::vector<int> deleted);

// A key of the result grid as a QSL received mark: the character, or one of
// these. Shift with a printable key gives its character (Shift+digit the
// symbol of a Japanese keyboard, grave gives '@', vertical bar backslash),
// Ctrl+Shift a letter its lower case; in the QSL lists Alt+1..9 give '!'..')'
// and Insert the record's mapped default mark.
inline constexpr int kMarkNone = 0, kMarkMapped = -1;
struct MarkKey {
    int key = 0; // Qt key code
    bool shift = false, ctrl = false, alt = false;
    std::string_view text; // what the key types (may be empty)
};
int ResultMarkKey(const MarkKey& k, bool qslList);

// The callsign key table of a list in callsign order: 6 key characters and
// the record number per row, sorted as the rows.
struct ListKey {
    std::string key;
    int recno = 0;
};
// The 6-character key of a callsign; with suffix its characters from the
// fourth on, followed by the first three.
std::string ListKeyOf(std::string_view callsign, bool suffix);
// The first row whose key begins with prefix; -1 when none does.
int FindKeyPrefix(const std::vector<ListKey>& keys, std::string_view prefix);

// The QR check of a card's text ("!CALL_yymmdd_hhmm_freq_..." after the
// first '!' of the card's "!!"): the newest QSO of the callsign within
// 15 minutes and on the same band.
struct QrCheck {
    enum Kind { Found, NotFound, BadRecord, BadQrDate } kind = NotFound;
    int recno = 0; // Found, BadRecord
    std::string date, time; // BadRecord: the record's texts
};
QrCheck FindQrRecord(LogBlock& log, std::string_view text);
// The callsign part of a QR text (after '!', up to '_'), from its fourth
// character on in suffix mode; what is typed into the search after a miss.
std::string QrCallPart(std::string_view text, bool suffix);

// Fukugo/Window: left, top, width, height, then column widths 1 .. n-1.
struct ResultLayout {
    int left = 8, top = 9, width = 800, height = 360;
    std::vector<int> widths; // columns 1 .. count-1; missing or too small: 64
};
ResultLayout ParseResultLayout(std::string_view text, int columns);
std::string FormatResultLayout(const ResultLayout& layout);
inline constexpr const char* kDefaultResultLayout = "8,9,800,360,70,68,52,27,24,44,28,54,22,26,86,180,190,180,9";

} // namespace nubrix
