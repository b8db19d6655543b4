// The area-code QSO list: the search through its rules, the title, keys,
// reverse order and the edit window.
#include "search/AreaQsoList.h"

#include "core/ByteLimitedEdit.h"
#include "core/EnvSettings.h"
#include "core/HelpersUi.h"
#include "core/InputWindow.h"
#include "core/MainWindow.h"
#include "core/Program.h"
#include "core/TextHelpers.h"
#include "engine/Nubrix50.h"
#include "platform/FramePlacement.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"
#include "search/AreaQsoRules.h"
#include "search/ResultModel.h"

#include <QAction>
#include <QColor>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenuBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace nubrix {

// Finds the QSOs that share an area code and shows them in a modal grid from which one can be
// opened. The hooks set at the end create the single list and call FindQthByCode, which probes the
// key, opens the dialog and starts Search from a zero timer. Search takes its hits into found_,
// and show_rows copies them to Rows in the wanted order for the model to draw. One event filter
// serves both phases through Searching: a key first stops the walk, later it closes the list.
// Position, widths and order travel between the constructor and done() in one comma-separated
// setting.
AreaQsoList* TheAreaQsoList = nullptr;

namespace {

const char* const kQthWinDefault = "8,9,800,360,70,68,52,27,24,44,28,54,22,26,86,180,190,180,9";

// The master record's QTH name for the key: cut at '[', trimmed.
QString areaName(const LogBlock& log, const std::string& key)
{
    auto copy = std::make_unique<LogBlock>();
    CopyLogContext(log, *copy);
    std::string k = key;
    if (ZVK_seek(copy.get(), k.data(), 34) != 0)
        return {};
    std::string name(copy->Master.QTH, strnlen(copy->Master.QTH, sizeof copy->Master.QTH));
    // Without a '[' find() gives npos, which min turns into the full length. Trimming follows the
    // cut, so blanks that stood before the bracket go too.
    name = name.substr(0, std::min(name.find('['), name.size()));
    return fromCp932(std::string(cp932::trimBlanks(name)));
}

// The QSOs counted before this log's counter began (QCount[0]) in blue.
class AreaQsoModel : public ResultModel {
public:
    // Rows and the count are held by reference: show_rows refills the same vector and Reset is
    // enough to make the grid show it.
    AreaQsoModel(LogBlock& log, std::vector<int>& rows, std::vector<char>& marks, const int& counted, QObject* parent)
        : ResultModel(log, rows, marks, nullptr, parent), rows_(rows), counted_(counted)
    {
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The test is on the record number, not the grid row: with counted_ 500, record 500 is
        // blue and 501 is left to ResultModel. It therefore holds in either order.
        if (role == Qt::ForegroundRole && index.isValid() && std::size_t(index.row()) < rows_.size() &&
            rows_[std::size_t(index.row())] <= counted_)
            return QColor(Qt::blue);
        return ResultModel::data(index, role);
    }

private:
    std::vector<int>& rows_;
    const int& counted_;
};

} // namespace

