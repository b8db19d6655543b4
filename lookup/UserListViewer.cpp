// The user-list viewer: its lazy grid, menu, searches and narrowings, and
// the hook by which the main window's menu shows it.
#include "lookup/UserListViewer.h"

#include "core/EnvSettings.h"
#include "core/HelpersUi.h"
#include "core/InputWindow.h"
#include "core/LineInputDialog.h"
#include "core/MainWindow.h"
#include "core/TextHelpers.h"
#include "engine/Nubrix50.h"
#include "lookup/UserListViewerRules.h"
#include "platform/Help.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include <cstring>
#include <optional>

namespace nubrix {

namespace {

// The main window is the viewer's parent and deletes it. QPointer then turns null, so the hook
// builds a new viewer instead of using a dangling one.
QPointer<UserListViewer> TheUserListViewer;
// Left, top, width and height, then the widths of columns 1 to 5. Column 0 is missing because
// ShowUserList sizes it from the record count.
const char* const kUsDispDefault = "0,0,800,460,56,104,56,234,446";
const QString kHidden = QStringLiteral("非表示");

QIcon nqslIcon()
{
    // Built on the first call and then shared: a QPixmap needs the running application, so it
    // cannot be made during static initialisation.
    static const QIcon icon = [] {
        QPixmap p(14, 14);
        p.fill(QColor(0, 120, 215));
        QPainter g(&p);
        g.setPen(Qt::white);
        g.drawText(p.rect(), Qt::AlignCenter, QStringLiteral("n"));
        return QIcon(p);
    }();
    return icon;
}

} // namespace

// The rows of one list in one order, or of a narrowed list; one record cached.
class UserListModel : public QAbstractTableModel {
public:
    explicit UserListModel(QObject* parent) : QAbstractTableModel(parent) { }

    // filter holds list positions that are valid in order alone, so the two must be passed
    // together. The reset makes the view drop its current row, which is why callers select a row
    // afterwards.
    void SetList(UserListHandle* h, int list, char order, std::optional<std::vector<int>> filter = std::nullopt)
    {
        beginResetModel();
        h_ = h;
        list_ = list;
        Order = order;
        Filter = std::move(filter);
        flags_ = h ? User_Flags(h) : 0;
        // The cache is keyed by row number; left standing, it would show a record of the former
        // list or order under the same row.
        cached_ = -1;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        if (parent.isValid() || !h_ || h_->Count < 0)
            return 0;
        return Filter ? int(Filter->size()) : h_->Count;
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 6; }
    // The list position of a row in the current order.
    int Position(int row) const { return Filter ? (*Filter)[std::size_t(row)] : row + 1; }
    // Returns a pointer into the single cached record, so asking for another row overwrites what
    // an earlier pointer shows. It is null for a row out of range or a failed read; a failed read
    // leaves the cached row as it was.
    const UserListRecord* Record(int row) const
    {
        if (row < 0 || row >= rowCount())
            return nullptr;
        if (cached_ != row) {
            if (User_Read(Order, Position(row), h_) != 0)
                return nullptr;
            // A copy, because the handle is shared with the searches and its Rec changes with
            // later reads. The input number is fetched straight after the read, from the same
            // handle.
            rec_ = h_->Rec;
            inputNo_ = User_InputNo(h_);
            cached_ = row;
        }
        return &rec_;
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // Alignment and background are answered before Record is called, so these roles cost no
        // read of the list.
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        if (role == Qt::BackgroundRole) {
            if (TheEnvSettings.AltRowColour && index.row() % 2)
                return ToQColor(TheEnvSettings.AltRowColor);
            return {};
        }
        const UserListRecord* r = Record(index.row());
        if (!r)
            return {};
        // A first byte of 127 in Col5 is a marker, not text: it becomes the icon of column 5 and
        // is cut from the text shown there.
        const bool nqsl = static_cast<unsigned char>(r->Col5[0]) == 127;
        if (role == Qt::DecorationRole)
            return index.column() == 5 && nqsl ? QVariant(nqslIcon()) : QVariant();
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case 0: return inputNo_;
        case 1:
            // In list 0 a special station shows Col2 in the Call column; the other records show
            // Col1.
            return fromCp932(list_ == 0 && IsSpecialStation(*r) ? ListColumn(r->Col2, sizeof r->Col2)
                                                                : ListColumn(r->Col1, sizeof r->Col1));
        // Bit 1 of the flags hides the name, bit 2 both code and ＱＴＨ. Flags of 3 therefore hide
        // columns 2 to 4, while the call and remarks stay visible.
        case 2: return flags_ & 1 ? kHidden : fromCp932(ListColumn(r->Col2, sizeof r->Col2));
        case 3: return flags_ & 2 ? kHidden : fromCp932(ListColumn(r->Col3, sizeof r->Col3));
        case 4: return flags_ & 2 ? kHidden : fromCp932(ListColumn(r->Col4, sizeof r->Col4));
        // Skipping the marker moves the start by one byte, so the length shrinks by one too;
        // otherwise the read would run past the end of Col5.
        default: return fromCp932(ListColumn(r->Col5 + (nqsl ? 1 : 0), sizeof r->Col5 - (nqsl ? 1 : 0)));
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char* const titles[] = {"No", "Call", "Name", "Code", "ＱＴＨ", "Remarks"};
        if (orientation != Qt::Horizontal || section < 0 || section > 5)
            return {};
        if (role == Qt::BackgroundRole)
            return ToQColor(TheEnvSettings.UsList);
        if (role != Qt::DisplayRole)
            return {};
        return QString::fromUtf8(titles[section]);
    }

