/*
 * Runs one dialog in two modes, editing the station rows or choosing one of them, over a
 * RigAntRows table shown through RigAntModel. FormCreate builds the widgets and loads the file
 * once; FormActivate then sets the mode at each showing. Keys, buttons and the digit pause end in
 * closeWith, which records how the window closed and calls done, where an open editor is committed
 * before rows and placement are stored. Changes to Table made outside the model need a Reload and
 * then SetCurrentRow, and RowCount must be kept equal to Table.RowCount.
 */
#include "qsl/RigAntTable.h"
#include "platform/FramePlacement.h"

#include "qsl/RigAntModel.h"
#include "core/SettingsStore.h"
#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

namespace nubrix {

namespace {

// Left, top, width and height, then the widths of grid columns 1 to 8; column 0 is sized from the
// row count instead.
const char* const kDefaultRigWin = "0,0,638,400,37,150,43,160,37,240,98,98";

// Only the file name counts, in any case, so cty.dat is recognised in whatever folder it lies.
bool isCtyDat(const QString& path) { return QFileInfo(path).fileName().toUpper() == QStringLiteral("CTY.DAT"); }

} // namespace

// ---------------------------------------------------------------- window

RigAntTable::RigAntTable(SettingsStore* mainIni, const QString& programDir, QWidget* parent)
    : QDialog(parent), mainIni_(mainIni), programDir_(programDir)
{
    setObjectName(QStringLiteral("Form11"));
    Pause.setSingleShot(true);
    Pause.setInterval(100);
    connect(&Pause, &QTimer::timeout, this, &RigAntTable::PauseDone);
    Ask = [](const QString& text, const QString& caption, unsigned flags) {
        return hhMessageBox(text, caption, flags);
    };
    PickFile = [this](int tag, const QString& current) {
        const QString filter = QString::fromUtf8("Rig/Antﾃﾞｰﾀﾌｧｲﾙ(*.dat)");
        return tag == 0
            ? QFileDialog::getOpenFileName(this, QString::fromUtf8("Rig/Antデータのオープン"), current, filter)
            : QFileDialog::getSaveFileName(this, QString::fromUtf8("Rig/Antデータに名前を付けて保存"), current, filter);
    };
    FormCreate();
}

RigAntTable::~RigAntTable() { FormDestroy(); }

void RigAntTable::FormCreate()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    RigGrid = new QTableView(this);
    RigGrid->setObjectName(QStringLiteral("RigGrid"));
    model_ = new RigAntModel(Table, this);
    RigGrid->setModel(model_);
    RigGrid->verticalHeader()->hide();
    RigGrid->setTabKeyNavigation(true);
    RigGrid->installEventFilter(this);
    // Mouse events of a table view arrive at its viewport, so the filter is needed there as well
    // as on the grid, which gets the keys.
    RigGrid->viewport()->installEventFilter(this);
    InstallGridWheelScroll(RigGrid);
    connect(RigGrid, &QTableView::doubleClicked, this, [this] { RigGridDblClick(); });
    layout->addWidget(RigGrid);

    Panel = new QWidget(this);
    Panel->setObjectName(QStringLiteral("Panel1"));
    auto* pl = new QHBoxLayout(Panel);
    Spin1 = new QSpinBox(Panel);
    Spin1->setObjectName(QStringLiteral("Spin1"));
    Spin1->setRange(0, 99999);
    Spin1->installEventFilter(this);
    if (auto* e = Spin1->findChild<QLineEdit*>())
        InstallNumericKeyFilter(e);
    auto* speed = new QPushButton(QString::fromUtf8("登録件数変更"), Panel);
    speed->setObjectName(QStringLiteral("Speed1"));
    connect(speed, &QPushButton::clicked, this, [this] { Speed1Click(); });
    pl->addWidget(Spin1);
    pl->addWidget(speed);
    Panel->hide();
    layout->addWidget(Panel);

    Status1 = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    Status1->setObjectName(QStringLiteral("Status1"));
    connect(Status1, &QDialogButtonBox::accepted, this, [this] { BitBtn1Click(); });
    connect(Status1, &QDialogButtonBox::rejected, this, [this] { closeWith(27); });
    layout->addWidget(Status1);

