/*
 * Serves log records to a table view, reading a record when one of its cells is asked for. Grid
 * rows count from 1, with 0 for the header, and the sort direction maps them to record numbers.
 * Cells of one row share a single engine read through the row buffer and row cache of the source,
 * so whatever changes the mapping must call Refresh to invalidate them. DrawViewerCell paints from
 * the same text and colour methods that data uses.
 */
#include "core/LogGridModel.h"

#include "engine/Nubrix50.h"
#include "platform/TextCodec.h"

#include <QPainter>
#include <QPalette>
#include <algorithm>

namespace nubrix {

namespace {

// Most cells are plain ASCII: those skip the code-page conversion.
QString cellString(const std::string& bytes)
{
    for (unsigned char c : bytes)
        if (c >= 0x80)
            return fromCp932(bytes);
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

} // namespace

LogGridModel::LogGridModel(const Source& source, QObject* parent) : QAbstractTableModel(parent), src_(source) { }

// The table is flat: a valid parent is a cell, and cells have no children.
int LogGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int LogGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

Qt::ItemFlags LogGridModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// gridRows includes the header row, and one data row always remains. Rows are added or removed at
// the end, or at the top when descending, where the newest records stand. Going from 10 to 13 rows
// inserts 10..12 ascending and 0..2 descending, so a view keeps its selection on the same records.
void LogGridModel::SetGridRowCount(int gridRows)
{
    const int rows = std::max(1, gridRows - 1);
    if (rows > rows_) {
        const int first = descending_ ? 0 : rows_;
        beginInsertRows({}, first, first + rows - rows_ - 1);
        rows_ = rows;
        endInsertRows();
    } else if (rows < rows_) {
        const int first = descending_ ? 0 : rows;
        beginRemoveRows({}, first, first + rows_ - rows - 1);
        rows_ = rows;
        endRemoveRows();
    }
    // The cached row number may now stand for another record, so the cache has to go even if the
    // count is unchanged.
    Refresh();
}

void LogGridModel::SetGridColCount(int cols)
{
    // At least 2 columns remain, which matches the largest number of fixed columns.
    cols = std::clamp(cols, 2, kViewerColumns);
    if (cols > cols_) {
        beginInsertColumns({}, cols_, cols - 1);
        cols_ = cols;
        endInsertColumns();
    } else if (cols < cols_) {
        beginRemoveColumns({}, cols, cols_ - 1);
        cols_ = cols;
        endRemoveColumns();
    }
}

void LogGridModel::SetDescending(bool on)
{
    if (descending_ == on)
        return;
    descending_ = on;
    Refresh();
}

// While drawing is off, ReadRow fails at once, so cells other than the record number stay blank
// without an engine call.
void LogGridModel::SetDrawing(bool on)
{
    drawing_ = on;
    Refresh();
}

void LogGridModel::SetFixedCols(int n)
{
    fixed_ = std::clamp(n, 1, 2);
    Refresh();
}

void LogGridModel::Refresh()
{
    // -1 matches no grid row and forces the next ReadRow to go to the engine.
    if (src_.RowCache)
        *src_.RowCache = -1;
    if (rows_ > 0 && cols_ > 0)
        emit dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1));
}

// Returns 0 for the header and for rows outside the table; callers take that as no record.
int LogGridModel::RecordOfGridRow(int row) const
{
    if (row < 1 || row > rows_)
        return 0;
    return RecordOfRow(row, rows_, descending_);
}

// On true, RowBuffer holds the record of this grid row. The cache is keyed by row, not by record,
// so it is valid only until the order or row count changes.
bool LogGridModel::ReadRow(int row) const
{
    if (!drawing_ || !src_.Block || !src_.RowBuffer || !src_.RowCache)
        return false;
    const int record = RecordOfGridRow(row);
    if (record < 1 || record > src_.Block->RecordCount())
        return false;
    if (*src_.RowCache == row)
        return true;
    ++engineCalls_;
    // A failed read may leave the buffer changed, so the old row must not count as cached.
    if (ZVK_readv(src_.Block, record, src_.RowBuffer) != 0) {
        *src_.RowCache = -1;
        return false;
    }
    *src_.RowCache = row;
    return true;
}

