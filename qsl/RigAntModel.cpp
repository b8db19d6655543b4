/*
 * Presents a RigAntRows table to a Qt view and writes edits straight into it. It holds only a
 * reference, so the table must stay alive while the view uses the model. Changes made to the rows
 * elsewhere stay unnoticed until Reload is called.
 */
#include "qsl/RigAntModel.h"

#include "platform/TextCodec.h"

#include <QApplication>
#include <QPalette>

namespace nubrix {

namespace {

const char* const kTitles[] = {"No", "Freq", "Rig", "Power", "Ant", "High", "Rmks", "Location", "Etc"};

} // namespace

int RigAntModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : table_.RowCount; }
int RigAntModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kRigColumns + 1; }

QVariant RigAntModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // The view counts rows from 0 and the table from 1; grid column 1 is cell 0, as column 0 shows
    // the row number.
    const int row = index.row() + 1;
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return index.column() == 0 ? QVariant(row) : QVariant(fromCp932(table_.Cell(row, index.column() - 1)));
    if (role == Qt::TextAlignmentRole && index.column() == 0)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::BackgroundRole && index.column() == 0)
        return QApplication::palette().button();
    return {};
}

QVariant RigAntModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section > kRigColumns)
        return {};
    if (role == Qt::DisplayRole)
        return QString::fromLatin1(kTitles[section]);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

bool RigAntModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() == 0)
        return false;
    // Only the table in memory changes; the file is written when RigAntTable saves.
    table_.SetCell(index.row() + 1, index.column() - 1, toCp932(value.toString()));
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags RigAntModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (Editable && index.column() > 0)
        f |= Qt::ItemIsEditable;
    return f;
}

// The reset makes views ask for everything again and drops their current index, so the caller must
// set the current row afterwards.
void RigAntModel::Reload()
{
    beginResetModel();
    endResetModel();
}

} // namespace nubrix