    Popup = new QMenu(this);
    auto add = [this](const char* name, const char* text, std::function<void()> f, QKeySequence key = {}) {
        QAction* a = Popup->addAction(QString::fromUtf8(text));
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        // Adding the action to the dialog too lets its shortcut work while the popup menu is
        // closed.
        addAction(a);
        connect(a, &QAction::triggered, this, std::move(f));
    };
    add("N1", "開く...", [this] { N1Click(0); });
    add("N3", "名前を付けて保存...", [this] { N1Click(1); });
    add("N4", "登録件数変更", [this] { N4Click(); });
    add("N61", "１行上へ移動", [this] { N6Click(0); });
    add("N62", "１行下へ移動", [this] { N6Click(1); });
    add(
        "N63", "１行挿入", [this] { N6Click(2); }, QKeySequence(Qt::CTRL | Qt::Key_Insert));
    add(
        "N64", "１行削る", [this] { N6Click(3); }, QKeySequence(Qt::CTRL | Qt::Key_Delete));
    add("N2", "閉じる", [this] { N2Click(); });

    // Placement and column widths from RigWin.
    const std::string win = mainIni_ ? mainIni_->ReadString("QSL", "RigWin", kDefaultRigWin) : kDefaultRigWin;
    if (!win.empty() && static_cast<unsigned char>(win[0]) > ' ') {
        const auto v = SplitCommaText(win);
        // Missing fields take the default, so a short RigWin text still gives a usable window.
        auto at = [&](std::size_t i, int def) { return i < v.size() ? int(TextToInt(v[i])) : def; };
        PlaceFrame(this, at(0, 0), at(1, 0), std::max(200, at(2, 638)), std::max(150, at(3, 400)));
        // Column c takes field 3 + c: column 1 reads field 4, which is 37 in the default text.
        // Widths below 10 are raised so that a column can still be grasped.
        for (int c = 1; c <= kRigColumns; ++c)
            RigGrid->setColumnWidth(c, std::max(10, at(std::size_t(3 + c), 64)));
    }
    // The file: RigAnt, else the program folder's RIGANT.DAT; never CTY.DAT.
    const QString def = QDir(programDir_).filePath(QStringLiteral("RIGANT.DAT"));
    QString path = mainIni_ ? fromCp932(mainIni_->ReadString("QSL", "RigAnt", "")) : QString();
    // A stored name whose file no longer exists also falls back to the default.
    if (path.isEmpty() || !QFileInfo::exists(path) || isCtyDat(path))
        path = def;
    openStore(path);
}

void RigAntTable::openStore(const QString& path)
{
    // Pending writes go to the old file before its store is replaced. After construction store_ is
    // always set again before control returns, which N1Click relies on.
    if (store_)
        store_->UpdateFile();
    RigAntFile = path;
    RigGrid->setToolTip(path);
    store_ = std::make_unique<SettingsStore>(path, false);
    LoadRigAntGrid();
}

void RigAntTable::LoadRigAntGrid()
{
    if (!store_)
        return;
    // The row number is carried over, not the row's contents: row 50 stays current if the new file
    // has that many rows, else the last row is taken.
    const int current = Table.CurrentRow;
    Table.Load(*store_);
    RowCount = Table.RowCount;
    Table.CurrentRow = std::clamp(current, 1, RowCount);
    model_->Reload();
    RigGrid->verticalHeader()->setDefaultSectionSize(RigGrid->fontMetrics().height() + 4);
    // The number column fits the widest row number: two digits for 99 rows, three for 999.
    RigGrid->setColumnWidth(0, RigGrid->fontMetrics().horizontalAdvance(QString::number(RowCount)) + 8);
    SetCurrentRow(Table.CurrentRow);
}

void RigAntTable::SaveRigAntGrid()
{
    if (!store_)
        return;
    Table.Save(*store_);
    store_->UpdateFile();
}

int RigAntTable::CurrentRow() const
{
    const QModelIndex i = RigGrid->currentIndex();
    // After a model reset the grid has no current index, so the row remembered in Table stands in
    // until SetCurrentRow runs.
    return i.isValid() ? i.row() + 1 : Table.CurrentRow;
}

void RigAntTable::SetCurrentRow(int row)
{
    row = std::clamp(row, 1, RowCount);
    Table.CurrentRow = row;
    // With no current index the column is -1; the limit of 1 also keeps the row number column from
    // becoming current here.
    const int col = std::max(1, RigGrid->currentIndex().column());
    RigGrid->setCurrentIndex(model_->index(row - 1, col));
}