std::string LogGridModel::CellText(int row, int column) const
{
    // The record number comes from the row alone and needs no read.
    if (column == 0) {
        // An empty log still has one row, which shows nothing.
        const int record = RecordOfGridRow(row);
        return record > 0 && src_.Block && record <= src_.Block->RecordCount() ? std::to_string(record) : std::string();
    }
    if (column >= cols_ || !ReadRow(row))
        return {};
    if (column == kUserColumn) {
        if (!src_.UserList)
            return {};
        // This lookup runs for each request, since the row cache covers only the record itself.
        ++engineCalls_;
        return UserColumnText(*src_.UserList, RowCallsign(*src_.RowBuffer));
    }
    return QsoColumnText(*src_.RowBuffer, column, src_.Env && src_.Env->KSet24);
}

QString LogGridModel::CellString(int row, int column) const { return cellString(CellText(row, column)); }

QColor LogGridModel::CellFill(int row, int column, bool selected) const
{
    if (column < fixed_ || !src_.Env)
        return {};
    const EnvSettings& env = *src_.Env;
    // The callsign match comes before the row striping and also applies to selected cells. ReadRow
    // has to succeed first, because RowCallsign takes what is in the buffer.
    if (env.SelCl != 0 && ReadRow(row) && SelCallMatches(env.SelCall, RowCallsign(*src_.RowBuffer)))
        return ToQColor(env.SelCl);
    // Odd grid rows are striped, starting with the first data row; a selected row leaves the
    // stripe out so that the highlight shows.
    if (env.AltRowColour && (row & 1) && !selected)
        return ToQColor(env.AltRowColor);
    return {};
}

QVariant LogGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Model rows start at 0 and grid rows at 1, so model row 0 is grid row 1.
    const int row = index.row() + 1;
    switch (role) {
    case Qt::DisplayRole: return CellString(row, index.column());
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter | (index.column() == 0 ? Qt::AlignHCenter : Qt::AlignLeft));
    case Qt::BackgroundRole: {
        if (index.column() < fixed_)
            return FixedColor.isValid() ? QVariant(FixedColor) : QVariant();
        // The model does not know the selection, so it asks for the unselected colour.
        const QColor c = CellFill(row, index.column(), false);
        return c.isValid() ? QVariant(c) : QVariant();
    }
    default: return {};
    }
}

QVariant LogGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= cols_)
        return {};
    switch (role) {
    case Qt::DisplayRole: {
        // The column titles start at entry 15 of Titles: section 0 takes 15 and section 3 takes
        // 18.
        const char* t = src_.Titles ? (*src_.Titles)[static_cast<std::size_t>(15 + section)] : nullptr;
        return t ? fromCp932(t) : QString();
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::AlignVCenter | (section < kFlagColumn ? Qt::AlignHCenter : Qt::AlignLeft));
    case Qt::BackgroundRole: return FixedColor.isValid() ? QVariant(FixedColor) : QVariant();
    default: return {};
    }
}

void DrawViewerCell(QPainter& painter, const LogGridModel& m, int column, int row, const QRect& r, bool selected,
                    const QPalette& palette, bool active)
{
    const QColor text = m.TextColor.isValid() ? m.TextColor : palette.color(QPalette::Text);
    const int single = Qt::TextSingleLine | Qt::AlignVCenter;
    // Header and fixed cells are finished here and show no selection.
    if (row == 0 || column < m.FixedCols()) {
        painter.fillRect(r, m.FixedColor.isValid() ? m.FixedColor : palette.color(QPalette::Button));
        painter.setPen(text);
        const QString s =
            row == 0 ? m.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() : m.CellString(row, column);
        // Header titles are centred before kFlagColumn, but in data rows only the record number
        // is; this matches the alignment data and headerData report.
        const bool centred = row == 0 ? column < kFlagColumn : column == 0;
        painter.drawText(centred ? r : r.adjusted(2, 0, 0, 0), single | (centred ? Qt::AlignHCenter : Qt::AlignLeft),
                         s);
        return;
    }
    const QString s = m.CellString(row, column);
    const QColor fill = m.CellFill(row, column, selected);
    const QPalette::ColorGroup group = active ? QPalette::Active : QPalette::Inactive;
    // A fill colour wins over the highlight, and the text then keeps its normal colour, since
    // HighlightedText is meant for the highlight background.
    if (fill.isValid())
        painter.fillRect(r, fill);
    else if (selected)
        painter.fillRect(r, palette.color(group, QPalette::Highlight));
    painter.setPen(selected && !fill.isValid() ? palette.color(group, QPalette::HighlightedText) : text);
    painter.drawText(r.adjusted(2, 0, 0, 0), single | Qt::AlignLeft, s);
}

} // namespace nubrix
