/*
 * Shows the log as two table views over one model. The grid holds the scrolling columns, and an
 * overlay on top of its vertical header shows the fixed columns through a model that covers just a
 * window of rows. Scroll bar and row signals lead to updateWindow, which moves that window and the
 * overlay's pixel shift; changes of column width lead to updateFrozen, which sizes the overlay and
 * the header room under it. Both views paint through one delegate, which turns either model's
 * index into a grid row. Callers use grid rows counted from 1, while model rows count from 0.
 */
#include "core/LogGridView.h"

#include "core/FixedColumnsModel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>

namespace nubrix {

// QTableView places its rows by the vertical header's offset, even when that header is hidden. The
// value is kept so that updateGeometries can set it again.
void FixedColumnsView::SetShift(int pixels)
{
    shift_ = pixels;
    verticalHeader()->setOffset(shift_);
    viewport()->update();
}

void FixedColumnsView::updateGeometries()
{
    QTableView::updateGeometries();
    // The base layout can set the offset from this view's own scroll bar, which would undo the
    // shift.
    verticalHeader()->setOffset(shift_);
}

void ViewerDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const LogGridModel* m = nullptr;
    int row = index.row() + 1;
    // Overlay rows count from the top of the window: index row 2 with Top() 40 is grid row 43. Any
    // other model is cast to LogGridModel unchecked, so the delegate must serve only views over
    // these two models.
    if (auto* f = qobject_cast<const FixedColumnsModel*>(index.model())) {
        m = f->Source();
        row += f->Top();
    } else {
        m = static_cast<const LogGridModel*>(index.model());
    }
    DrawViewerCell(*painter, *m, index.column(), row, option.rect, option.state & QStyle::State_Selected,
                   option.palette, option.state & QStyle::State_Active);
}

ViewerGrid::ViewerGrid(LogGridModel* model, QWidget* parent)
    : QTableView(parent), model_(model), fixedModel_(new FixedColumnsModel(model, this)),
      frozen_(new FixedColumnsView(this))
{
    setModel(model_);
    setItemDelegate(new ViewerDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setMinimumSectionSize(4);
    // The vertical header holds the room of the fixed columns, under the overlay.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setHighlightSections(false);

    frozen_->setObjectName(QStringLiteral("VwrGrid1Fixed"));
    frozen_->setModel(fixedModel_);
    frozen_->setItemDelegate(itemDelegate());
    frozen_->setSelectionMode(QAbstractItemView::NoSelection);
    frozen_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    frozen_->setFocusPolicy(Qt::NoFocus);
    frozen_->setWordWrap(false);
    frozen_->verticalHeader()->hide();
    frozen_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    frozen_->verticalHeader()->setMinimumSectionSize(1);
    frozen_->horizontalHeader()->setHighlightSections(false);
    frozen_->horizontalHeader()->setSectionsMovable(false);
    frozen_->horizontalHeader()->setMinimumSectionSize(4);
    frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setFrameShape(QFrame::NoFrame);
    // Mouse events of an item view arrive at its viewport, so the filter sits there and not on the
    // view.
    frozen_->viewport()->installEventFilter(this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateWindow(); });
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { updateWindow(); });
    connect(model_, &QAbstractItemModel::rowsInserted, this, [this] { updateWindow(); });
    connect(model_, &QAbstractItemModel::rowsRemoved, this, [this] { updateWindow(); });
    connect(frozen_->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (column < 2)
            fixedWidths_[column] = size;
        updateFrozen();
    });
    // New columns start out visible in both views; applying the current count again hides each one
    // where it does not belong.
    connect(model_, &QAbstractItemModel::columnsInserted, this, [this] { SetFixedCols(FixedCols()); });
    SetFixedCols(1);
    frozen_->show();
}

// Shows each column in one view and hides it in the other. The count is read back from the model,
// so both views follow what the model holds.
void ViewerGrid::SetFixedCols(int n)
{
    model_->SetFixedCols(n);
    for (int c = 0; c < model_->columnCount(); ++c) {
        const bool fixed = c < model_->FixedCols();
        setColumnHidden(c, fixed);
        frozen_->setColumnHidden(c, !fixed);
    }
    for (int c = 0; c < 2 && c < model_->columnCount(); ++c)
        frozen_->setColumnWidth(c, fixedWidths_[c]);
    const QModelIndex cur = currentIndex();
    // The current cell must not stay in a column that is now hidden: with two fixed columns, a
    // cell in column 1 moves to column 2 of the same row.
    if (cur.isValid() && cur.column() < model_->FixedCols())
        SetCell(cur.row() + 1, model_->FixedCols());
    updateFrozen();
}

