// The index list: its rows along an index, keys, wheel, clicks and the
// edit window that follows.
#include "search/IndexList.h"

#include "core/EnvSettings.h"
#include "core/InputWindow.h"
#include "core/MainWindow.h"
#include "core/Program.h"
#include "engine/Nubrix50.h"
#include "platform/FramePlacement.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"
#include "core/TextHelpers.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace nubrix {

// Shows a window of rows along an index or in record order and moves through it by keys, wheel and
// clicks. The log block's current record is the working position: position() sets it, step() moves
// it and Refill reads the rows from it. RowRecNo holds each row's record number, 0 for an empty
// row, and must change together with the model's Rows. select() passes the block's record to the
// edit window, so the block has to stand on the chosen row's record first.
IndexList* TheIndexList = nullptr;

// The ten cached rows.
class IndexListModel : public QAbstractTableModel {
public:
    explicit IndexListModel(IndexList& list) : QAbstractTableModel(&list), list_(list) {}
    std::array<ViewRow, IndexList::kRows> Rows;
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : IndexList::kRows; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 15; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid())
            return {};
        const std::size_t r = std::size_t(index.row());
        if (role == Qt::TextAlignmentRole && index.column() == 0)
            return int(Qt::AlignCenter);
        // A row without a record number stays blank, whatever text its cached strings still hold.
        if (role != Qt::DisplayRole || list_.RowRecNo[r] <= 0)
            return {};
        if (index.column() == 0)
            return list_.RowRecNo[r];
        // Column 0 is the record number, so column c shows item c - 1.
        return fromCp932(Rows[r].Items[std::size_t(index.column() - 1)]);
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, o, role);
        if (section == 0)
            return QStringLiteral("No");
        return list_.ColumnTitle ? list_.ColumnTitle(section) : QString::number(section);
    }
    // Needed after each change to Rows or RowRecNo, since the view is not told of it in another
    // way.
    void Changed() { emit dataChanged(index(0, 0), index(IndexList::kRows - 1, 14)); }

private:
    IndexList& list_;
};

namespace {

// Left, top, width and height, then the widths of columns 1 to 14. place() does not read the
// closing 9.
const char* const kListDefault = "8,9,800,360,70,68,52,27,24,44,28,54,22,26,86,180,190,180,9";

} // namespace

IndexList::IndexList(LogBlock& log, IniAccess& main, QWidget* parent) : QDialog(parent), log_(log), main_(main)
{
    setObjectName(QStringLiteral("Form2"));
    Grid1 = new QTableView(this);
    Grid1->setObjectName(QStringLiteral("Grid1"));
    Model = new IndexListModel(*this);
    Grid1->setModel(Model);
    Grid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid1->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid1->verticalHeader()->hide();
    Grid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Grid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Both are watched because keys reach the grid itself while wheel events reach its viewport.
    Grid1->installEventFilter(this);
    Grid1->viewport()->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Grid1);
    connect(Grid1, &QTableView::clicked, this, [this](const QModelIndex& i) { RowClick(i.row()); });
    connect(Grid1, &QTableView::doubleClicked, this, [this] { accept(); });
}

IndexList::~IndexList()
{
    // The list is a child of the main window, which may delete it first; with the pointer cleared,
    // ReleaseIndexList then deletes nothing.
    if (TheIndexList == this)
        TheIndexList = nullptr;
}

int IndexList::ShowIndexList(int kind)
{
    Kind = kind == 16 || kind == 17 ? kind : 24;
    // An empty log has no rows to walk (stale ones must not show).
    if (log_.RecordCount() <= 0) {
        RowRecNo.fill(0);
        Model->Changed();
        return 0;
    }
    setWindowTitle(Kind == 16   ? QStringLiteral("コールサイン順一覧")
                   : Kind == 17 ? QStringLiteral("JCC/Gコード順一覧")
                                : QStringLiteral("入力順一覧"));
    place();
    // Runs until the dialog closes; showEvent fills the rows from the block's current record.
    return exec();
}

int IndexList::CurrentRow() const { return Grid1->currentIndex().isValid() ? Grid1->currentIndex().row() : -1; }

