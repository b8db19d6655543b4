#pragma once
// Row rules of the search result list without widgets: the clipboard line
// of a QSO and the row commands (remove, sort) whose marks move with rows.
#include <string>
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

} // namespace nubrix
