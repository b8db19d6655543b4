#pragma once
// The model of the award tools' grids of texts (the band matrix, the Wkd/Cfm
// tally).
#include <QAbstractTableModel>
#include <QString>
#include <vector>

namespace nubrix {

// A grid of texts computed by a tool (not log rows); row 0 and column 0 are titles.
class TextCellModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    void SetCells(std::vector<std::vector<QString>> cells);
    const std::vector<std::vector<QString>>& Cells() const { return cells_; }
    // Alignment of the cells outside the title row and column (centred by default).
    void SetBodyAlignment(Qt::Alignment a) { bodyAlign_ = a; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<std::vector<QString>> cells_;
    Qt::Alignment bodyAlign_ = Qt::AlignCenter;
};

} // namespace nubrix
