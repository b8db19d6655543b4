// The main window's log grid: building it, its fonts, rows, order, jumps,
// mouse and keys, the reload of shared data and the row of a new QSO.
#include "core/MainWindow.h"
#include "core/LogGridModel.h"
#include "core/LogGridView.h"
#include "core/InputWindow.h"
#include "core/ByteLimitedEdit.h"

#include "core/LineInputDialog.h"
#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "engine/Nubrix50.h"
#include "platform/FixedFont.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cstring>

namespace nubrix {

namespace {

// Enter and leave of the grid (headers and scroll bars included) and the
// wheel over its cells go to the main window's handlers.
class GridMouse : public QObject {
public:
    // The grid is this object's Qt parent, so it is deleted with the grid and no caller keeps a
    // pointer to it.
    GridMouse(MainWindow* main, ViewerGrid* grid) : QObject(grid), main_(main), grid_(grid)
    {
        // Qt delivers wheel events over the cells to the viewports, not to the grid widget, so
        // both the scrolling part and the frozen columns need the filter. The grid itself is
        // watched for Enter and Leave, which keeps the mouse state unchanged while the pointer
        // moves from the cells to a header or scroll bar.
        grid->installEventFilter(this);
        grid->viewport()->installEventFilter(this);
        grid->Frozen()->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == grid_) {
            if (e->type() == QEvent::Enter)
                main_->CMMouseEnter();
            else if (e->type() == QEvent::Leave)
                main_->CMMouseLeave();
            return false;
        }
        if (e->type() == QEvent::Wheel) {
            main_->WMMouseWheel(static_cast<QWheelEvent*>(e)->angleDelta().y());
            // True ends the event here. Otherwise the view would also scroll by itself, on top of
            // the row step WMMouseWheel has just made.
            return true;
        }
        return false;
    }

private:
    MainWindow* main_;
    ViewerGrid* grid_;
};

// The object name is what findChild goes by later: PMenu1Popup looks up BM1 and N11 this way, so a
// renamed item is no longer found there.
QAction* menuItem(QMenu* menu, const char* name, const QString& text)
{
    QAction* a = menu->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

} // namespace

void MainWindow::buildGrid()
{
    // The model gets addresses, not copies. It sees later changes to the log, the row cache, the
    // settings and the titles without being told, and R21Click can close and reopen LOG in place
    // without building the model again.
    LogGridModel::Source src;
    src.Block = &LOG;
    src.RowBuffer = &ViewerRowBuffer;
    src.RowCache = &ViewerRowCache;
    src.UserList = &UserLists[0];
    src.Env = &TheEnvSettings;
    src.Titles = &TextTable;
    VwrModel = new LogGridModel(src, this);
    VwrModel->SetGridColCount(ViewerColumnCount);

    auto* central = new QWidget(this);
    auto* box = new QVBoxLayout(central);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    VwrGrid1 = new ViewerGrid(VwrModel, central);
    VwrGrid1->setObjectName(QStringLiteral("VwrGrid1"));
    box->addWidget(VwrGrid1, 1);
    Prog1 = new QProgressBar(central);
    Prog1->setObjectName(QStringLiteral("Prog1"));
    Prog1->hide();
    box->addWidget(Prog1);
    setCentralWidget(central);
    setMinimumSize(638, 178);

    connect(VwrGrid1, &ViewerGrid::CharKeyPressed, this, &MainWindow::VwrGrid1KeyPress);
    connect(VwrGrid1, &ViewerGrid::FixedCellPressed, this, &MainWindow::VwrGrid1MouseDown);
    // View rows count from 0, while grid rows keep 0 for the titles, so view row 0 is grid row 1.
    // The record number then depends on the sort order, which RecordOfGridRow resolves.
    connect(VwrGrid1, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        VwrGrid1DblClick(VwrModel->RecordOfGridRow(index.row() + 1), index.column());
    });
    new GridMouse(this, VwrGrid1);

