/*
 * Holds one finished table of texts and answers a table view's questions about its size, texts,
 * alignment and title colour.
 */
#include "awards/TextCellModel.h"

#include "core/EnvSettings.h"

#include <utility>

namespace nubrix {

void TextCellModel::SetCells(std::vector<std::vector<QString>> cells)
{
    // The swap sits inside a model reset because the new table may have another shape; views then
    // ask for both sizes anew.
    beginResetModel();
    cells_ = std::move(cells);
    endResetModel();
}

int TextCellModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(cells_.size()); }

int TextCellModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || cells_.empty() ? 0 : int(cells_[0].size());
}

QVariant TextCellModel::data(const QModelIndex& index, int role) const
{
    // An invalid index has -1 as row and column, which becomes a huge unsigned number and fails
    // the same range check.
    const auto r = std::size_t(index.row()), c = std::size_t(index.column());
    if (r >= cells_.size() || c >= cells_[r].size())
        return {};
    if (role == Qt::DisplayRole)
        return cells_[r][c];
    if (role == Qt::TextAlignmentRole)
        return int(r == 0 || c == 0 ? Qt::Alignment(Qt::AlignCenter) : bodyAlign_);
    if (role == Qt::BackgroundRole && (r == 0 || c == 0))
        return ToQColor(TheEnvSettings.Cfm);
    return {};
}

} // namespace nubrix
