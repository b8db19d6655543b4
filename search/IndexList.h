#pragma once
// IndexList: ten rows walking the log along one index (callsign, area code
// or entry order) around the current record, wrapping at both ends, with
// the edit window following the selected row.
#include "engine/LogRecords.h"

#include <QDialog>

#include <array>
#include <functional>

class QTableView;

namespace nubrix {

class IniAccess;
class IndexListModel;

class IndexList : public QDialog {
    Q_OBJECT
public:
    static constexpr int kRows = 10;
    IndexList(LogBlock& log, IniAccess& main, QWidget* parent = nullptr);
    ~IndexList() override;

    QTableView* Grid1 = nullptr;
    IndexListModel* Model = nullptr;
    int Kind = 24; // 16 callsign, 17 code, 24 entry order
    // Record numbers of the rows (0: none).
    std::array<int, kRows> RowRecNo{};
    // Receives the selected record (the edit window); null: nobody.
    std::function<void(LogBlock&)> LoadRecordToEditWindow;
    // Column titles 1..15 (the main grid's).
    std::function<QString(int)> ColumnTitle;

    // Shows the list modally for kind (16, 17, anything else entry order);
    // nothing for an empty log.
    int ShowIndexList(int kind);
    // Fills the rows from the current record on; false for an empty log.
    bool Refill();
    // Keys: Page Up/Down 9 records, Up/Down one (the rows scroll at the ends).
    void PageMove(int step);
    void LineMove(int step);
    // A click on a row: that record becomes current.
    void RowClick(int row);
    int CurrentRow() const;

protected:
    void showEvent(QShowEvent* event) override;
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Moves the current record one step along the kind, wrapping.
    void step(int direction);
    void position(int recno);
    void readRow(int row, int recno);
    void select(int row);
    // The size limits, and on the first showing the stored frame and columns.
    void place();

    LogBlock& log_;
    IniAccess& main_;
    bool placed_ = false;
};

extern IndexList* TheIndexList;
// The start list's hooks and the edit window's NextLOG.
void RegisterIndexList();

} // namespace nubrix
