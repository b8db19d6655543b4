/*
 * Feeds a table view from a list of record numbers, reading a record from the log when the view
 * asks for one of its cells. data() keeps the last record it read, so neighbouring cells of a row
 * share one engine read, while Reset() and RefreshRow() discard it and tell the view to ask again.
 * Row numbers and marks are references to vectors owned elsewhere, so code that changes them has
 * to call one of these two afterwards.
 */
#include "search/ResultModel.h"

#include <QApplication>

#include "core/MainWindow.h"
#include "core/MainWindowCells.h"
#include "engine/Nubrix50.h"
#include "platform/TextCodec.h"
#include "search/ListWriters.h"

namespace nubrix {

namespace {
const char* const kTitles[17] = {"No",  "Call", "Date", "Time", "His",      "My",       "Freq", "Mode", "Code",
                                 "G-L", "QSL",  "Name", "QTH",  "Remarks1", "Remarks2", "Flag", "User"};
} // namespace

ResultModel::ResultModel(LogBlock& log, std::vector<int>& rows, std::vector<char>& marks, UserListHandle* users,
                         QObject* parent)
    : QAbstractTableModel(parent), log_(log), rows_(rows), marks_(marks), users_(users),
      cache_(std::make_unique<QsoRecord>())
{
}

int ResultModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int ResultModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : users_ ? 17 : 16; }

QVariant ResultModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const std::size_t row = std::size_t(index.row());
    // The mark list may be shorter than the row list; a row past its end counts as unmarked.
    const bool marked = row < marks_.size() && marks_[row];
    switch (role) {
    case Qt::BackgroundRole: return marked ? QVariant(QApplication::palette().color(QPalette::Highlight)) : QVariant();
    case Qt::ForegroundRole:
        return marked ? QVariant(QApplication::palette().color(QPalette::HighlightedText)) : QVariant();
    case Qt::TextAlignmentRole: return index.column() == 0 ? QVariant(Qt::AlignCenter) : QVariant();
    case Qt::DisplayRole: break;
    default: return {};
    }
    const int recno = rows_[row];
    if (index.column() == 0)
        return recno;
    if (cachedRow_ != index.row()) {
        // An unreadable record shows empty cells.
        if (ZVK_readv(&log_, recno, cache_.get()) != 0)
            return {};
        cachedRow_ = index.row();
    }
    // The user text is not part of the record: it is looked up by the callsign of the cached one.
    if (index.column() == kUserColumn)
        return users_ ? QString::fromLatin1(UserColumnText(*users_, RowCallsign(*cache_))) : QString();
    return fromCp932(QsoColumnText(*cache_, index.column(), false));
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= 17)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The main window's column titles while it is there.
    if (TheMainWindow && TheMainWindow->TextTable[std::size_t(15 + section)])
        return fromCp932(std::string(TrimmedField(TheMainWindow->TextTable[std::size_t(15 + section)])));
    return QString::fromLatin1(kTitles[section]);
}

void ResultModel::Reset()
{
    beginResetModel();
    // The same row number may now stand for another record, so a cached match on the number would
    // show old cells.
    cachedRow_ = -1;
    endResetModel();
}

void ResultModel::RefreshRow(int row)
{
    if (row == cachedRow_)
        cachedRow_ = -1;
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

} // namespace nubrix