    if (auto* view = findChild<QMenu*>(QStringLiteral("KV3"))) {
        // The old first action is fetched once, before the loop. Inserting each item ahead of that
        // same action keeps the order KT1, KB2, KR4, with the separator after them. In an empty
        // menu it is null, and Qt then appends instead.
        QAction* first = view->actions().isEmpty() ? nullptr : view->actions().first();
        const char* names[3] = {"KT1", "KB2", "KR4"};
        const QString texts[3] = {QStringLiteral("最初のデータ(&T)"), QStringLiteral("最後のデータ(&B)"),
                                  QStringLiteral("ジャンプ(&J)...")};
        for (int tag = 0; tag < 3; ++tag) {
            auto* a = new QAction(texts[tag], view);
            a->setObjectName(QString::fromLatin1(names[tag]));
            a->setData(tag);
            connect(a, &QAction::triggered, this, [this, tag] { KT1Click(tag); });
            view->insertAction(first, a);
        }
        view->insertSeparator(first);
    }
    if (QAction* n25 = findChild<QAction*>(QStringLiteral("N25")))
        connect(n25, &QAction::triggered, this, [this] { N25Click(); });
    if (QAction* q = findChild<QAction*>(QStringLiteral("nQSL1")))
        connect(q, &QAction::triggered, this, [this] { nQSL1Click(); });
    if (QAction* r21 = findChild<QAction*>(QStringLiteral("R21")))
        connect(r21, &QAction::triggered, this, [this] { R21Click(true); });

    PMenu1 = new QMenu(this);
    PMenu1->setObjectName(QStringLiteral("PMenu1"));
    connect(menuItem(PMenu1, "E1", QStringLiteral("データの表示＆修正(&E)")), &QAction::triggered, this,
            [this] { VwrGrid1DblClick(VwrModel->RecordOfGridRow(VwrGrid1->Row()), VwrGrid1->Col()); });
    QAction* n11 = menuItem(PMenu1, "N11", QStringLiteral("入力ウインドウへ転送(&I)"));
    n11->setData(6);
    connect(n11, &QAction::triggered, this, [this] { N23Click(6); });
    PMenu1->addSeparator();
    // BM1 is built blank and disabled because PMenu1Popup copies its text and state from BM2 each
    // time the menu is about to open.
    QAction* bm1 = menuItem(PMenu1, "BM1", QString());
    bm1->setEnabled(false);
    connect(bm1, &QAction::triggered, this, [] {
        if (BM2Click)
            BM2Click();
    });
    buildPopupCommands();
    connect(PMenu1, &QMenu::aboutToShow, this, &MainWindow::PMenu1Popup);
    VwrGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(VwrGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PMenu1->popup(VwrGrid1->viewport()->mapToGlobal(p)); });
}

// Rows run from 1 to the record count. With 500 records in descending order, record 500 is on row
// 1 and record 1 on row 500; in ascending order row and record number agree.
int MainWindow::ViewerRowOf(int record) const { return RowOfRecord(record, LOG.RecordCount(), VwrModel->Descending()); }

// A closed log counts as 0 records, so LOG is not asked for its count while it is closed.
void MainWindow::SetViewerRows() { VwrModel->SetGridRowCount(ViewerRowCount(logOpen_ ? LOG.RecordCount() : 0)); }

void MainWindow::VwrGrid1DrawCell(QPainter& painter, int column, int row, const QRect& rect, bool selected)
{
    DrawViewerCell(painter, *VwrModel, column, row, rect, selected, VwrGrid1->palette(), VwrGrid1->hasFocus());
}

// Sets the font on whichever of the two widgets is given and returns the row height that goes with
// it; the caller has to apply that height. A font 16 pixels high with LSpace 2 gives 18. Fixed
// columns and text colour are set only on a ViewerGrid; other views get just the font.
int MainWindow::ApplyGridFont(QWidget* form, QAbstractItemView* grid)
{
    QFont font = TheEnvSettings.GridFont;
    QColor color = ToQColor(TheEnvSettings.GridFontColor);
    // KSet4 overrides both the chosen font and its colour with the system's fixed font and window
    // text colour.
    if (TheEnvSettings.KSet4) {
        font = SystemFixedFont();
        color = palette().color(QPalette::WindowText);
    }
    if (form)
        form->setFont(font);
    if (grid) {
        grid->setFont(font);
        if (auto* g = qobject_cast<ViewerGrid*>(grid)) {
            g->SetFixedCols(TheEnvSettings.KSet17 ? 2 : 1);
            g->Model()->TextColor = color;
        }
    }
    return QFontMetrics(font).height() + TheEnvSettings.LSpace;
}

