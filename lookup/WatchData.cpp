// The watch-data window: grid, menu, the max panel and the hooks core
// uses to store an entry or to read the list.
#include "lookup/WatchData.h"

#include "core/AboutBox.h"
#include "core/ByteLimitedEdit.h"
#include "core/EnvSettings.h"
#include "core/HelpersUi.h"
#include "core/InputWindow.h"
#include "core/MainWindow.h"
#include "core/MainWindowCells.h"
#include "core/SettingsStore.h"
#include "core/TextHelpers.h"
#include "core/WatchDataLink.h"
#include "engine/Nubrix50.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <cstring>

namespace nubrix {

namespace {

// Shows the watch list in a grid and lets the user store, edit, delete or take over its entries.
// The entries are comma-text lines held oldest first by a WatchStore; the model reads them through
// the window, which maps grid rows to entries so that the display can also run newest first.
// Storing, showing and reading the list first compare the open log's path with the store's and
// load another list when it differs. Core reaches the window through the hooks set at the end, and
// this pointer turns null when the window is deleted.
QPointer<WatchData> TheWatchData;
constexpr int kColumns = 16;
const QString kCaption = QStringLiteral("ワッチデータ");

// The length is bounded because a fixed-size field may be filled to its end without a NUL.
std::string fixed(const char* text, std::size_t n) { return std::string(text, strnlen(text, n)); }

} // namespace

// Feeds the grid from the window's lines: column 0 is the row number, columns 1 to 14 are the
// items and column 15 the flags. It announces no single inserted or removed rows, so whoever
// changes the list must call Reset afterwards.
class WatchDataModel : public QAbstractTableModel {
public:
    explicit WatchDataModel(WatchData& w) : QAbstractTableModel(&w), w_(w) { }

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // An empty list still shows one blank row. EntryOfRow gives -1 for it, so it has no text
        // and the entry commands ignore it.
        return parent.isValid() ? 0 : std::max(1, int(w_.Lines().size()));
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : kColumns; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        const int entry = w_.EntryOfRow(index.row());
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        if (role == Qt::BackgroundRole) {
            // The tint falls on the second, fourth and further even rows as seen on screen; column
            // 1 is left out of it while KSet17 is on.
            const bool fixedCall = index.column() == 1 && TheEnvSettings.KSet17;
            if (TheEnvSettings.AltRowColour && index.row() % 2 && !fixedCall)
                return ToQColor(TheEnvSettings.AltRowColor);
            return {};
        }
        if (role != Qt::DisplayRole || entry < 0)
            return {};
        if (index.column() == 0)
            return index.row() + 1;
        // One cached row: the grid asks for its cells row by row.
        if (cached_ != entry || cachedText_ != w_.Lines()[std::size_t(entry)]) {
            // The text is part of the cache test because after a delete or an edit the same index
            // can hold another line.
            cachedText_ = w_.Lines()[std::size_t(entry)];
            fields_ = SplitCommaText(cachedText_);
            // Padding to 16 fields keeps the index below in range for a short line.
            fields_.resize(kColumns);
            cached_ = entry;
        }
        const int c = index.column();
        std::string text = fields_[std::size_t(c - 1)];
        // The flags are stored as a decimal number and shown as letters. With KSet24 on, column 2
        // gets a century when it starts with a digit: 98 becomes 1998 and 05 becomes 2005, since
        // numbers above 51 count as 19xx.
        if (c == 15)
            text = FlagLetters(std::uint16_t(TextToInt(text)));
        else if (c == 2 && TheEnvSettings.KSet24 && text.size() >= 2 && helpertext::isDigit(text[0]))
            text = (std::atoi(text.substr(0, 2).c_str()) > 51 ? "19" : "20") + text;
        return fromCp932(text);
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal)
            return {};
        if (role == Qt::TextAlignmentRole)
            return int((section >= 15 ? Qt::AlignLeft : Qt::AlignHCenter) | Qt::AlignVCenter);
        if (role != Qt::DisplayRole || section < 0 || section >= kColumns)
            return {};
        // Column 0 takes text 15 of the table and column 15 takes text 30; a missing text leaves
        // the heading empty.
        if (TheMainWindow && TheMainWindow->TextTable[15 + section])
            return fromCp932(TheMainWindow->TextTable[15 + section]);
        return {};
    }

    void Reset()
    {
        beginResetModel();
        cached_ = -1;
        endResetModel();
    }