AreaQsoList::AreaQsoList(LogBlock& log, IniAccess& main, QWidget* parent)
    : QDialog(parent), log_(log), main_(main)
{
    setObjectName(QStringLiteral("FormQTH"));
    auto* bar = new QMenuBar(this);
    N1 = bar->addAction(QStringLiteral("降順に表示させる"));
    N1->setObjectName(QStringLiteral("N1"));
    N1->setCheckable(true);
    X1 = bar->addAction(QStringLiteral("閉じる(&X)"));
    X1->setObjectName(QStringLiteral("X1"));
    Grid = new QTableView(this);
    Grid->setObjectName(QStringLiteral("StringGrid1"));
    CountedQsos = TheEnvSettings.QCount[0];
    Model = new AreaQsoModel(log_, Rows, Marks, CountedQsos, this);
    Grid->setModel(Model);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->verticalHeader()->hide();
    Grid->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setMenuBar(bar);
    layout->addWidget(Grid);
    const std::vector<std::string> f = SplitCommaText(main_.ReadString("Config", "QthWin", kQthWinDefault));
    // A missing or empty field takes the default given here, so a shorter stored string still
    // works.
    auto at = [&](std::size_t i, int def) { return i < f.size() && !f[i].empty() ? std::atoi(f[i].c_str()) : def; };
    setGeometry(at(0, 8), at(1, 9), at(2, 800), at(3, 360));
    // Fields 4 to 18 hold the widths of columns 1 to 15; column 0 is not stored. The floor of 8
    // keeps a stored 0 from making a column vanish. This must follow setModel, since the header
    // has no columns before it.
    for (int c = 1; c <= 15; ++c)
        Grid->setColumnWidth(c, std::max(8, at(std::size_t(3 + c), 64)));
    // The default text has 19 fields, the last at index 18, so index 19 falls back to 9 and the
    // order starts unreversed.
    N1->setChecked(at(19, 9) == 1);
    // During a search the tick only changes the check mark; Search reads it through Reverse() when
    // it fills the grid.
    connect(N1, &QAction::triggered, this, [this] {
        if (!Searching)
            show_rows(N1->isChecked());
    });
    connect(X1, &QAction::triggered, this, [this] { reject(); });
    connect(Grid, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { OpenRow(i.row()); });
}

AreaQsoList::~AreaQsoList()
{
    if (TheAreaQsoList == this)
        TheAreaQsoList = nullptr;
}

bool AreaQsoList::Reverse() const { return N1->isChecked(); }

// Starts from found_ each time, so switching back and forth never loses the code order. The
// current row is the last hit in both orders: {4,9,2} selects row 2, reversed to {2,9,4} it
// selects row 0, record 2 both times.
void AreaQsoList::show_rows(bool reverse)
{
    Rows = found_;
    if (reverse)
        std::reverse(Rows.begin(), Rows.end());
    Marks.assign(Rows.size(), 0);
    Model->Reset();
    if (!Rows.empty())
        Grid->setCurrentIndex(Model->index(reverse ? 0 : int(Rows.size()) - 1, 1));
}

int AreaQsoList::Search(const std::string& code, int mode, int band, const std::string& modeText)
{
    AreaQsoQuery q;
    q.key = AreaQsoKey(code, mode);
    q.mode = mode;
    q.band = band;
    q.modeText = std::string(cp932::trimBlanks(modeText));
    setWindowTitle(QStringLiteral("検索中..."));
    Searching = true;
    Stop = false;
    // The filter sits on the application during the walk, so a key stops it whichever widget has
    // the focus. Keys arrive through processEvents in the callback, which FindAreaQsos calls every
    // 100 records.
    qApp->installEventFilter(this);
    const AreaQsoHits hits = FindAreaQsos(log_, q, [this](int count) {
        setWindowTitle(QStringLiteral("検索中...%1").arg(count));
        QCoreApplication::processEvents();
        return Stop;
    });
    qApp->removeEventFilter(this);
    Searching = false;
    // found concerns the key, not the hits. When the band or mode test drops every QSO, the list
    // is still filled, with no rows and a count of 0, and the result is 0.
    if (!hits.found)
        return 12;
    found_ = hits.records;
    Count = int(found_.size());
    show_rows(Reverse());
    const QString name = areaName(log_, q.key);
    static const char* const kTails[4] = {"）", "・現在のバンド）", "・現在のモード）", "・現在のバンド＆モード）"};
    // mode >= 4 picks the heading and mode % 4 the tail: mode 6 gives the whole-code heading with
    // the tail for the current mode.
    setWindowTitle((mode >= 4 ? QStringLiteral("区町村コードで検索（") : QStringLiteral("JCC/JCGコードで検索（")) +
                   name + QString::fromUtf8(kTails[mode % 4]) + QStringLiteral(" [計%1件]・どれかキーを押して下さい").arg(Count));
    return 0;
}