// This only registers the grid. Its font and row height are set by the next ApplyGridFonts, which
// skips entries that are null by then.
void MainWindow::AddFontGrid(QAbstractItemView* grid)
{
    if (grid)
        fontGrids_.emplace_back(grid);
}

void MainWindow::ApplyGridFonts()
{
    VwrGrid1->SetRowHeight(ApplyGridFont(nullptr, VwrGrid1));
    for (const auto& g : fontGrids_)
        if (g) {
            const int h = ApplyGridFont(nullptr, g);
            if (auto* t = qobject_cast<QTableView*>(g.data()))
                t->verticalHeader()->setDefaultSectionSize(h);
        }
    VwrGrid1->Repaint();
}

bool MainWindow::GridDrawing() const { return VwrModel->Drawing(); }

void MainWindow::EnableGridDrawing(bool on)
{
    // Forgetting the cached row makes the next paint fetch its data again. Without this, a row
    // read before a reload could still be shown after it.
    ViewerRowCache = -1;
    VwrModel->SetDrawing(on);
    VwrGrid1->Repaint();
}

// Refreshes the titles, rows and tally after a QSO is added. The row selected is that of the last
// record in the log, whatever number is passed in; the number only chooses whose date and time are
// shown. If that record can't be read, the earlier date and time stay.
void MainWindow::ShowNewQso(int record)
{
    QsoRecord q{};
    if (record >= 1 && ZVK_readv(&LOG, record, &q) == 0) {
        // Date and Time are fixed-width fields that may fill their whole width without a
        // terminating zero, hence strnlen.
        texts_[32] = std::string(q.Date, strnlen(q.Date, sizeof q.Date));
        texts_[33] = std::string(q.Time, strnlen(q.Time, sizeof q.Time));
        // TextTable holds bare pointers, and texts_ owns the characters. Assigning to a string may
        // move its buffer, so the pointers must be set again after every assignment.
        TextTable[32] = texts_[32].c_str();
        TextTable[33] = texts_[33].c_str();
    }
    // The row count has to grow first, or in ascending order the new last row would not yet exist
    // for SetRow.
    SetViewerRows();
    VwrGrid1->SetRow(ViewerDescending ? 1 : LOG.RecordCount());
    VwrGrid1->Repaint();
    if (TheEnvSettings.KSet18 && LOG.RecordCount() > 0) {
        LOG.QsoDbf.CurRecNo = LOG.RecordCount();
        TallyWkdCfm(nullptr, LOG, TextTable[34] ? TextTable[34] : "", TheEnvSettings.NonRcv, TheEnvSettings.NoWkd);
    }
}

WindowPlacement MainWindow::ReadWindowPlacement(const std::string& section, const std::string& key)
{
    WindowPlacement p;
    const std::string text = MainIni ? MainIni->ReadString(section, key, "") : std::string();
    // A missing entry, or one starting with a blank or control character, yields the default
    // placement. The unsigned cast keeps bytes from 0x80 up from counting as negative and so as
    // blank.
    if (text.empty() || static_cast<unsigned char>(text[0]) <= ' ')
        return p;
    const char* c = text.c_str();
    // The calls walk one list of numbers, so their order is the stored format: left, top, width,
    // height, flag. Only the low byte of the flag is kept, so 257 becomes 1.
    p.Left = static_cast<int>(TextToInt(c));
    p.Top = static_cast<int>(NextListInt(c));
    p.Width = static_cast<int>(NextListInt(c));
    p.Height = static_cast<int>(NextListInt(c));
    p.Flag = static_cast<int>(NextListInt(c)) & 0xFF;
    return p;
}