private:
    WatchData& w_;
    // The cache is mutable because data() is const and fills it while painting.
    mutable int cached_ = -1;
    mutable std::string cachedText_;
    mutable std::vector<std::string> fields_;
};

// Builds the menu, grid and panel first, then reads the settings, and loads the list last. That
// order matters: sync() resets the model and updates the caption, and it hands the maximum set
// just before to the store.
WatchData::WatchData(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("WatchData"));
    ShowSplashNote(toCp932(QStringLiteral("ワッチデータ読込中...")).c_str());
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QMenuBar(this);
    box->setMenuBar(bar);
    QMenu* menu = bar->addMenu(QStringLiteral("メニュー(&M)"));
    menu->setObjectName(QStringLiteral("WchMenu1"));

    Grid = new QTableView(this);
    Grid->setObjectName(QStringLiteral("WchGrid"));
    Model = new WatchDataModel(*this);
    Grid->setModel(Model);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->verticalHeader()->hide();
    InstallGridWheelScroll(Grid);
    box->addWidget(Grid);

    MaxPanel = new QWidget(this);
    MaxPanel->setObjectName(QStringLiteral("Panel1"));
    auto* row = new QHBoxLayout(MaxPanel);
    row->addWidget(new QLabel(QStringLiteral("最大登録件数"), MaxPanel));
    MaxEdit = new QLineEdit(MaxPanel);
    MaxEdit->setObjectName(QStringLiteral("Edit1"));
    row->addWidget(MaxEdit);
    auto* change = new QPushButton(QStringLiteral("変更"), MaxPanel);
    change->setObjectName(QStringLiteral("Button1"));
    row->addWidget(change);
    MaxPanel->hide();
    box->addWidget(MaxPanel);
    connect(change, &QPushButton::clicked, this, &WatchData::ChangeMax);
    connect(MaxEdit, &QLineEdit::editingFinished, this, [this] {
        if (!MaxEdit->hasFocus())
            MaxPanel->hide();
    });

    // Without a current row this gives -1, which EntryOfRow also answers with -1, so the commands
    // then do nothing.
    const auto current = [this] { return Grid->currentIndex().isValid() ? Grid->currentIndex().row() : -1; };
    // Each action is added to the window as well as to the menu, so that its shortcut works while
    // the menu is closed.
    const auto add = [&](const char* name, const QString& text, QKeySequence key, auto slot) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    add("N1", QStringLiteral("先頭(&T)"), QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { Grid->selectRow(0); });
    add("N2", QStringLiteral("最後(&B)"), QKeySequence(Qt::CTRL | Qt::Key_End),
        [this] { Grid->selectRow(Model->rowCount() - 1); });
    menu->addSeparator();
    add("N3", QStringLiteral("修正(&E)..."), {}, [this, current] { EditEntry(current()); });
    add("N4", QStringLiteral("削除(&D)"), QKeySequence(Qt::Key_Delete), [this, current] { DeleteEntry(current()); });
    add("N5", QStringLiteral("&QSOデータに追加"), {}, [this, current] { TakeEntry(current()); });
    menu->addSeparator();
    // The check mark has already flipped when the action triggers, so isChecked() gives the newly
    // wanted order.
    N6 = add("N6", QStringLiteral("降順に表示させる"), {}, [this] { SetDescending(N6->isChecked()); });
    N6->setCheckable(true);
    add("N7", QStringLiteral("最大登録件数の変更"), {}, [this] {
        MaxEdit->setText(QString::number(store_.Max()));
        MaxPanel->show();
        MaxEdit->setFocus();
    });
    Grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Grid, &QWidget::customContextMenuRequested, this,
            [this, menu](const QPoint& p) { menu->popup(Grid->viewport()->mapToGlobal(p)); });
    connect(Grid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) { TakeEntry(i.row()); });

    // These defaults stay in force when there is no main window or no settings store.
    std::string layout = kWchWinDefault;
    int max = kWatchMaxDefault;
    if (TheMainWindow && TheMainWindow->MainAccess) {
        SettingsStoreAccess& s = *TheMainWindow->MainAccess;
        layout = s.ReadString("Config", "WchWin", kWchWinDefault);
        max = s.ReadInteger("Config", "WatchMax", kWatchMaxDefault);
        descending_ = s.ReadInteger("Config", "WchTop", 0) != 0;
    }
    // 19 numbers are needed: four for the geometry and 15 column widths. With fewer, the whole
    // default layout is used instead of a mix of both.
    std::vector<int> l = ParseIntList(layout);
    if (l.size() < 19)
        l = ParseIntList(kWchWinDefault);
    setGeometry(l[0], l[1], l[2], l[3]);
    // Column 1 takes number 4 of the list and column 15 number 18. Column 0 is not saved; ShowList
    // sizes it from the entry count.
    for (int c = 1; c <= 15; ++c)
        Grid->setColumnWidth(c, l[std::size_t(3 + c)]);
    // setChecked() does not emit triggered, so this does not run SetDescending.
    N6->setChecked(descending_);
    store_.SetMax(max);
    sync();
    if (TheMainWindow)
        TheMainWindow->AddFontGrid(Grid);
}