int RigAntTable::ChooseRigAntRow(bool choose)
{
    ChooseMode = choose;
    // Showing the window runs FormActivate, so ChooseMode must be set before exec. The row is read
    // after closing, and any ending other than closeWith(13) gives -1.
    exec();
    return CloseKey == 13 ? CurrentRow() : -1;
}

void RigAntTable::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void RigAntTable::FormActivate()
{
    Activated = true;
    Status1->setVisible(ChooseMode);
    // Cancelled is the starting value, so closing by the title bar, which does not pass through
    // closeWith, counts as no choice.
    CloseKey = 27;
    FirstEdit = true;
    model_->Editable = !ChooseMode;
    if (ChooseMode) {
        setContextMenuPolicy(Qt::NoContextMenu);
        RigGrid->setContextMenuPolicy(Qt::NoContextMenu);
        setWindowTitle(QString::fromUtf8("Rig/Antの確認（Enterキーで実行／Escキーで中断）"));
        RigGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
        RigGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    } else {
        RigGrid->setContextMenuPolicy(Qt::CustomContextMenu);
        // This runs at every showing; without the disconnect each one would add another connection
        // and the menu would pop up several times for one click.
        disconnect(RigGrid, &QWidget::customContextMenuRequested, nullptr, nullptr);
        connect(RigGrid, &QWidget::customContextMenuRequested, this,
                [this](const QPoint& p) { Popup->popup(RigGrid->viewport()->mapToGlobal(p)); });
        setWindowTitle(QString::fromUtf8("Rig/Antの設定（F2キーで編集）"));
        RigGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
        RigGrid->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::DoubleClicked);
    }
    SetCurrentRow(Table.CurrentRow);
    RigGrid->setFocus();
}

void RigAntTable::closeWith(int key)
{
    CloseKey = key;
    Table.CurrentRow = CurrentRow();
    // A digit pause can run out after the window has closed; the test keeps done from running a
    // second time.
    if (isVisible())
        done(key == 13 ? Accepted : Rejected);
}

// The order matters: the editor's text must reach Table before FormCloseQuery writes the file, and
// both happen before the dialog hides. Cancel comes through here too, so it ends the choice but
// does not discard edits.
void RigAntTable::done(int result)
{
    commitOpenEditor();
    FormCloseQuery();
    QDialog::done(result);
}

