#pragma once
// The previous-QSO list's model: the list's rows, read from the engine when
// a cell is drawn.
#include "engine/LogRecords.h"

#include <QAbstractTableModel>

namespace nubrix {

class PreviousQsoList;

// The list's rows read from the engine on demand.
class PreviousQsoModel : public QAbstractTableModel {
public:
    // Owned by the list.
    explicit PreviousQsoModel(PreviousQsoList& list);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Reset();

private:
    const QsoRecord* row(int r) const;
    PreviousQsoList& list_;
    mutable int cachedRow_ = -1;
    mutable QsoRecord cache_{};
};

} // namespace nubrix