// Reads the record by number, then sets the callsign or code index to that same record by the
// first six characters of its key, so that a following step() goes on from there.
void IndexList::position(int recno)
{
    if (recno <= 0 || ZVK_read(&log_, recno, 3) != 0)
        return;
    if (Kind == 16)
        ZVK_idxrmv(&log_, recno, 16, std::string(log_.KeyText, 6).c_str());
    else if (Kind == 17)
        ZVK_idxrmv(&log_, recno, 17, std::string(log_.Qso.Code, 6).c_str());
}

// Wraps around: a skip that fails, as at the last record, goes on at the other end of the order.
void IndexList::step(int direction)
{
    if (ZVK_skip(&log_, direction, Kind) != 0) {
        if (direction > 0)
            ZVK_top(&log_, Kind);
        else
            ZVK_btm(&log_, Kind);
    }
}

// Takes the texts from the block, which must already stand on recno.
void IndexList::readRow(int row, int recno)
{
    RowRecNo[std::size_t(row)] = recno;
    QsoRecordToStrings(log_.Qso, Model->Rows[std::size_t(row)]);
}

void IndexList::select(int row)
{
    // Keeps the current column; with no current cell that is -1, which becomes 0.
    Grid1->setCurrentIndex(Model->index(row, std::max(0, Grid1->currentIndex().column())));
    if (LoadRecordToEditWindow && log_.CurRecNo() > 0)
        LoadRecordToEditWindow(log_);
}

bool IndexList::Refill()
{
    const int first = log_.CurRecNo();
    if (log_.RecordCount() <= 0 || first <= 0) {
        RowRecNo.fill(0);
        Model->Changed();
        return false;
    }
    position(first);
    readRow(0, first);
    // The rows repeat when the log holds fewer than ten records.
    for (int r = 1; r < kRows; ++r) {
        step(1);
        readRow(r, log_.CurRecNo());
    }
    Model->Changed();
    // Filling the rows left the block on the last one, so it goes back to the first before
    // select() loads the edit window.
    position(first);
    select(0);
    return true;
}

void IndexList::PageMove(int direction)
{
    if (RowRecNo[0] <= 0)
        return;
    position(RowRecNo[0]);
    // One step less than a page keeps one row in view: in a long log, records 1 to 10 are followed
    // by 10 to 19, and paging back from there shows 1 to 10 again.
    for (int i = 0; i < kRows - 1; ++i)
        step(direction);
    Refill();
}

void IndexList::LineMove(int direction)
{
    const int row = CurrentRow();
    if (row < 0 || RowRecNo[std::size_t(row)] <= 0)
        return;
    position(RowRecNo[std::size_t(row)]);
    step(direction);
    const int recno = log_.CurRecNo();
    int to = row + direction;
    if (to < 0 || to >= kRows) {
        // At the top or bottom the rows scroll and the new record comes in.
        to = to < 0 ? 0 : kRows - 1;
        auto& rows = Model->Rows;
        if (direction > 0) {
            // The row that leaves is turned round to the free end, where readRow overwrites it.
            // Numbers and texts rotate alike, so only one record has to be read; this relies on
            // direction being 1 or -1.
            std::rotate(RowRecNo.begin(), RowRecNo.begin() + 1, RowRecNo.end());
            std::rotate(rows.begin(), rows.begin() + 1, rows.end());
        } else {
            std::rotate(RowRecNo.rbegin(), RowRecNo.rbegin() + 1, RowRecNo.rend());
            std::rotate(rows.rbegin(), rows.rbegin() + 1, rows.rend());
        }
        readRow(to, recno);
        Model->Changed();
    }
    select(to);
}

void IndexList::RowClick(int row)
{
    if (row < 0 || row >= kRows || RowRecNo[std::size_t(row)] <= 0)
        return;
    position(RowRecNo[std::size_t(row)]);
    select(row);
}

