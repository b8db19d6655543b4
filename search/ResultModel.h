#pragma once
// The search result list's model: the hits' records, read from the engine
// when a cell is drawn.
#include <QAbstractTableModel>
#include <memory>
#include <vector>

#include "engine/LogRecords.h"

namespace nubrix {

// Rows of record numbers; a row's cells come from one engine read, cached.
class ResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    ResultModel(LogBlock& log, std::vector<int>& rows, std::vector<char>& marks, UserListHandle* users,
                QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void Reset();
    // Draws the row again from the log.
    void RefreshRow(int row);

private:
    LogBlock& log_;
    std::vector<int>& rows_;
    std::vector<char>& marks_;
    UserListHandle* users_;
    mutable int cachedRow_ = -1;
    mutable std::unique_ptr<QsoRecord> cache_;
};

} // namespace nubrix
