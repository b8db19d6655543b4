// The search result list and its output step.
#include "tools/Fukugojk.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "core/Ham_abt.h"
#include "core/Kankyo.h"
#include "core/LogingCells.h"
#include "core/Zv_dll.h"
#include "core/Zv_dllUi.h"
#include "engine/Nubrix50.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "tools/Fukugo1.h"
#include "tools/FukugojkRows.h"

namespace nubrix {

namespace {
// Headings indexed by model column, so their order has to match the columns data() asks
// QsoColumnText for. The count of 16 is repeated in columnCount() and headerData(); a new column
// needs all three changed. FormActivate also takes its spreadsheet titles from here, without the
// last one.
const char* const kTitles[16] = {"No", "Call", "Date", "Time", "His", "My", "Freq", "Mode",
                                 "Code", "G-L", "QSL", "Name", "QTH", "Remarks1", "Remarks2", "Flag"};
}

// Keeps references to the log and the row list, so both must outlive the model. The list is
// changed from outside, and the views learn of it only through Reset().
ResultModel::ResultModel(LogBlock& log, std::vector<int>& rows, QObject* parent)
    : QAbstractTableModel(parent), log_(log), rows_(rows), cache_(std::make_unique<QsoRecord>())
{
}

int ResultModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int ResultModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 16; }

QVariant ResultModel::data(const QModelIndex& index, int role) const
{
    // The row is checked against the list's present size, as the list can shrink before Reset()
    // tells the view.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const int recno = rows_[std::size_t(index.row())];
    // The record number needs no engine read, so it shows even for a record that cannot be read.
    if (index.column() == 0)
        return recno;
    // Cells asked for one after another in the same row share one read. cachedRow_ is set only
    // after a successful read, so a failing record is tried again for each of its cells.
    if (cachedRow_ != index.row()) {
        // An unreadable record shows empty cells.
        if (ZVK_readv(&log_, recno, cache_.get()) != 0)
            return {};
        cachedRow_ = index.row();
    }
    return fromCp932(QsoColumnText(*cache_, index.column(), false));
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= 16)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromLatin1(kTitles[section]);
}

void ResultModel::Reset()
{
    beginResetModel();
    // The cache is keyed by row position, not record number. After a removal or sort the same
    // position can hold another record, so the old cells must not be reused.
    cachedRow_ = -1;
    endResetModel();
}