int AreaQsoList::FindQthByCode(InputWindow& w, int mode, bool modal)
{
    // The dialog runs its own event loop, so a second request can come while it is up; it is
    // ignored.
    if (isVisible())
        return 0;
    fromEditWindow_ = w.Tag == kEditWindowNo;
    const std::string code = toCp932(w.CodeEd->text());
    std::string key = AreaQsoKey(code, mode);
    auto probe = std::make_unique<LogBlock>();
    CopyLogContext(log_, *probe);
    // Probing before exec() lets an unknown code return 12 without a window appearing. The probe
    // copy leaves log_ where it was.
    if (ZVK_seek(probe.get(), key.data(), 17) != 0)
        return 12;
    const int band = FreqPCheck(std::string(cp932::trimBlanks(toCp932(w.FreqEd->text()))).c_str());
    const std::string modeText = toCp932(w.ModeEd->text());
    // Lets done() store the layout; a list that was never asked for does not overwrite it.
    Shown = true;
    if (!modal)
        return Search(code, mode, band, modeText);
    // The search runs once the list is up, so that its progress shows.
    setWindowTitle(QStringLiteral("検索中..."));
    // The timer fires inside exec()'s event loop. Code, band and mode text are captured by value,
    // so the search does not read the input window again.
    QTimer::singleShot(0, this, [=, this] {
        Search(code, mode, band, modeText);
        Beep();
    });
    exec();
    return 0;
}

void AreaQsoList::OpenRow(int row)
{
    if (row < 0 || row >= int(Rows.size()) || !TheMainWindow)
        return;
    InputWindow* edit = InputWindows[kEditWindowNo];
    // The list was called from the edit window itself, so that window is in use and the row is
    // refused with a message.
    if (fromEditWindow_) {
        hhMessageBox(QStringLiteral("ウインドウは既に表示済みです"), QString(), MB_OK | MB_ICONWARNING);
        return;
    }
    const int recno = Rows[std::size_t(row)];
    // The list closes first if the edit window is already visible; otherwise it stays open.
    if (edit && edit->isVisible())
        reject();
    TheMainWindow->ShowFoundRecord(recno, 16, std::string(), false);
}

bool AreaQsoList::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        if (Searching) {
            // Any key stops the search; the rows found so far stay.
            Stop = true;
            return true;
        }
        // Any key in the grid closes the list, cursor keys included.
        if (watched == Grid) {
            reject();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void AreaQsoList::done(int r)
{
    // Ordinary closing writes nothing; the layout is stored once ClosingAccepted is set. The 20
    // fields must keep the order the constructor reads: frame, 15 widths, order flag.
    if (Shown && TheMainWindow && TheMainWindow->ClosingAccepted) {
        const QRect g = StoredFrame(this);
        std::string s = std::to_string(g.x()) + "," + std::to_string(g.y()) + "," + std::to_string(g.width()) + "," +
            std::to_string(g.height());
        for (int c = 1; c <= 15; ++c)
            s += "," + std::to_string(Grid->columnWidth(c));
        s += Reverse() ? ",1" : ",0";
        main_.WriteString("Config", "QthWin", s);
    }
    QDialog::done(r);
}

void RegisterAreaQsoList()
{
    CreateAreaQsoList = [] {
        if (!TheMainWindow || TheAreaQsoList)
            return;
        TheAreaQsoList = new AreaQsoList(LOG, *TheMainWindow->MainAccess, TheMainWindow);
    };
    ReleaseAreaQsoList = [] {
        delete TheAreaQsoList;
        TheAreaQsoList = nullptr;
    };
    InputWindow::FindQthByCode = [](InputWindow& w, int mode) {
        const int n = TheMainWindow ? TheMainWindow->ActiveInputNo : -1;
        // InChk is tested for numbers below kLogWindows; those from there up to kEditWindowNo pass
        // without it. A refused call returns 0, not the 12 of an unknown code.
        if (!TheAreaQsoList || n < 0 || n > kEditWindowNo || (n < kLogWindows && !TheEnvSettings.InChk[std::size_t(n)]))
            return 0;
        return TheAreaQsoList->FindQthByCode(w, mode);
    };
}

} // namespace nubrix
