/*
 * Feeds the viewer's table by turning Qt's cell requests into calls on the viewer, and holds no
 * record data itself. Cell text comes from MasGridDrawCell, which takes grid rows counted from 1,
 * so data adds 1 to the model row. The row count follows form_.RowCount, which the viewer sets
 * before it calls Reset to have everything fetched again.
 */
#include "awards/MasterGridModel.h"

#include "core/EnvSettings.h"
#include "awards/MasterRecords.h"
#include "awards/MasterViewer.h"

#include <algorithm>

namespace nubrix {

MasterGridModel::MasterGridModel(MasterViewer& form) : QAbstractTableModel(&form), form_(form) { }

int MasterGridModel::rowCount(const QModelIndex& parent) const
{
    // RowCount counts the title row too, so 11 there gives 10 model rows. A valid parent has no
    // children in a flat table.
    return parent.isValid() ? 0 : std::max(0, form_.RowCount - 1);
}

int MasterGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 21; }

QVariant MasterGridModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = index.row() + 1;
    switch (role) {
    case Qt::DisplayRole: return form_.MasGridDrawCell(index.column(), row);
    case Qt::TextAlignmentRole:
        return index.column() == 0 ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        if (TheEnvSettings.AltRowColour && row % 2 == 1)
            return ToQColor(TheEnvSettings.AltRowColor);
        return {};
    default: return {};
    }
}

QVariant MasterGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= 21)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(MasterColumnTitles()[std::size_t(section)]);
    if (role == Qt::TextAlignmentRole) {
        const bool left = section == 4 || section == 5 || (section >= 7 && section <= 19);
        return left ? int(Qt::AlignLeft | Qt::AlignVCenter) : int(Qt::AlignCenter);
    }
    if (role == Qt::BackgroundRole)
        return ToQColor(TheEnvSettings.MasList);
    return {};
}

void MasterGridModel::Reset()
{
    beginResetModel();
    endResetModel();
}

} // namespace nubrix