void ViewerGrid::SetColWidth(int column, int width)
{
    if (column >= 0 && column < 2)
        fixedWidths_[column] = width;
    setColumnWidth(column, width);
    frozen_->setColumnWidth(column, width);
    updateFrozen();
}

// Asks the view that shows the column, because Qt reports width 0 for a hidden one.
int ViewerGrid::ColWidth(int column) const
{
    return column < FixedCols() ? frozen_->columnWidth(column) : columnWidth(column);
}

// Both views need the same height or their rows would not line up. The number of rows that fit
// changes too, hence the new window.
void ViewerGrid::SetRowHeight(int height)
{
    verticalHeader()->setDefaultSectionSize(height);
    frozen_->verticalHeader()->setDefaultSectionSize(height);
    updateWindow();
}

void ViewerGrid::updateWindow()
{
    // rowAt gives -1 when no row lies at the top edge, as in an empty log; the window then starts
    // at 0.
    const int top = std::max(0, rowAt(0));
    const int height = std::max(1, verticalHeader()->defaultSectionSize());
    // The 2 extra rows cover those cut at the top and bottom: 205 pixels at height 20 give 12.
    // With 100 model rows and top 95, the window is held to the 5 that are left.
    const int visible = viewport()->height() / height + 2;
    fixedModel_->SetWindow(top, std::min(visible, model_->rowCount() - top));
    // At the end of the list the first row may be cut at the top.
    frozen_->SetShift(std::max(0, -rowViewportPosition(top)));
}

void ViewerGrid::updateFrozen()
{
    int width = 0;
    for (int c = 0; c < model_->FixedCols() && c < model_->columnCount(); ++c)
        width += frozen_->columnWidth(c);
    verticalHeader()->setFixedWidth(width);
    const int f = frameWidth();
    // The overlay spans titles and viewport but not the horizontal scroll bar. Its title row gets
    // the grid's height, so the first records start level.
    frozen_->setGeometry(f, f, width, viewport()->height() + horizontalHeader()->height());
    frozen_->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
}

void ViewerGrid::resizeEvent(QResizeEvent* event)
{
    // The base class goes first, since both updates read the new viewport size.
    QTableView::resizeEvent(event);
    updateFrozen();
    updateWindow();
}

int ViewerGrid::Row() const
{
    const QModelIndex cur = currentIndex();
    return cur.isValid() ? cur.row() + 1 : 0;
}

int ViewerGrid::Col() const
{
    const QModelIndex cur = currentIndex();
    return cur.isValid() ? cur.column() : model_->FixedCols();
}

void ViewerGrid::SetRow(int row) { SetCell(row, Col()); }

void ViewerGrid::SetCol(int column) { SetCell(std::max(1, Row()), column); }

// Moves the current cell, limited to the record rows and scrolling columns; without rows nothing
// happens. std::clamp needs ordered bounds, so the model must have more columns than fixed ones.
void ViewerGrid::SetCell(int row, int column)
{
    const int rows = model_->rowCount();
    if (rows < 1)
        return;
    row = std::clamp(row, 1, rows);
    column = std::clamp(column, model_->FixedCols(), model_->columnCount() - 1);
    const QModelIndex index = model_->index(row - 1, column);
    setCurrentIndex(index);
    scrollTo(index);
}

int ViewerGrid::TopRow() const
{
    const int r = rowAt(0);
    return r < 0 ? 0 : r + 1;
}

void ViewerGrid::Repaint()
{
    viewport()->update();
    frozen_->viewport()->update();
}

void ViewerGrid::keyPressEvent(QKeyEvent* event)
{
    const QString t = event->text();
    // Blank and above count as characters, except DEL; Enter and Escape lie below 0x20 and go to
    // the base class. Characters are kept from it, as its keyboard search would move the current
    // cell.
    const bool character = !t.isEmpty() && t.at(0).unicode() >= 0x20 && t.at(0) != QChar(0x7F) &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (character) {
        emit CharKeyPressed(t);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

bool ViewerGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == frozen_->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        auto* m = static_cast<QMouseEvent*>(event);
        const QModelIndex index = frozen_->indexAt(m->position().toPoint());
        if (event->type() == QEvent::MouseButtonPress && m->button() == Qt::LeftButton && index.isValid())
            emit FixedCellPressed(fixedModel_->Top() + index.row() + 1, index.column());
        // Presses and double clicks end here whether or not a signal was sent, so the overlay
        // never handles them itself.
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

} // namespace nubrix
