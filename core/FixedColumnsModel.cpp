/*
 * Presents a sliding window of the log grid model's rows and keeps no cells of its own. Reads go
 * straight to the source, shifted by top_, while SetWindow resizes and moves the window and tells
 * the views. Column and data changes of the source are passed on but its row changes are not, so
 * the window follows those only through SetWindow.
 */
#include "core/FixedColumnsModel.h"

#include "core/LogGridModel.h"

#include <algorithm>

namespace nubrix {

FixedColumnsModel::FixedColumnsModel(LogGridModel* source, QObject* parent) : QAbstractTableModel(parent), src_(source)
{
    // The source signals this before its own count changes, so columnCount still gives the old
    // number, as beginInsertColumns needs.
    connect(src_, &QAbstractItemModel::columnsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) { beginInsertColumns({}, first, last); });
    connect(src_, &QAbstractItemModel::columnsInserted, this, [this] { endInsertColumns(); });
    connect(src_, &QAbstractItemModel::columnsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { beginRemoveColumns({}, first, last); });
    connect(src_, &QAbstractItemModel::columnsRemoved, this, [this] { endRemoveColumns(); });
    connect(src_, &QAbstractItemModel::dataChanged, this, [this] {
        if (rows_ > 0 && columnCount() > 0)
            emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1));
    });
}

int FixedColumnsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int FixedColumnsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : src_->columnCount();
}

QVariant FixedColumnsModel::data(const QModelIndex& index, int role) const
{
    // With top_ 500, row 3 of the window reads source row 503.
    return index.isValid() ? src_->data(src_->index(top_ + index.row(), index.column()), role) : QVariant();
}

QVariant FixedColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    return src_->headerData(section, orientation, role);
}

Qt::ItemFlags FixedColumnsModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

void FixedColumnsModel::SetWindow(int top, int count)
{
    count = std::max(0, count);
    if (count > rows_) {
        beginInsertRows({}, rows_, count - 1);
        rows_ = count;
        endInsertRows();
    } else if (count < rows_) {
        beginRemoveRows({}, count, rows_ - 1);
        rows_ = count;
        endRemoveRows();
    }
    top_ = std::max(0, top);
    // Moving the window adds or removes no rows, so the views learn of the new contents only from
    // this signal.
    if (rows_ > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1));
}

} // namespace nubrix
