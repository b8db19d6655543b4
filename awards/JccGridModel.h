#pragma once
// The area-code entry dialog's grid model: its twelve rows.
#include <QAbstractTableModel>

namespace nubrix {

class AreaCodeEntry;

// The twelve rows of the dialog; a row is black when its key field begins
// with the key typed, red otherwise.
class JccGridModel : public QAbstractTableModel {
public:
    explicit JccGridModel(AreaCodeEntry& form);
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 12; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 21; }
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    AreaCodeEntry& form_;
};

} // namespace nubrix