QWidget* RigAntTable::openEditor() const
{
    // The viewport's only children are the grid's editors; a closed one is hidden.
    for (QWidget* editor : RigGrid->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (editor->isVisible())
            return editor;
    return nullptr;
}

void RigAntTable::commitOpenEditor()
{
    // Whichever way the window closes, an open editor's text is kept.
    if (QWidget* editor = openEditor()) {
        // Emitting the delegate's signals by hand makes the grid store the text through setData at
        // once, whereas the delegate's own handling of Enter is queued and could come after the
        // save.
        QAbstractItemDelegate* delegate = RigGrid->itemDelegateForIndex(RigGrid->currentIndex());
        emit delegate->commitData(editor);
        emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

bool RigAntTable::FormCloseQuery()
{
    // Until the window has been shown once, its geometry and widths say nothing about the user's
    // layout and are not stored.
    if (Activated && mainIni_) {
        const QRect g = StoredFrame(this);
        std::string win = std::to_string(g.x()) + "," + std::to_string(g.y()) + "," + std::to_string(g.width()) + "," +
            std::to_string(g.height()) + ",";
        for (int c = 1; c <= kRigColumns; ++c)
            win += std::to_string(RigGrid->columnWidth(c)) + ",";
        mainIni_->WriteString("QSL", "RigWin", win);
    }
    Table.CurrentRow = CurrentRow();
    SaveRigAntGrid();
    if (mainIni_)
        mainIni_->WriteString("QSL", "RigAnt", toCp932(RigAntFile));
    return true;
}

void RigAntTable::FormDestroy() { Pause.stop(); }

bool RigAntTable::RigGridKeyPress(int key, const QString& text)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // From an open editor: close once the delegate's queued commit ran.
        if (openEditor())
            QMetaObject::invokeMethod(this, [this] { closeWith(13); }, Qt::QueuedConnection);
        else
            closeWith(13);
        return true;
    }
    if (key == Qt::Key_Escape) {
        closeWith(27);
        return true;
    }
    // Plain ASCII digits choose directly: 3 takes row 3 and 0 takes row 10, which exists because
    // the table never has fewer than ten rows.
    if (ChooseMode && text.size() == 1 && text[0].isDigit() && text[0].unicode() < 128) {
        const int d = text[0].digitValue();
        SetCurrentRow(d == 0 ? 10 : d);
        // The new selection is painted before the pause starts. Another digit within the 100 ms
        // restarts the timer, so the last one typed wins.
        QCoreApplication::processEvents();
        Pause.start();
        return true;
    }
    return false;
}

void RigAntTable::PauseDone() { closeWith(13); }

void RigAntTable::RigGridDblClick()
{
    // In edit mode a double click opens the cell's editor instead.
    if (!ChooseMode)
        return;
    BitBtn1Click();
}

void RigAntTable::BitBtn1Click()
{
    // While the print window is open but idle, a click does not choose.
    if (QslPrintWindowIdle && QslPrintWindowIdle())
        return;
    closeWith(13);
}

void RigAntTable::N1Click(int tag)
{
    const QString chosen = PickFile ? PickFile(tag, RigAntFile) : QString();
    if (chosen.isEmpty() || isCtyDat(chosen))
        return;
    // Unsaved edits go to the old file first, as on close.
    Table.CurrentRow = CurrentRow();
    SaveRigAntGrid();
    // Save as: the old file already holds the edits, so the store is pointed at the new name and
    // the whole table written again. Opening skips this and only reads the chosen file.
    if (tag == 1) {
        store_->ChangeFileName(chosen);
        Table.Save(*store_);
        store_->UpdateFile();
    }
    // Dropping the store first leaves openStore nothing to flush; it then reads the chosen file
    // afresh.
    store_.reset();
    openStore(chosen);
    if (mainIni_)
        mainIni_->WriteString("QSL", "RigAnt", toCp932(chosen));
}

void RigAntTable::N2Click() { closeWith(27); }

void RigAntTable::N4Click()
{
    Spin1->setValue(RowCount);
    Panel->show();
    Spin1->setFocus();
}

void RigAntTable::Speed1Click()
{
    // The spin box accepts 0 to 99999, but the table holds the count to its limits, so 5 gives 10
    // rows and 2000 gives 999. RowCount is therefore read back rather than taken from the box.
    // Rows beyond a smaller count are dropped from memory.
    Table.SetRowCount(Spin1->value());
    RowCount = Table.RowCount;
    if (store_)
        store_->WriteInteger("Count", "Max", RowCount);
    model_->Reload();
    SetCurrentRow(Table.CurrentRow);
    Panel->hide();
}

void RigAntTable::Spin1Exit() { Panel->hide(); }

void RigAntTable::N6Click(int tag)
{
    // The question comes once per showing: OK clears the flag, while a cancelled question is asked
    // again at the next row operation.
    if (FirstEdit) {
        static const char* const kCaptions[] = {"１行上へ移動", "１行下へ移動", "１行挿入", "１行削る"};
        const QString text =
            QString::fromUtf8("Rig/"
                              "Antデータの行番号が変更されます。\r\rQSL定義ファイルや、QSOデータのRemarks中で行番号を指"
                              "定している場合、\r\r"
                              "これらを必ず修正する必要があります。\r\rRig/Antデータを１行変更しますか？");
        const QString caption = QString::fromUtf8(tag >= 0 && tag < 4 ? kCaptions[tag] : "");
        if (Ask(text, caption, MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) != IDOK)
            return;
    }
    FirstEdit = false;
    // MoveRows returns the row to stand on, so the selection follows a moved row: moving row 5 up
    // selects row 4.
    const int row = Table.MoveRows(tag, CurrentRow());
    model_->Reload();
    SetCurrentRow(row);
}

void RigAntTable::RigGridKeyUp()
{
    // Numbers and frequencies are typed without the input method.
    RigGrid->setAttribute(Qt::WA_InputMethodEnabled, RigGrid->currentIndex().column() > 1);
}

bool RigAntTable::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == RigGrid && event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        // The filter sees the key before the grid does; true stops it there, so Enter and the
        // choosing digits do not also start the grid's own key handling.
        if (RigGridKeyPress(k->key(), k->text()))
            return true;
    } else if (watched == RigGrid && event->type() == QEvent::KeyRelease) {
        RigGridKeyUp();
    } else if (watched == RigGrid->viewport() && event->type() == QEvent::MouseButtonRelease) {
        RigGridKeyUp();
    } else if (watched == Spin1 && event->type() == QEvent::FocusOut) {
        Spin1Exit();
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace nubrix