    char Order = kInputOrder;
    // Unset means the whole list. The positions in it belong to Order, so changing either one
    // alone would pair rows with the wrong records.
    std::optional<std::vector<int>> Filter;

private:
    UserListHandle* h_ = nullptr;
    int list_ = 0, flags_ = 0;
    mutable int cached_ = -1, inputNo_ = 0;
    mutable UserListRecord rec_{};
};

// store may be null: the layout then comes from kUsDispDefault and saveLayout writes nothing.
UserListViewer::UserListViewer(LogBlock& log, std::array<UserListHandle, 3>& lists, IniAccess* store, QWidget* parent)
    : QDialog(parent), log_(log), lists_(lists), store_(store)
{
    setObjectName(QStringLiteral("UserListViewer"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    SMenu = new QMenuBar(this);
    SMenu->setObjectName(QStringLiteral("SMenu"));
    box->setMenuBar(SMenu);
    UsGrid1 = new QTableView(this);
    UsGrid1->setObjectName(QStringLiteral("UsGrid1"));
    Model = new UserListModel(this);
    UsGrid1->setModel(Model);
    UsGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    UsGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    UsGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    UsGrid1->verticalHeader()->hide();
    // With fixed heights the view can place rows without reading them; sizing to contents would
    // fetch records just to measure them.
    UsGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    UsGrid1->horizontalHeader()->setStretchLastSection(true);
    UsGrid1->setWordWrap(false);
    box->addWidget(UsGrid1);
    Progress = new QProgressBar(this);
    Progress->setObjectName(QStringLiteral("ProgressBar1"));
    Progress->hide();
    box->addWidget(Progress);
    connect(UsGrid1, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) { OpenLink(i.row()); });

    // A null menu puts the action directly on the menu bar, as for Sort1 and Cap1.
    const auto add = [this](QMenu* menu, const char* name, const QString& text, QKeySequence key, auto slot) {
        QAction* a = menu ? menu->addAction(text) : SMenu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WindowShortcut);
            addAction(a); // the keys work with the menu gone
        }
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QMenu* view = SMenu->addMenu(QStringLiteral("表示(&V)"));
    view->setObjectName(QStringLiteral("View1"));
    QAction* transfer =
        add(view, "Transfer1", QStringLiteral("入力ウインドウへ転送"), QKeySequence(Qt::Key_F11), [this] { Transfer(); });
    QAction* qso =
        add(view, "QsoSearch1", QStringLiteral("QSOデータから検索"), QKeySequence(Qt::Key_F12), [this] { SearchQsoData(); });
    QAction* separator = view->addSeparator();
    UrlItem = add(view, "Url1", QStringLiteral("&URL一覧"), {}, [this] { Narrow(0); });
    WorkedItem = add(view, "Worked1", QStringLiteral("交信済みの局(&Q)"), {}, [this] { Narrow(1); });
    NotWorkedItem = add(view, "NotWorked1", QStringLiteral("未交信の局(&N)"), {}, [this] { Narrow(2); });
    view->addSeparator();
    add(view, "Close1", QStringLiteral("閉じる(&X)"), {}, [this] { close(); });
    QMenu* move = SMenu->addMenu(QStringLiteral("検索(&F)"));
    move->setObjectName(QStringLiteral("Find1"));
    add(move, "Top1", QStringLiteral("先頭へ(&T)"), QKeySequence(Qt::CTRL | Qt::Key_Home), [this] { SelectRow(0); });
    add(move, "Bottom1", QStringLiteral("最後へ(&B)"), QKeySequence(Qt::CTRL | Qt::Key_End),
        [this] { SelectRow(Model->rowCount() - 1); });
    move->addSeparator();
    add(move, "Search1", QStringLiteral("検索(&F)..."), QKeySequence(Qt::CTRL | Qt::Key_F), [this] { FindFirst(); });
    add(move, "Next1", QStringLiteral("次を検索(&S)"), QKeySequence(Qt::Key_F3), [this] { FindNext(1); });
    add(move, "Prev1", QStringLiteral("前を検索(&B)"), QKeySequence(Qt::SHIFT | Qt::Key_F3), [this] { FindNext(-1); });
    add(nullptr, "Sort1", QStringLiteral("ソート(&S)"), {}, [this] { NextOrder(); });
    // Serves as both display and button: updateCap writes the order and row count into it, and a
    // click moves to the next order.
    Cap1 = add(nullptr, "Cap1", QString(), {}, [this] { NextOrder(); });

    UsGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The popup shares its actions with the menu bar, so an item hidden by Narrow is missing here
    // too. It also stays usable while a narrowed list has the menu bar hidden.
    connect(UsGrid1, &QWidget::customContextMenuRequested, this,
            [this, transfer, qso, separator](const QPoint& p) {
                QMenu popup(this);
                popup.setObjectName(QStringLiteral("PopupMenu1"));
                popup.addActions({transfer, qso, separator, UrlItem, WorkedItem, NotWorkedItem});
                popup.exec(UsGrid1->viewport()->mapToGlobal(p));
            });

    const std::vector<int> v =
        ParseIntList(store_ ? store_->ReadString("Config", "UsDisp", kUsDispDefault) : kUsDispDefault);
    const std::vector<int> d = ParseIntList(kUsDispDefault);
    // Falls back to the default item by item. Left and top may be zero or negative, as on a second
    // screen, but sizes must be positive: a stored "10,5,0" gives 10, 5, 800, and defaults for the
    // rest.
    const auto at = [&](std::size_t i) { return i < v.size() && (i < 2 || v[i] > 0) ? v[i] : d[i]; };
    setGeometry(at(0), at(1), at(2), at(3));
    for (int c = 1; c <= 5; ++c)
        UsGrid1->setColumnWidth(c, at(std::size_t(3 + c)));
    if (TheMainWindow)
        TheMainWindow->AddFontGrid(UsGrid1);
}

UserListViewer::~UserListViewer() = default;

char UserListViewer::Order() const { return Model->Order; }

// An empty result means the list is not narrowed, since Narrow never installs an empty filter.
std::vector<int> UserListViewer::Filter() const { return Model->Filter.value_or(std::vector<int>{}); }

// Runs the viewer modally and returns the callsign picked. exec() blocks until done(); Transfer
// fills result_ before accepting, and closing in another way returns an empty string, as does a
// list number out of range or a negative Count.
std::string UserListViewer::ShowUserList(int list)
{
    if (list < 0 || list > 2 || lists_[std::size_t(list)].Count < 0)
        return {};
    if (InputWindow* edit = InputWindows[kEditWindowNo]; edit && edit->isVisible())
        edit->close();
    list_ = list;
    // The viewer is reused between calls. Without this, closing with Esc would return the callsign
    // picked last time.
    result_.clear();
    searchText_.clear();
    UserListHandle& h = lists_[std::size_t(list)];
    const std::string own = list == 0 && TheMainWindow ? TheMainWindow->OwnUserEntry : std::string();
    setWindowTitle(fromCp932(ViewerCaption(ListColumn(h.Title, sizeof h.Title), User_DateText(&h), own)));
    SetHelpContext(this, list == 0 ? 29 : 30);
    // Undoes what an earlier Narrow left behind: the hidden menu bar and the items hidden for
    // finding nothing.
    SMenu->show();
    for (QAction* a : {UrlItem, WorkedItem, NotWorkedItem})
        a->setVisible(true);
    Model->SetList(&h, list, kInputOrder);
    if (TheMainWindow)
        UsGrid1->verticalHeader()->setDefaultSectionSize(TheMainWindow->ApplyGridFont(nullptr, UsGrid1));
    UsGrid1->setColumnWidth(0, UsGrid1->fontMetrics().horizontalAdvance(QString::number(h.Count)) + 7);
    // Smaller than the screen.
    if (const QScreen* s = screen()) {
        const QRect a = s->availableGeometry();
        resize(std::min(width(), a.width() - 20), std::min(height(), a.height() - 40));
    }
    updateCap();
    // The list may have become shorter since done() stored the row, so it is clamped. For an empty
    // list the bound is 0, and SelectRow ignores that row.
    SelectRow(std::clamp(lastRow_[std::size_t(list)], 0, std::max(0, Model->rowCount() - 1)));
    exec();
    return result_;
}

void UserListViewer::updateCap()
{
    // The parts are joined as CP932 bytes and decoded once, so the literals must be converted to
    // CP932 first.
    Cap1->setText(fromCp932(" " + ListOrderText(Model->Order) + " " + cp932::fromUtf8("計") +
                            FormatThousands(Model->rowCount()) + cp932::fromUtf8("件")));
}

// Gives -1 without a current row. FindNext(1) then starts at row 0, and Model->Record returns
// null.
int UserListViewer::CurrentRow() const
{
    const QModelIndex i = UsGrid1->currentIndex();
    return i.isValid() ? i.row() : -1;
}

// Rows out of range are ignored, so callers may pass rowCount() - 1 for an empty list.
void UserListViewer::SelectRow(int row)
{
    if (row < 0 || row >= Model->rowCount())
        return;
    UsGrid1->selectRow(row);
    UsGrid1->setCurrentIndex(Model->index(row, 1));
    // Four rows stand above it where the list allows.
    UsGrid1->verticalScrollBar()->setValue(std::max(0, row - 4));
}

void UserListViewer::NextOrder()
{
    // A narrowed list keeps its order, because its positions would point at other records in a
    // different one.
    if (Model->Filter)
        return;
    Model->SetList(&lists_[std::size_t(list_)], list_, NextListOrder(Model->Order));
    updateCap();
    SelectRow(0);
}

std::string UserListViewer::CallsignOfRow(int row)
{
    const UserListRecord* r = Model->Record(row);
    return r ? ViewerCallsign(*r, list_) : std::string();
}

void UserListViewer::FindFirst()
{
    // User_Seek yields a position in callsign order, which matches a row only when the whole list
    // is shown in that order. Otherwise the text search is used.
    const bool byCall = Model->Order == kCallOrder && !Model->Filter;
    const QString caption = QStringLiteral("ユーザーリスト等から検索");
    std::string text;
    // AskText, when set, stands in for the dialog. With neither available, asked is false and
    // nothing is searched.
    const bool asked = AskText ? AskText(caption, byCall ? QStringLiteral("コールサインで検索") : QStringLiteral("部分文字列検索"), text)
                               : TheLineInputDialog &&
            TheLineInputDialog->AskLineInput(caption,
                                             byCall ? QStringLiteral("コールサインで検索") : QStringLiteral("部分文字列検索"),
                                             0, text, 30) > 0;
    text = std::string(cp932::trimBlanks(text));
    if (!asked || text.empty())
        return;
    if (byCall) {
        // The key is padded with blanks to 12 characters. A hit is a position counted from 1,
        // hence pos - 1 for the row; zero or less means not found.
        const int pos = User_Seek(&lists_[std::size_t(list_)], cp932::padRight(text, 12).c_str());
        if (pos > 0)
            SelectRow(pos - 1);
        else
            hhMessageBox(QStringLiteral("見つかりません！"), fromCp932(text), MB_ICONINFORMATION);
        return;
    }
    searchText_ = text;
    // With no current row, FindNext(1) starts from the first row, so a new search covers all rows
    // shown.
    UsGrid1->setCurrentIndex(QModelIndex());
    FindNext(1);
}

// Searches from the row beside the current one towards the end that step points to, without
// wrapping round. step must not be 0, or a row that does not match would be tested forever.
void UserListViewer::FindNext(int step)
{
    if (searchText_.empty())
        return;
    const int rows = Model->rowCount();
    for (int row = CurrentRow() + step; row >= 0 && row < rows; row += step) {
        const UserListRecord* r = Model->Record(row);
        if (r && ContainsText(JoinedColumns(*r), searchText_)) {
            SelectRow(row);
            return;
        }
    }
    hhMessageBox(QStringLiteral("見つかりません！"), fromCp932(searchText_), MB_ICONINFORMATION);
}

// kind is 0 for records with a web address, 1 for worked stations, 2 for those not worked. Returns
// false and leaves the rows as they were when nothing matches.
bool UserListViewer::Narrow(int kind)
{
    UserListHandle& h = lists_[std::size_t(list_)];
    // One step of the bar stands for ten records, so 25000 records give 2500 steps. The minimum of
    // 1 matters because a range of 0 to 0 turns a QProgressBar into a busy indicator.
    Progress->setRange(0, std::max(1, h.Count / 10));
    Progress->setValue(0);
    Progress->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The bar moves and events are served every 20 ms, which keeps the
    // window painted without a turn of the loop per step: the bar repaints
    // itself at once on each change, which cost more than the narrowing.
    QElapsedTimer served;
    served.start();
    std::function<bool(const UserListRecord&)> keep;
    // keep refers to this set, so it must live until NarrowList has finished and cannot move into
    // the branch below.
    std::unordered_set<std::string> worked;
    if (kind == 0) {
        keep = [](const UserListRecord& r) { return HasWebAddress(r); };
    } else {
        worked = WorkedCallsigns(log_, [&served](int) {
            // Leaving out user input keeps a click or key from starting another narrowing or
            // closing the dialog in the middle of this one.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            served.restart();
        });
        keep = [&worked, kind](const UserListRecord& r) {
            // Both kinds share one test: a station not worked gives false, which equals kind == 1
            // only for kind 2, so it is kept there and dropped for kind 1.
            return (worked.count(ListColumn(r.Col1, sizeof r.Col1)) > 0) == (kind == 1);
        };
    }
    // Works on the whole list, even when it is already narrowed, so a second narrowing replaces
    // the first. The positions returned belong to Model->Order, which is why SetList below gets
    // the same order.
    std::vector<int> rows = NarrowList(h, Model->Order, keep, [this, &served](int done) {
        if (served.elapsed() >= 20) {
            Progress->setValue(done / 10);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            served.restart();
        }
    });
    QApplication::restoreOverrideCursor();
    Progress->hide();
    if (rows.empty()) {
        // Indexed by kind. The matching menu item is hidden as well, until ShowUserList shows it
        // again.
        static const char* const none[] = {"URLが見つかりませんでした", "交信済みの局が見つかりませんでした",
                                           "未交信の局が見つかりませんでした"};
        (kind == 0 ? UrlItem : kind == 1 ? WorkedItem : NotWorkedItem)->setVisible(false);
        hhMessageBox(QString::fromUtf8(none[kind]), fromCp932(User_DateText(&h)), MB_ICONINFORMATION);
        return false;
    }
    Model->SetList(&h, list_, Model->Order, std::move(rows));
    SMenu->hide();
    // Sized by the full count, since column 0 shows input numbers of the whole list, not row
    // numbers of the narrowed one.
    UsGrid1->setColumnWidth(0, UsGrid1->fontMetrics().horizontalAdvance(QString::number(h.Count)) + 7);
    SelectRow(0);
    return true;
}

void UserListViewer::SearchQsoData()
{
    const int row = CurrentRow();
    const UserListRecord* r = Model->Record(row);
    if (!r || !TheMainWindow)
        return;
    const std::string key = ListColumn(r->Col1, sizeof r->Col1);
    const std::vector<int> qsos = QsosOfBaseCallsign(log_, key);
    if (qsos.empty()) {
        hhMessageBox(QStringLiteral("該当データがありません！"), fromCp932(key), MB_ICONINFORMATION);
        return;
    }
    // Shows the last QSO found. The key goes along only when there are several: three hits pass
    // the callsign, a single hit an empty string.
    TheMainWindow->ShowFoundRecord(qsos.back(), 16, qsos.size() > 1 ? key : std::string(), true);
}

void UserListViewer::Transfer()
{
    // Must precede accept(), which ends exec() and lets ShowUserList return result_. Without a
    // current row the result is empty.
    result_ = CallsignOfRow(CurrentRow());
    accept();
}

void UserListViewer::OpenLink(int row)
{
    const UserListRecord* r = Model->Record(row);
    if (!r)
        return;
    // Col5 is a fixed array that may be full without a terminating zero, so the length is bounded
    // by its size.
    const std::string link = WebLinkOf(std::string_view(r->Col5, strnlen(r->Col5, sizeof r->Col5)));
    if (link.empty())
        return;
    const QString url = QString::fromLatin1(link.c_str());
    // OpenUrl, when set, receives the link in place of the desktop's browser.
    if (OpenUrl)
        OpenUrl(url);
    else
        QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
}

// Enter transfers the current row, whereas a double click opens its link.
void UserListViewer::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Transfer();
        return;
    }
    QDialog::keyPressEvent(event); // Esc closes
}