WatchData::~WatchData() = default;

// Ties the list to the open log: the path is derived anew on each call, and an unchanged one costs
// no file access. Open sets the maximum again, so the present one is passed along.
void WatchData::sync()
{
    const std::string path = WatchFilePath(fixed(LOG.QsoPath, sizeof LOG.QsoPath));
    if (path == store_.Path())
        return;
    // Another log is open: its own list, and no edit carries over.
    store_.Open(path, store_.Max(), SetDbsShare(0) != 0);
    ResetSelection();
    if (Model)
        Model->Reset();
    updateCaption();
}

// The reference is to the store's own list, which a later store, delete or change of log alters.
// Copy a line that must outlive such a call.
const std::vector<std::string>& WatchData::Lines()
{
    sync();
    return store_.Lines();
}

// With five entries in descending order, row 0 is entry 4 and row 4 is entry 0; ascending, row and
// entry are equal.
int WatchData::EntryOfRow(int row)
{
    const int n = int(store_.Lines().size());
    if (row < 0 || row >= n)
        return -1;
    return descending_ ? n - 1 - row : row;
}

// The same mirror as EntryOfRow, but without a range check: the caller must pass an existing
// entry.
int WatchData::RowOfEntry(int entry)
{
    const int n = int(store_.Lines().size());
    return descending_ ? n - 1 - entry : entry;
}

void WatchData::updateCaption()
{
    setWindowTitle(QStringLiteral("ワッチデータの表示（%1／Max%2）").arg(store_.Lines().size()).arg(store_.Max()));
}

// A model reset clears the selection, so the row is selected only afterwards. The argument is an
// entry index and not a grid row; -1 selects nothing.
void WatchData::refresh(int selectEntry)
{
    Model->Reset();
    updateCaption();
    if (selectEntry >= 0)
        Grid->selectRow(RowOfEntry(selectEntry));
}

// Whether editing_ is empty decides both the question asked and whether the store replaces a line
// or adds one. No forgets the edit, so a later save makes a new entry, while Cancel and a failed
// write keep it for another try.
int WatchData::StoreWatchData(const QsoRecord& record)
{
    sync();
    const QString question = editing_.empty() ? QStringLiteral("ワッチデータに登録しますか？")
                                              : QStringLiteral("ワッチデータを修正しますか？");
    const int answer = hhMessageBox(question, kCaption, MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDNO) {
        ResetSelection();
        return answer;
    }
    if (answer != IDYES) {
        if (TheMainWindow) {
            // On Cancel the cursor goes back to the item the active input window was on, if that
            // window exists.
            const int n = TheMainWindow->ActiveInputNo;
            if (InputWindow* f = n >= 0 && n < kInputWindowCount ? InputWindows[std::size_t(n)] : nullptr)
                f->FocusItemAt(f->FocusItem, 0);
        }
        return IDCANCEL;
    }
    QsoItems items;
    // Items count from 1 in the record and from 0 in the array.
    for (int c = 1; c <= 14; ++c)
        items[std::size_t(c - 1)] = QsoColumnText(record, c, false);
    const std::string line = MakeWatchLine(items, record.Flags);
    // The result is where the line really ended up. It can differ from the hint, and an edited
    // line that is no longer found is added at the end.
    const int at = store_.Store(line, editing_.empty() ? nullptr : &editing_, editHint_);
    if (at < 0) {
        hhMessageBox(QStringLiteral("以下のファイルが書き込めません！\n\n") +
                         QString::fromLocal8Bit(store_.Path().c_str()),
                     kCaption, MB_ICONERROR);
        return IDCANCEL;
    }
    if (!editing_.empty()) {
        editing_ = line; // a second save in the edit window replaces it again
        editHint_ = at;
        refresh(at);
    } else {
        refresh(int(store_.Lines().size()) - 1);
    }
    return IDYES;
}

