#pragma once
// The master data viewer's grid model: the areas read from the master file
// when a cell is drawn.
#include <QAbstractTableModel>

namespace nubrix {

class MasterViewer;

// The grid's rows read from the master file on demand; one row is cached
// so that a row's 21 cells cost one read. Grid row r is model row r - 1
// (the titles are the header).
class MasterGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit MasterGridModel(MasterViewer& form);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Reset();

private:
    MasterViewer& form_;
};

} // namespace nubrix