void MainWindow::R21Click(bool fromMenu)
{
    // Drawing goes off before the log is closed, so no repaint can read from it while it is shut.
    EnableGridDrawing(false);
    if (logOpen_)
        NubrixClose(&LOG, 0);
    // Cleared before the open, so that after a failure the other methods see a closed log, and the
    // next reload does not close it a second time.
    logOpen_ = false;
    const QByteArray path = QFile::encodeName(DataPath);
    if (NubrixOpen(nullptr, &LOG, path.constData(), 0) != 0) {
        // The grid stays detached from the closed log; the next reload tries again.
        hhMessageBox(QStringLiteral("QSOデータを開き直せませんでした。\r\r") + DataPath,
                     QString::fromLatin1(kProductTitle), MB_ICONERROR);
        return;
    }
    logOpen_ = true;
    // The new row count is in place before drawing resumes, since EnableGridDrawing repaints at
    // once.
    SetViewerRows();
    EnableGridDrawing(true);
    if (fromMenu)
        VwrGrid1->SetRow(ViewerDescending ? 1 : LOG.RecordCount());
    VwrGrid1->Repaint();
}

void MainWindow::KT1Click(int tag)
{
    // Tags 0 and 1 mean the first and last record, not the top and bottom row. With 500 records in
    // descending order, tag 0 goes to row 500 and tag 1 to row 1.
    const int records = logOpen_ ? LOG.RecordCount() : 0;
    const bool down = VwrModel->Descending();
    if (tag == 0 && records > 0)
        VwrGrid1->SetRow(down ? records : 1);
    else if (tag == 1 && records > 0)
        VwrGrid1->SetRow(down ? 1 : records);
    else if (tag == 2 && TheLineInputDialog) {
        std::string text;
        if (TheLineInputDialog->AskLineInput(QStringLiteral("ビューアのジャンプ"),
                                             QStringLiteral("レコード番号 or yy/mm/dd"), 0, text, 69) > 0)
            JumpTo(text);
    }
    VwrGrid1->setFocus();
}

bool MainWindow::JumpTo(const std::string& text)
{
    // While the log is closed or drawing is off, the parser is told there are 0 records.
    const JumpTarget t = ParseJumpText(text, logOpen_ && GridDrawing() ? LOG.RecordCount() : 0);
    int record = t.record;
    if (t.kind == JumpTarget::None)
        return false;
    if (t.kind == JumpTarget::Date) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        record = FindRecordOnOrBefore(LOG, t.dateNumber);
        QApplication::restoreOverrideCursor();
    }
    VwrGrid1->SetRow(ViewerRowOf(record));
    return true;
}

void MainWindow::N25Click()
{
    QAction* n25 = findChild<QAction*>(QStringLiteral("N25"));
    // Until the program has started, a click must not change the order, so the check mark is put
    // back to the order in force.
    if (!Started) {
        n25->setChecked(ViewerDescending);
        return;
    }
    // The selected record stays selected in the other order.
    const int record = VwrModel->RecordOfGridRow(VwrGrid1->Row());
    // The record had to be read before this point, because the same row means another record once
    // the order flips. With 500 records, record 3 moves from row 3 to row 498.
    ViewerDescending = n25->isChecked() ? 1 : 0;
    VwrModel->SetDescending(ViewerDescending);
    if (record > 0)
        VwrGrid1->SetRow(ViewerRowOf(record));
    VwrGrid1->Repaint();
}

void MainWindow::nQSL1Click()
{
    QAction* q = findChild<QAction*>(QStringLiteral("nQSL1"));
    // A ticked but disabled item counts as off.
    const bool on = q->isEnabled() && q->isChecked();
    // The flag column's width is saved here and put back after the column count and fixed columns
    // have changed.
    const int flagWidth = VwrGrid1->ColWidth(kFlagColumn);
    VwrModel->SetGridColCount(on ? kViewerColumns : kViewerColumns - 1);
    VwrGrid1->SetFixedCols(VwrModel->FixedCols());
    VwrGrid1->SetColWidth(kFlagColumn, flagWidth);
    if (on)
        VwrGrid1->SetColWidth(kUserColumn, 48);
    ViewerColumnCount = VwrModel->GridColCount();
    VwrGrid1->Repaint();
}

// The typed character is not used; any key reported here just opens the active input window.
// Numbers above 5 fall back to window 0.
void MainWindow::VwrGrid1KeyPress(const QString&)
{
    if (ActiveInputNo > 5)
        ActiveInputNo = 0;
    LOG_AClick(ActiveInputNo);
}