// Loads an entry into the edit window and remembers its text and index. StoreWatchData later uses
// both to find the line to replace; nothing changes in the list until then.
void WatchData::EditEntry(int row)
{
    const int entry = EntryOfRow(row);
    InputWindow* w = InputWindows[kEditWindowNo];
    if (entry < 0 || !w || !TheMainWindow)
        return;
    editing_ = store_.Lines()[std::size_t(entry)];
    editHint_ = entry;
    std::vector<std::string> f = SplitCommaText(editing_);
    // A short line is padded so that the 14 items and the flags in f[14] can be read without a
    // check.
    f.resize(kColumns);
    w->EditSource = 24;
    w->WatchMode = true;
    w->LoadedFromList = true;
    w->RecordLoaded = true;
    w->ShownRecordNo = 0;
    w->show();
    for (int i = 1; i <= 14; ++i)
        w->Items[std::size_t(i)]->SetTextLimited(fromCp932(f[std::size_t(i - 1)]));
    // The flags come back from their decimal text, and these four bits set the boxes.
    const long flags = TextToInt(f[14]);
    w->DxChk->setChecked(flags & kFlagDx);
    w->CQchk->setChecked(flags & kFlagCq);
    w->Check1->setChecked(flags & kFlagFree1);
    w->Check2->setChecked(flags & kFlagFree2);
    w->FirstLbl->clear();
    w->raise();
    w->activateWindow();
}

