#pragma once
// The Rig/Ant table window's grid model: the rows of the table, edited in
// place.
#include "qsl/RigAntTableRules.h"

#include <QAbstractTableModel>

namespace nubrix {

// RigGrid's rows: column 0 the row number, 1..8 the cells; titles in the header.
class RigAntModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit RigAntModel(RigAntRows& table, QObject* parent = nullptr) : QAbstractTableModel(parent), table_(table) { }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void Reload();
    bool Editable = true;

private:
    RigAntRows& table_;
};

} // namespace nubrix
