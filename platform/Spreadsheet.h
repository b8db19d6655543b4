#pragma once
// Writes a table of texts as an .xlsx workbook, laid out the way the
// program's spreadsheet export wants it: bordered table, centred header,
// columns fitted to their texts.
#include <string>
#include <vector>

namespace nubrix {

struct SheetTable {
    std::vector<std::vector<std::string>> rows;  // UTF-8 cell texts
    // Columns from this one (0 = A) on are text cells (number format "@");
    // -1 for none. Other cells holding a plain number are written as numbers.
    int textFromColumn = -1;
    bool centreAllRows = false;  // otherwise only the header row is centred
    std::string fontName;        // empty: the workbook's default
    double fontSize = 0;         // 0: the workbook's default (11)
};

// Border weights of the table: hairlines inside, a medium frame, a thin
// line under the header row.
enum class SheetBorder { None, Hair, Thin, Medium };
struct CellBorders { SheetBorder left, right, top, bottom; };
CellBorders TableCellBorders(int row, int column, int rowCount, int columnCount);

// Display width of a UTF-8 text in half-width character cells (a CJK
// character counts two).
double TextCellWidth(const std::string& utf8);

// Writes the table to path. False with a reason in error on failure.
bool WriteSheetTable(const std::string& path, const SheetTable& table, std::string* error = nullptr);

} // namespace nubrix