void WatchData::DeleteEntry(int row)
{
    const int entry = EntryOfRow(row);
    if (entry < 0)
        return;
    // The line is copied before the question because Remove looks for this text near the index. If
    // the list has changed in the meantime, a different entry at that index is not deleted.
    const std::string line = store_.Lines()[std::size_t(entry)];
    const std::vector<std::string> f = SplitCommaText(line);
    const QString call = fromCp932(f.empty() ? std::string() : f[0]);
    if (hhMessageBox(call + QStringLiteral(" を削除しますか？"), kCaption,
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    // False means that the lock or the write failed and the list is as before. An entry that is
    // already gone counts as success.
    if (!store_.Remove(entry, line)) {
        hhMessageBox(QStringLiteral("以下のファイルが書き込めません！\n\n") +
                         QString::fromLocal8Bit(store_.Path().c_str()),
                     kCaption, MB_ICONERROR);
        return;
    }
    // The line being edited no longer exists, so the next save must ask to add and not to replace.
    if (editing_ == line)
        ResetSelection();
    if (store_.Lines().empty()) {
        Model->Reset();
        updateCaption();
        close();
        return;
    }
    // The entry that moved into the gap is selected, or the new last one: after deleting entry 4
    // of 0 to 4, entry 3.
    refresh(std::min(entry, int(store_.Lines().size()) - 1));
}

// Copies seven descriptive items of an entry into the active input window and leaves its other
// items as they are. The entry itself stays in the list.
void WatchData::TakeEntry(int row)
{
    const int entry = EntryOfRow(row);
    if (entry < 0 || !TheMainWindow)
        return;
    int n = TheMainWindow->ActiveInputNo;
    // An active number outside 0 to 5 falls back to input window 0.
    if (n < 0 || n > 5)
        n = 0;
    InputWindow* f = InputWindows[std::size_t(n)];
    // A disabled input window is not filled, and the command ends without a message.
    if (!f || !f->isEnabled())
        return;
    std::vector<std::string> v = SplitCommaText(store_.Lines()[std::size_t(entry)]);
    v.resize(kColumns);
    for (int item : {ItCall, ItCode, ItGL, ItName, ItQTH, ItRemarks1, ItRemarks2})
        f->Items[std::size_t(item)]->SetTextLimited(fromCp932(v[std::size_t(item - 1)]));
    f->FirstLbl->clear();
    f->show();
    f->raise();
    f->activateWindow();
    f->FocusItemAt(ItCall, 0);
}

void WatchData::SetDescending(bool on)
{
    // The entry must be found before the order flips, so that the same entry stays selected. Of
    // five entries, ascending row 1 is entry 1, which descending is row 3. Without a selection
    // this is -1 and nothing is selected.
    const int entry = EntryOfRow(Grid->currentIndex().row());
    descending_ = on;
    N6->setChecked(on);
    refresh(entry);
}

void WatchData::ChangeMax()
{
    bool ok = false;
    // Text that is not a whole number leaves the maximum unchanged, and the panel closes all the
    // same.
    const long v = MaxEdit->text().trimmed().toLong(&ok);
    if (ok) {
        store_.SetMax(int(v));
        // The value read back from the store is saved, not the typed one.
        if (TheMainWindow && TheMainWindow->MainAccess)
            TheMainWindow->MainAccess->WriteString("Config", "WatchMax", std::to_string(store_.Max()));
        updateCaption();
    }
    MaxPanel->hide();
    Grid->setFocus();
}

void WatchData::ShowList()
{
    sync();
    Model->Reset();
    updateCaption();
    show();
    raise();
    activateWindow();
    // Only the first showing selects the newest entry, which is the top row when descending and
    // otherwise the last.
    if (!shown_) {
        Grid->selectRow(descending_ ? 0 : Model->rowCount() - 1);
        shown_ = true;
    }
    // The number column is fitted to the digits of the entry count on each showing, since the
    // count may have grown.
    Grid->setColumnWidth(0, fontMetrics().horizontalAdvance(QString::number(store_.Lines().size())) + 7);
    Grid->setFocus();
}

void WatchData::SaveLayout()
{
    // A window that was never shown has no layout of the user's, so the saved one is left alone.
    if (!shown_ || !TheMainWindow || !TheMainWindow->MainAccess)
        return;
    const QRect g = geometry();
    std::string s = std::to_string(g.left()) + "," + std::to_string(g.top()) + "," + std::to_string(g.width()) + "," +
        std::to_string(g.height()) + ",";
    // Together with the four geometry numbers this makes the 19 that the constructor asks for,
    // with no comma after the last.
    for (int c = 1; c <= 15; ++c)
        s += std::to_string(Grid->columnWidth(c)) + (c < 15 ? "," : "");
    TheMainWindow->MainAccess->WriteString("Config", "WchWin", s);
    TheMainWindow->MainAccess->WriteString("Config", "WchTop", descending_ ? "1" : "0");
}

void WatchData::keyPressEvent(QKeyEvent* event)
{
    // Escape hides the window without destroying it. Enter hands over to the main window and is
    // consumed here even if there is none.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (TheMainWindow) {
            TheMainWindow->raise();
            TheMainWindow->activateWindow();
        }
        return;
    }
    QWidget::keyPressEvent(event);
}

void RegisterWatchData()
{
    WatchDataLink::Create = [] {
        // Creating again while a window exists keeps that window and its pending edit.
        if (!TheWatchData)
            TheWatchData = new WatchData(TheMainWindow);
    };
    WatchDataLink::Release = [] {
        // The layout has to be read while the grid still exists. Deleting then clears the pointer,
        // so Exists answers false and a new Create works.
        if (TheWatchData)
            TheWatchData->SaveLayout();
        delete TheWatchData;
    };
    WatchDataLink::Exists = [] { return !TheWatchData.isNull(); };
    // Without a window the answer is IDCANCEL, the same as when nothing was stored.
    WatchDataLink::Store = [](const QsoRecord& r) { return TheWatchData ? TheWatchData->StoreWatchData(r) : IDCANCEL; };
    WatchDataLink::ResetSelection = [] {
        if (TheWatchData)
            TheWatchData->ResetSelection();
    };
    // The caller gets a copy here, so it is not affected by later changes to the list.
    MainWindow::WatchLines = [] { return TheWatchData ? TheWatchData->Lines() : std::vector<std::string>{}; };
    MainWindow::ShowWatchData = [] {
        if (TheWatchData)
            TheWatchData->ShowList();
    };
}

} // namespace nubrix
