#pragma once
// The model of the log grid's frozen left columns: a window of the log grid
// model's rows.
#include <QAbstractTableModel>

namespace nubrix {

class LogGridModel;

// The rows the fixed-column overlay shows: a window of the grid's rows as
// many as are visible, so that a million records never reach the overlay.
class FixedColumnsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit FixedColumnsModel(LogGridModel* source, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // top: the first model row of the grid that is shown; count rows from there.
    void SetWindow(int top, int count);
    int Top() const { return top_; }
    LogGridModel* Source() const { return src_; }

private:
    LogGridModel* src_;
    int top_ = 0, rows_ = 0;
};

} // namespace nubrix
