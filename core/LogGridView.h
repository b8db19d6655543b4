#pragma once
// The main window's log grid as it is shown: the view with its frozen left
// columns (an overlay view over a window of the rows) and the cell painter's
// delegate.
#include "core/LogGridModel.h"

#include <QStyledItemDelegate>
#include <QTableView>

namespace nubrix {

class FixedColumnsModel;

// The overlay's view: no scrolling of its own, its rows moved up by the
// pixels that the grid's first row is cut by.
class FixedColumnsView : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;
    void SetShift(int pixels);

protected:
    void updateGeometries() override;

private:
    int shift_ = 0;
};

class ViewerDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The grid of the main window in the coordinates of the log: row 0 titles,
// rows 1..RowCount()-1 records, columns 0..ColCount()-1. The fixed columns
// are hidden here and shown by an overlay view that lies over the vertical
// header, which only keeps their room.
class ViewerGrid : public QTableView {
    Q_OBJECT
public:
    ViewerGrid(LogGridModel* model, QWidget* parent = nullptr);

    LogGridModel* Model() const { return model_; }
    QTableView* Frozen() const { return frozen_; }

    int Row() const;
    void SetRow(int row);
    int Col() const;
    void SetCol(int column);
    void SetCell(int row, int column);
    int RowCount() const { return model_->GridRowCount(); }
    // Rows (titles included; at least 2) as the reopening code sets them.
    void SetRowCount(int rows) { model_->SetGridRowCount(rows); }
    int ColCount() const { return model_->GridColCount(); }
    void SetColCount(int cols) { model_->SetGridColCount(cols); }
    int FixedCols() const { return model_->FixedCols(); }
    void SetFixedCols(int n);
    int ColWidth(int column) const;
    void SetColWidth(int column, int width);
    void SetRowHeight(int height);
    // The grid row at the top of the visible rows.
    int TopRow() const;
    // Repaints every visible cell (both views).
    void Repaint();

signals:
    // A character key (text, no control characters).
    void CharKeyPressed(const QString& text);
    // A press of the left button on a record row of the fixed columns.
    void FixedCellPressed(int row, int column);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateFrozen();
    // The overlay's rows follow the grid's first visible row.
    void updateWindow();
    LogGridModel* model_;
    FixedColumnsModel* fixedModel_;
    FixedColumnsView* frozen_;
    int fixedWidths_[2] = {64, 64};
};

} // namespace nubrix
