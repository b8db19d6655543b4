#pragma once
// The main window's log grid model, which holds no rows (each cell is read
// from the engine when it is drawn), and its cell painter; the views are in
// LogGridView.h.
#include "core/EnvSettings.h"
#include "core/MainWindowCells.h"
#include "engine/LogRecords.h"

#include <QAbstractTableModel>
#include <QColor>
#include <array>

namespace nubrix {

// Rows of the model are the grid's rows 1..n (row 0, the titles, is the
// header); model columns are grid columns.
class LogGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // What the model reads: the log, the one-row buffer and its cache
    // (the grid row last read, -1 = none), list U, the settings and the titles.
    struct Source {
        LogBlock* Block = nullptr;
        QsoRecord* RowBuffer = nullptr;
        int* RowCache = nullptr;
        UserListHandle* UserList = nullptr;
        const EnvSettings* Env = nullptr;
        const std::array<const char*, 35>* Titles = nullptr; // entries 15..31
    };
    explicit LogGridModel(const Source& source, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Grid rows, titles included (at least 2); rows 1..n-1 show records
    // n-1 .. 1 or 1 .. n-1. A change is rows inserted or removed at the
    // newest end, never a reset.
    int GridRowCount() const { return rows_ + 1; }
    void SetGridRowCount(int gridRows);
    int GridColCount() const { return cols_; }
    void SetGridColCount(int cols);
    bool Descending() const { return descending_; }
    void SetDescending(bool on);
    // Detached: no engine call and no look at the log at all.
    bool Drawing() const { return drawing_; }
    void SetDrawing(bool on);
    // Fixed columns (1 or 2), drawn in the fixed colour.
    int FixedCols() const { return fixed_; }
    void SetFixedCols(int n);
    QColor FixedColor;
    QColor TextColor;

    // The record of a grid row; 0 when the row shows none.
    int RecordOfGridRow(int row) const;
    // Reads the row into the buffer unless it is the cached row; false when
    // detached, outside the records or when the read fails.
    bool ReadRow(int row) const;
    // Cell text of grid row (1..) and column, as drawn (CP932 bytes).
    std::string CellText(int row, int column) const;
    QString CellString(int row, int column) const;
    // The fill of a data cell: the own-callsign colour, the alternate-row
    // colour, or invalid for none.
    QColor CellFill(int row, int column, bool selected) const;
    // Engine calls made for cells so far.
    long EngineCalls() const { return engineCalls_; }
    // Cells changed under the model (another record, another setting).
    void Refresh();

private:
    Source src_;
    int rows_ = 1; // model rows = grid rows - 1
    int cols_ = kViewerColumns;
    int fixed_ = 1;
    bool descending_ = false;
    bool drawing_ = true;
    mutable long engineCalls_ = 0;
};

// Draws one cell of grid row row (0 = titles): fixed cells in the fixed
// colour, others over their fill; text left-aligned 2 pixels in (the record
// number and titles before column 15 centred), single line, vertically
// centred, '&' as it is.
void DrawViewerCell(QPainter& painter, const LogGridModel& model, int column, int row, const QRect& rect, bool selected,
                    const QPalette& palette, bool active);

} // namespace nubrix