void MainWindow::VwrGrid1MouseDown(int row, int)
{
    // Only with two fixed columns does a press on a fixed cell select its row. Rows without a
    // record, such as the titles, are ignored.
    if (VwrGrid1->FixedCols() == 2 && VwrModel->RecordOfGridRow(row) > 0)
        VwrGrid1->SetRow(row);
}

void MainWindow::CMMouseEnter()
{
    MouseInViewer = true;
    CursorOverGrid = true;
}

void MainWindow::CMMouseLeave()
{
    MouseInViewer = false;
    CursorOverGrid = false;
}

void MainWindow::WMMouseWheel(int delta)
{
    if (!MouseInViewer)
        return;
    // RowCount includes the title row, so with 501 rows the last one is 500. Each wheel event
    // moves one row, whatever the size of delta, and stops at row 1 and at the last row.
    const int last = VwrGrid1->RowCount() - 1;
    const int row = std::max(1, VwrGrid1->Row());
    VwrGrid1->SetRow(delta <= 0 ? std::min(row + 1, last) : std::max(row - 1, 1));
}

void MainWindow::PMenu1Popup()
{
    QAction* bm1 = PMenu1->findChild<QAction*>(QStringLiteral("BM1"));
    QAction* bm2 = findChild<QAction*>(QStringLiteral("BM2"));
    if (bm1 && bm2) {
        bm1->setText(bm2->text());
        bm1->setEnabled(bm2->isEnabled());
    }
    InputWindow* w =
        ActiveInputNo >= 0 && ActiveInputNo <= 5 ? InputWindows[static_cast<std::size_t>(ActiveInputNo)] : nullptr;
    PMenu1->findChild<QAction*>(QStringLiteral("N11"))->setEnabled(w && w->isVisible());
}

void MainWindow::N23Click(int tag)
{
    const int record = VwrModel->RecordOfGridRow(VwrGrid1->Row());
    // The read makes this record LOG's current one; the item texts and KeyText used below come
    // from it.
    if (!logOpen_ || record <= 0 || ZVK_read(&LOG, record, 3) != 0)
        return;
    if (tag < 1 || tag > 6)
        return;
    InputWindow* w =
        InputWindows[static_cast<std::size_t>(ActiveInputNo >= 0 && ActiveInputNo <= 5 ? ActiveInputNo : 0)];
    if (!w)
        return;
    w->show();
    w->raise();
    w->activateWindow();
    // Must follow the read and precede the ItemText calls, which take their items from LOG.Qso.
    LOG.PointFields();
    // Blank items leave the window's text as it is.
    auto give = [&](ByteLimitedEdit* edit, std::string text) {
        text.resize(cp932::trimRight(text).size());
        if (!text.empty())
            edit->SetTextLimited(fromCp932(text));
    };
    // Tag 6 hands over all of them, the callsign first.
    for (int t = tag == 6 ? 5 : tag; t >= (tag == 6 ? 1 : tag); --t) {
        switch (t) {
        case 1: give(w->Rmk2Ed, ItemText(LOG.Qso, ItRemarks2)); break;
        case 2: give(w->Rmk1Ed, ItemText(LOG.Qso, ItRemarks1)); break;
        case 3: {
            const std::string code = ItemText(LOG.Qso, ItCode);
            give(w->CodeEd, code);
            if (TheEnvSettings.KSet30 && InputWindow::ShowBandMatrix && !cp932::trimRight(code).empty())
                InputWindow::ShowBandMatrix(std::string(cp932::trimRight(code)));
            give(w->QthEd, ItemText(LOG.Qso, ItQTH));
            break;
        }
        case 4: give(w->NameEd, ItemText(LOG.Qso, ItName)); break;
        case 5: {
            const std::string key(LOG.KeyText, strnlen(LOG.KeyText, 20));
            // The callsign ends at the first blank of the key. Without a blank, find returns npos
            // and the whole key is used.
            give(w->CallsEd, key.substr(0, key.find(' ')));
            break;
        }
        }
    }
}

// Returns an empty string when there is no ini file or no entry. Only the letters a to z are
// raised, by hand, so the result does not depend on the locale.
std::string MainWindow::OwnCallsign()
{
    std::string call = MainIni ? MainIni->ReadString("LGets", "Call", "") : std::string();
    for (char& c : call)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return call;
}

} // namespace nubrix