// ResultRecNo is bound to the search dialog's own list, so rows removed or sorted here change
// there too.
TForm7::TForm7(LogBlock& log, TForm6& search, QWidget* parent)
    : QDialog(parent), ResultRecNo(search.ResultRecNo), log_(log), search_(search)
{
    setObjectName(QStringLiteral("Form7"));
    setWindowTitle(search.ResultTitle);
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QMenuBar(this);
    layout->setMenuBar(bar);
    QMenu* menu = bar->addMenu(QStringLiteral("ファイル(&F)"));
    auto add = [&](const char* name, const char* text) {
        QAction* a = menu->addAction(QString::fromUtf8(text));
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    connect(add("Output", "検索結果の出力(&O)"), &QAction::triggered, this, [this] { FormActivate(true); });
    connect(add("Remove", "選択データを一覧から除外(&D)"), &QAction::triggered, this, [this] { RemoveSelected(); });
    connect(add("RemoveRcv", "&QSL受領済みを一覧から除外"), &QAction::triggered, this, [this] {
        std::vector<char> marks;
        // The marks start empty; MarkReceivedRows sizes them to the list.
        MarkReceivedRows(log_, ResultRecNo, marks, EnvSettings.NonRcv);
        removeMarked(marks);
    });
    connect(add("SortUp", "入力順に表示"), &QAction::triggered, this, [this] { sortRows(false); });
    connect(add("SortDown", "入力逆順に表示"), &QAction::triggered, this, [this] { sortRows(true); });
    connect(add("C1", "選択データのコピー(&C)"), &QAction::triggered, this, [this] { C1Click(false); });
    connect(add("C2", "同上、エクセル用にコピー"), &QAction::triggered, this, [this] { C1Click(true); });
    connect(add("SelectAll", "すべて選択(&A)"), &QAction::triggered, this, [this] { JkGrid->selectAll(); });
    connect(add("Unselect", "選択の解除"), &QAction::triggered, this, [this] { JkGrid->clearSelection(); });
    connect(add("Close", "閉じる(&X)"), &QAction::triggered, this, [this] { done(13); });
    JkGrid = new QTableView(this);
    JkGrid->setObjectName(QStringLiteral("JkGrid"));
    JkGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    JkGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    JkGrid->verticalHeader()->hide();
    Model = new ResultModel(log_, ResultRecNo, this);
    // setModel() also creates the selection model that RowMark() and sortRows() use.
    JkGrid->setModel(Model);
    layout->addWidget(JkGrid);
    resize(800, 400);
}

TForm7::~TForm7() = default;

// Turns the grid's selection into one flag per list row: with five rows and the second and fourth
// selected, the result is 0,1,0,1,0. Whole-row selection matters here, since selectedRows()
// reports only rows selected in all their columns.
std::vector<char> TForm7::RowMark() const
{
    std::vector<char> marks(ResultRecNo.size(), 0);
    for (const QModelIndex& i : JkGrid->selectionModel()->selectedRows())
        if (i.row() < int(marks.size()))
            marks[std::size_t(i.row())] = 1;
    return marks;
}

void TForm7::RemoveSelected() { removeMarked(RowMark()); }

void TForm7::removeMarked(std::vector<char> marks)
{
    // The list shrinks first and the model is reset after it, so the view then asks for rows by
    // the new count. The count message appears even when no row was marked.
    RemoveMarkedRows(ResultRecNo, marks);
    Model->Reset();
    const QString text = QStringLiteral("計 %1 件となりました").arg(fromCp932(FormatThousands(long(ResultRecNo.size()))));
    JkGrid->setToolTip(text);
    hhMessageBox(text, QStringLiteral("　削除完了"), MB_OK | MB_ICONINFORMATION);
    if (ResultRecNo.empty())
        close();
}

void TForm7::sortRows(bool descending)
{
    // The marks must be taken before Reset(), because a model reset drops the grid's selection.
    // SortRows carries them along, and the loop below selects the same records at their new
    // positions.
    std::vector<char> marks = RowMark();
    SortRows(ResultRecNo, marks, descending);
    Model->Reset();
    JkGrid->clearSelection();
    for (std::size_t i = 0; i < marks.size(); ++i)
        if (marks[i])
            JkGrid->selectionModel()->select(Model->index(int(i), 0),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// Copies in list order, whatever order the rows were selected in. The count in the message covers
// only records that were read, and the clipboard is replaced even if that is none.
void TForm7::C1Click(bool spreadsheet)
{
    const std::vector<char> marks = RowMark();
    auto q = std::make_unique<QsoRecord>();
    std::string text;
    int count = 0;
    for (std::size_t i = 0; i < marks.size(); ++i) {
        // An unreadable record is skipped.
        if (!marks[i] || ZVK_readv(&log_, ResultRecNo[i], q.get()) != 0)
            continue;
        text += CopyLine(*q, spreadsheet) + "\r\n";
        ++count;
    }
    QApplication::clipboard()->setText(fromCp932(text));
    QString done = QStringLiteral("%1局分のデータをクリップボードにコピーしました。").arg(count);
    if (spreadsheet)
        done += QStringLiteral("\r\rエクセル等に貼り付けることができます。");
    hhMessageBox(done, QStringLiteral("選択データのコピー"), MB_OK | MB_ICONINFORMATION);
}

void TForm7::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The output question comes up by itself on the first showing only; later it is reached
    // through the menu.
    if (!Shown) {
        Shown = true;
        FormActivate(true);
    }
}

// withSender changes only the wording of the question. The target comes from the search dialog's
// radio buttons 12 to 14, and with none of them checked nothing happens.
void TForm7::FormActivate(bool withSender)
{
    const QString caption = QStringLiteral("ログリスト出力");
    int target = -1;
    for (int i : {12, 13, 14})
        if (search_.RadioBtn[i]->isChecked())
            target = i;
    if (target < 0)
        return;
    const QString head = withSender ? QStringLiteral("検索結果を") : QStringLiteral("検索せずに");
    const QString question =
        head + QStringLiteral("出力しますか？\r\r（%1）").arg(search_.RadioBtn[target]->text());
    // 6 is IDYES, the Yes answer of an MB_YESNO box.
    if (hhMessageBox(question, caption, MB_YESNO | MB_ICONQUESTION) != 6)
        return;
    ListWalk walk;
    walk.log = &log_;
    walk.rows = ResultRecNo;
    const ListWriterOptions options = search_.WriterOptions();
    const QString path = search_.Edit3->text();
    ListWriteResult result;
    bool written = true;
    // Override cursors stack, so each path below must restore exactly once, and does so before a
    // message box appears.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (target == 13) {
        std::vector<std::string> sheet;
        // Leaves out the last heading, Flag, which gives 15 titles.
        std::vector<std::string> titles(std::begin(kTitles), std::end(kTitles) - 1);
        result = WriteCsvList(walk, options, nullptr, &sheet, titles);
        QApplication::restoreOverrideCursor();
        // A partly built sheet is not handed on: the export runs only if the walk was complete.
        written = result.complete && ExportToExcel(sheet).has_value();
    } else {
        ListOutput out(path);
        if (!out.Open()) {
            QApplication::restoreOverrideCursor();
            hhMessageBox(QStringLiteral("ファイルが書き込めません"), path, MB_OK | MB_ICONERROR);
            return;
        }
        result = target == 14 ? WriteAdifList(walk, options, out, kVersionCaption)
                              : WriteCsvList(walk, options, &out, nullptr, {});
        // The file is committed only after a complete walk; a failed walk or commit ends in
        // Cancel().
        written = result.complete && out.Commit();
        if (!written)
            out.Cancel();
        QApplication::restoreOverrideCursor();
    }
    if (!written) {
        hhMessageBox(QStringLiteral("ファイルが書き込めません"), path, MB_OK | MB_ICONERROR);
        return;
    }
    QString done = QStringLiteral("出力が終了しました");
    if (target == 12)
        done += QStringLiteral("（CSV＝%1件）").arg(result.count);
    if (target == 14) {
        done += QStringLiteral("（ADIF＝%1件）").arg(result.count);
        // The next export starts after this one, but only after a whole one.
        if (result.count > 0)
            search_.AdifTopNext = search_.SpinEd[4]->value() + 1;
    }
    hhMessageBox(done, caption, MB_OK | MB_ICONINFORMATION);
}

// Must run before the search dialog calls ShowResultList. The list lives on the stack and exec()
// blocks until it closes, so it is gone before the search dialog it refers to.
void RegisterResultList()
{
    TForm6::ShowResultList = [](TForm6& search) {
        TForm7 list(search.Log(), search, &search);
        list.exec();
    };
}

} // namespace nubrix
