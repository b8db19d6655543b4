/*
 * Writes a table of UTF-8 texts to a workbook with one sheet, bordered and with fitted columns.
 * WriteSheetTable checks the size, then goes through the cells once, choosing a format and a cell
 * type for each and noting the widest text per column. The widths are applied after that pass, and
 * closing the workbook produces the file. An error stops the cell and column loops but still leads
 * through the close.
 */
#include "platform/Spreadsheet.h"

#include <QString>

#include <xlsxwriter.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <tuple>

namespace nubrix {

// Later tests override earlier ones: in a table of one row the bottom edge goes from Hair to Thin
// and ends as Medium. A single column gets Medium on both sides.
CellBorders TableCellBorders(int row, int column, int rowCount, int columnCount)
{
    CellBorders b{SheetBorder::Hair, SheetBorder::Hair, SheetBorder::Hair, SheetBorder::Hair};
    if (column == 0)
        b.left = SheetBorder::Medium;
    if (column == columnCount - 1)
        b.right = SheetBorder::Medium;
    if (row == 0) {
        b.top = SheetBorder::Medium;
        b.bottom = SheetBorder::Thin;
    }
    if (row == rowCount - 1)
        b.bottom = SheetBorder::Medium;
    return b;
}

double TextCellWidth(const std::string& utf8)
{
    double w = 0;
    for (const QChar c : QString::fromUtf8(utf8)) {
        const char16_t u = c.unicode();
        // A surrogate pair is counted once, as two cells, at its high half.
        if (c.isLowSurrogate())
            continue;
        // Half-width kana and ASCII take one cell; the rest of the CJK and
        // full-width ranges take two.
        const bool wide = (u >= 0x1100 && !(u >= 0xFF61 && u <= 0xFF9F)) || c.isHighSurrogate();
        w += wide ? 2 : 1;
    }
    return w;
}

namespace {

uint8_t lxwBorder(SheetBorder b)
{
    switch (b) {
    case SheetBorder::Hair: return LXW_BORDER_HAIR;
    case SheetBorder::Thin: return LXW_BORDER_THIN;
    case SheetBorder::Medium: return LXW_BORDER_MEDIUM;
    default: return LXW_BORDER_NONE;
    }
}

// A plain decimal number the way a spreadsheet would take it as one; texts
// with leading zeros ("007") stay texts so nothing is lost.
bool isPlainNumber(const std::string& s)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t i = s.size() > 0 && s[0] == '-' ? 1 : 0;
    const std::size_t intStart = i;
    while (i < s.size() && digit(s[i]))
        ++i;
    const std::size_t intLen = i - intStart;
    // A double holds 15 decimal digits exactly, so a longer integer part stays text and keeps its
    // digits.
    if (intLen == 0 || intLen > 15 || (intLen > 1 && s[intStart] == '0'))
        return false;
    if (i == s.size())
        return true;
    if (s[i] != '.')
        return false;
    const std::size_t fracStart = ++i;
    while (i < s.size() && digit(s[i]))
        ++i;
    // Needs 1 to 10 digits after the point and nothing behind them: "-12.50" passes, while "1."
    // and "1e3" stay text.
    return i == s.size() && i > fracStart && i - fracStart <= 10;
}

} // namespace

bool WriteSheetTable(const std::string& path, const SheetTable& table, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    const int rowCount = static_cast<int>(table.rows.size());
    int colCount = 0;
    // Rows may differ in length; the longest sets the column count.
    for (const auto& r : table.rows)
        colCount = std::max(colCount, static_cast<int>(r.size()));
    if (rowCount == 0 || colCount == 0)
        return fail("empty table");
    if (rowCount > LXW_ROW_MAX || colCount > LXW_COL_MAX)
        return fail("table too large");

    lxw_workbook* wb = workbook_new(path.c_str());
    if (!wb)
        return fail("cannot create " + path);
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);

    // Cells that look alike share one format, which the workbook owns. The key holds what varies
    // between cells; the font is the same for the whole table and is left out.
    std::map<std::tuple<bool, bool, int, int, int, int>, lxw_format*> formats;
    auto formatFor = [&](bool text, bool centre, const CellBorders& b) {
        const auto key = std::make_tuple(text, centre, int(b.left), int(b.right), int(b.top), int(b.bottom));
        auto it = formats.find(key);
        if (it != formats.end())
            return it->second;
        lxw_format* f = workbook_add_format(wb);
        if (text)
            format_set_num_format(f, "@");
        if (!table.fontName.empty())
            format_set_font_name(f, table.fontName.c_str());
        if (table.fontSize > 0)
            format_set_font_size(f, table.fontSize);
        if (centre)
            format_set_align(f, LXW_ALIGN_CENTER);
        format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        format_set_left(f, lxwBorder(b.left));
        format_set_right(f, lxwBorder(b.right));
        format_set_top(f, lxwBorder(b.top));
        format_set_bottom(f, lxwBorder(b.bottom));
        formats.emplace(key, f);
        return f;
    };

    std::vector<double> widths(static_cast<std::size_t>(colCount), 0.0);
    lxw_error err = LXW_NO_ERROR;
    for (int r = 0; r < rowCount && err == LXW_NO_ERROR; ++r) {
        const auto& row = table.rows[static_cast<std::size_t>(r)];
        for (int c = 0; c < colCount && err == LXW_NO_ERROR; ++c) {
            // A negative textFromColumn means that no column is forced to text.
            const bool text = table.textFromColumn >= 0 && c >= table.textFromColumn;
            lxw_format* f = formatFor(text, r == 0 || table.centreAllRows, TableCellBorders(r, c, rowCount, colCount));
            // Null where the row is shorter than the table; such a cell is still written as a
            // blank so that it gets its borders.
            const std::string* cell = c < static_cast<int>(row.size()) ? &row[static_cast<std::size_t>(c)] : nullptr;
            if (!cell || cell->empty())
                err = worksheet_write_blank(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), f);
            else if (!text && isPlainNumber(*cell))
                err = worksheet_write_number(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), std::strtod(cell->c_str(), nullptr), f);
            else
                err = worksheet_write_string(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), cell->c_str(), f);
            if (cell)
                widths[static_cast<std::size_t>(c)] = std::max(widths[static_cast<std::size_t>(c)], TextCellWidth(*cell));
        }
    }
    // Fit the columns: character cells scaled by the font size, plus a margin.
    const double scale = table.fontSize > 0 ? table.fontSize / 11.0 : 1.0;
    // A widest text of 10 cells gives a column of 11 at font size 11 and of 21 at size 22; an
    // empty column gets at least 2.
    for (int c = 0; c < colCount && err == LXW_NO_ERROR; ++c)
        err = worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                                   std::max(2.0, widths[static_cast<std::size_t>(c)] * scale + 1.0), nullptr);
    // Runs after an error too, since it also frees the workbook and its formats; wb and ws must
    // not be used afterwards. An earlier cell or column error is reported ahead of one from
    // closing.
    const lxw_error closed = workbook_close(wb);
    if (err != LXW_NO_ERROR)
        return fail(lxw_strerror(err));
    if (closed != LXW_NO_ERROR)
        return fail(lxw_strerror(closed));
    return true;
}

} // namespace nubrix