void UserListViewer::saveLayout()
{
    if (!store_)
        return;
    // The order must match what the constructor reads back: position, size, then columns 1 to 5.
    std::string s = std::to_string(x()) + "," + std::to_string(y()) + "," + std::to_string(width()) + "," +
        std::to_string(height()) + ",";
    for (int c = 1; c <= 5; ++c)
        s += std::to_string(UsGrid1->columnWidth(c)) + (c < 5 ? "," : "");
    store_->WriteString("Config", "UsDisp", s);
}

// Accepting, Esc and closing the window all end here, so the row and layout are saved whichever
// way the viewer closes. After a narrowing, the row remembered earlier stays.
void UserListViewer::done(int r)
{
    // The row is remembered in the list's own order of rows.
    if (!Model->Filter)
        lastRow_[std::size_t(list_)] = std::max(0, CurrentRow());
    saveLayout();
    QDialog::done(r);
}

void RegisterUserListViewer()
{
    // The viewer is created at the first request and kept for later ones, which preserves its
    // layout and remembered rows. Without a main window the answer is an empty string.
    MainWindow::ShowUserListViewer = [](int list) {
        if (!TheMainWindow)
            return std::string();
        if (!TheUserListViewer)
            TheUserListViewer =
                new UserListViewer(LOG, TheMainWindow->UserLists, TheMainWindow->MainAccess.get(), TheMainWindow);
        return TheUserListViewer->ShowUserList(list);
    };
}

} // namespace nubrix