void IndexList::place()
{
    // Eleven rows and the frame; the width between 200 and the screen's.
    const int h = Grid1->horizontalHeader()->height() + kRows * Grid1->verticalHeader()->defaultSectionSize() + 32;
    const int screenWidth = screen() ? screen()->availableGeometry().width() : 4096;
    setMinimumSize(200, h);
    setMaximumSize(screenWidth, h);
    // place() runs before exec and again on showing; the size limits are renewed each time, but
    // the stored frame is applied once, so later moves by the user stay.
    if (placed_)
        return;
    placed_ = true;
    const std::vector<std::string> f = SplitCommaText(main_.ReadString("Config", "List", kListDefault));
    auto at = [&](std::size_t i, int def) { return i < f.size() && !f[i].empty() ? std::atoi(f[i].c_str()) : def; };
    // The stored frame, as the other windows keep theirs (no creeping).
    PlaceFrame(this, at(0, 8), at(1, 9), std::max(200, at(2, 800)), std::max(h, at(3, 360)));
    for (int c = 1; c <= 14; ++c) {
        const int w = at(std::size_t(3 + c), 64);
        // A stored width under 8 would leave a column hardly visible, so it becomes 64.
        Grid1->setColumnWidth(c, w < 8 ? 64 : w);
    }
    Grid1->setColumnWidth(0, Grid1->fontMetrics().horizontalAdvance(QString::number(log_.RecordCount())) + 12);
}

void IndexList::showEvent(QShowEvent* event)
{
    place();
    QDialog::showEvent(event);
    Refill();
    Grid1->setFocus();
}

// QDialog ends both accept and reject here, so the layout is saved whichever way the dialog
// closes. Column 0 is left out because place() derives its width from the record count.
void IndexList::done(int r)
{
    const QRect g = StoredFrame(this);
    std::string s = std::to_string(g.x()) + "," + std::to_string(g.y()) + "," + std::to_string(g.width()) + "," +
        std::to_string(g.height());
    for (int c = 1; c <= 15; ++c)
        s += "," + std::to_string(c < 15 ? Grid1->columnWidth(c) : 9);
    main_.WriteString("Config", "List", s);
    QDialog::done(r);
}

bool IndexList::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel && watched == Grid1->viewport()) {
        // One wheel event moves one row whatever its size, and returning true keeps the grid from
        // scrolling by itself.
        LineMove(static_cast<QWheelEvent*>(event)->angleDelta().y() < 0 ? 1 : -1);
        return true;
    }
    if (event->type() == QEvent::KeyPress && watched == Grid1) {
        auto* k = static_cast<QKeyEvent*>(event);
        switch (k->key()) {
        case Qt::Key_PageUp: PageMove(-1); return true;
        case Qt::Key_PageDown: PageMove(1); return true;
        case Qt::Key_Up: LineMove(-1); return true;
        case Qt::Key_Down: LineMove(1); return true;
        // Escape accepts like the other keys, so the caller cannot tell from the result how the
        // list was closed.
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
        case Qt::Key_Space: accept(); return true;
        default: break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void RegisterIndexList()
{
    CreateIndexList = [] {
        // A second call leaves the existing list in place.
        if (!TheMainWindow || TheIndexList)
            return;
        TheIndexList = new IndexList(LOG, *TheMainWindow->MainAccess, TheMainWindow);
        TheIndexList->LoadRecordToEditWindow = [](LogBlock& log) {
            InputWindow* edit = InputWindows[kEditWindowNo];
            if (!edit)
                return;
            edit->EditRecordNo = log.CurRecNo();
            edit->LoadFromRecord(log.Qso);
            edit->ShownRecordNo = edit->EditRecordNo;
            edit->RecordLoaded = true;
            edit->FirstLbl->setText(QStringLiteral("No%1").arg(edit->EditRecordNo));
            if (edit->IchiLbl)
                edit->IchiLbl->clear();
        };
        // The main grid's titles: its columns 1..14 are the same items.
        TheIndexList->ColumnTitle = [](int column) {
            // The titles start at entry 16 of the main window's text table for column 1.
            const char* t = TheMainWindow ? TheMainWindow->TextTable[std::size_t(15 + column)] : nullptr;
            return t ? fromCp932(t) : QString();
        };
    };
    ReleaseIndexList = [] {
        delete TheIndexList;
        TheIndexList = nullptr;
    };
    InputWindow::ShowIndexList = [](int kind) { return TheIndexList ? TheIndexList->ShowIndexList(kind) : 0; };
}

} // namespace nubrix
