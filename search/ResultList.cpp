// The search result list: its grid, status bars, settings and output step.
#include "search/ResultList.h"
#include "platform/FramePlacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "core/AboutBox.h"
#include "core/EnvSettings.h"
#include "core/MainWindow.h"
#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "engine/Nubrix50.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "search/LogList.h"
#include "search/ResultModel.h"
#include "search/SearchDialog.h"

namespace nubrix {

namespace {
// Shows the rows of a search in a grid, keeps the window's settings in the ini section named here,
// and runs the output picked in the search dialog. build creates the widgets and reads the
// settings, FormShow fits them to ResultListMode, FormActivate picks the starting row and offers
// the output, and FormCloseQuery decides whether the window may close and stores the settings.
// Shown stops a second activation, OutputRunning blocks closing while rows are written, StopFlag
// ends the walk over the rows, and a Tag of 1000 or more marks a close that stores nothing.
const char* const kSection = "Fukugo";

// List U while it is open, for the nQSL/User column.
UserListHandle* openUserList()
{
    // A Count of 0 still passes, so an open list without entries is used; a negative Count or a
    // missing main window gives nullptr.
    return TheMainWindow && TheMainWindow->UserLists[0].Count >= 0 ? &TheMainWindow->UserLists[0] : nullptr;
}
} // namespace

ResultList::ResultList(LogBlock& log, SearchDialog& search, QWidget* parent)
    : QDialog(parent), ResultRecNo(search.ResultRecNo), log_(log), search_(&search), main_(search.Main())
{
    build();
    setWindowTitle(search.ResultTitle);
}

// A list without a search dialog: its rows come from ownRows_. The code that needs search_ tests
// it first, so such a list offers no output.
ResultList::ResultList(LogBlock& log, IniAccess& main, QWidget* parent)
    : QDialog(parent), ResultRecNo(ownRows_), log_(log), main_(main)
{
    build();
}

ResultList::~ResultList() = default;

// The order matters: the settings come last because setting RowSelectCheck can run its toggled
// handler, which uses JkGrid, and the column widths need the model in place.
void ResultList::build()
{
    setObjectName(QStringLiteral("Form7"));
    setProperty("HelpContext", 82);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    buildMenu();
    buildStatusBars();
    layout->addWidget(Status1);
    layout->addWidget(Status2);
    JkGrid = new QTableView(this);
    JkGrid->setObjectName(QStringLiteral("JkGrid"));
    JkGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    JkGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    JkGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    JkGrid->verticalHeader()->hide();
    Model = new ResultModel(log_, ResultRecNo, RowMark, openUserList(), this);
    JkGrid->setModel(Model);
    // Both need the filter: Qt delivers keys to the view itself but mouse events to its viewport.
    JkGrid->installEventFilter(this);
    JkGrid->viewport()->installEventFilter(this);
    connect(JkGrid, &QTableView::doubleClicked, this,
            [this](const QModelIndex& i) { JkGridDblClick(i.row(), i.column()); });
    layout->addWidget(JkGrid, 1);
    ProgBar = new QProgressBar(this);
    ProgBar->setObjectName(QStringLiteral("ProgBar"));
    ProgBar->hide();
    layout->addWidget(ProgBar);
    // The fixed cells take the list colour.
    QPalette pal = JkGrid->horizontalHeader()->palette();
    pal.setColor(QPalette::Button, ToQColor(TheEnvSettings.Jk));
    JkGrid->horizontalHeader()->setPalette(pal);
    if (TheMainWindow) {
        const int h = TheMainWindow->ApplyGridFont(nullptr, JkGrid);
        JkGrid->verticalHeader()->setDefaultSectionSize(h);
    }
    // Stored sizes below 200 by 120 are raised, so a damaged entry cannot leave a window too small
    // to use. Column 0 has no stored width, hence widths[0] belongs to column 1; FormActivate fits
    // column 0 to its contents.
    const ResultLayout l = ParseResultLayout(main_.ReadString(kSection, "Window", kDefaultResultLayout), 17);
    PlaceFrame(this, l.left, l.top, std::max(l.width, 200), std::max(l.height, 120));
    for (int c = 1; c < Model->columnCount(); ++c)
        JkGrid->setColumnWidth(c, l.widths[std::size_t(c - 1)]);
    // Flags word, then the text of Spin1.
    const QStringList fset = fromCp932(main_.ReadString(kSection, "FSet", "3")).split(QLatin1Char(','));
    // For "11,120" the flags are 1 + 2 + 8: SuffixCheck, RowSelectCheck and Check3 are on, and
    // Spin1 gets 120. The default "3" has no second part, which reads as 0 and is raised to 1, the
    // lowest value Spin1 takes.
    const int flags = fset.value(0).trimmed().toInt();
    SuffixCheck->setChecked(flags & 1);
    RowSelectCheck->setChecked(flags & 2);
    NumLockCheck->setChecked(flags & 4);
    Check3->setChecked(flags & 8);
    Check4->setChecked(flags & 16);
    Spin1->setValue(std::max(1, fset.value(1).trimmed().toInt()));
    // Set by hand because setChecked(false) on a box that is already clear emits no toggled
    // signal, and the field would stay enabled.
    Edit4->setEnabled(Check3->isChecked());
    Edit5->setEnabled(Check4->isChecked());
    std::string via = main_.ReadString(kSection, "QSL1", "JPDM");
    if (IsBlank(via))
        via = "JPDM";
    Edit3->setText(fromCp932(via));
    Edit4->setText(fromCp932(main_.ReadString(kSection, "QSL2", " ")));
    Edit5->setText(fromCp932(main_.ReadString(kSection, "QSL3", " ")));
    if (ResultListMode == 2 || ResultListMode == 4) {
        std::string cfm = main_.ReadString(kSection, "Cfm", "E");
        // FormCloseQuery stores this text with a space after it, which is taken off again here.
        while (!cfm.empty() && cfm.back() == ' ')
            cfm.pop_back();
        Edit2->setText(fromCp932(cfm));
    }
}

// Both bars are made whatever the mode and start hidden; FormShow reveals the one that fits. build
// fills their fields in any mode, and FormCloseQuery reads Spin1 in any mode, so none of them may
// be left out.
void ResultList::buildStatusBars()
{
    Status1 = new QWidget(this);
    Status1->setObjectName(QStringLiteral("Status1"));
    auto* s1 = new QHBoxLayout(Status1);
    s1->setContentsMargins(4, 2, 4, 2);
    Panel1 = new QLabel(Status1);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Edit1 = new QLineEdit(Status1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaxLength(126);
    Edit1->installEventFilter(this);
    auto* cfmLabel = new QLabel(QStringLiteral("受領済みでも表示:"), Status1);
    Edit2 = new QLineEdit(Status1);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setMaxLength(16);
    SuffixCheck = new QCheckBox(QStringLiteral("サフィックス検索"), Status1);
    SuffixCheck->setObjectName(QStringLiteral("SuffixCheck"));
    RowSelectCheck = new QCheckBox(QStringLiteral("一行選択"), Status1);
    RowSelectCheck->setObjectName(QStringLiteral("RowSelectCheck"));
    NumLockCheck = new QCheckBox(QStringLiteral("NumLock オン"), Status1);
    NumLockCheck->setObjectName(QStringLiteral("NumLockCheck"));
    auto* spinLabel = new QLabel(QStringLiteral("このデータ以降が対象:"), Status1);
    Spin1 = new QSpinBox(Status1);
    Spin1->setObjectName(QStringLiteral("Spin1"));
    Spin1->setRange(1, 0x7FFFFFFF);
    for (QWidget* w : std::initializer_list<QWidget*>{Panel1, Edit1, cfmLabel, Edit2, SuffixCheck, RowSelectCheck,
                                                      NumLockCheck, spinLabel, Spin1})
        s1->addWidget(w);
    s1->addStretch(1);
    Status1->hide();

    Status2 = new QWidget(this);
    Status2->setObjectName(QStringLiteral("Status2"));
    auto* s2 = new QHBoxLayout(Status2);
    s2->setContentsMargins(4, 2, 4, 2);
    auto edit = [&](QLineEdit*& e, const char* name) {
        e = new QLineEdit(Status2);
        e->setObjectName(QString::fromLatin1(name));
        e->setMaxLength(16);
    };
    edit(Edit3, "Edit3");
    edit(Edit4, "Edit4");
    edit(Edit5, "Edit5");
    Check3 = new QCheckBox(QStringLiteral("QSL-2(Sent)"), Status2);
    Check3->setObjectName(QStringLiteral("Check3"));
    Check4 = new QCheckBox(QStringLiteral("QSL-3（Rcv）"), Status2);
    Check4->setObjectName(QStringLiteral("Check4"));
    s2->addWidget(new QLabel(QStringLiteral("QSL-1(Via)"), Status2));
    for (QWidget* w : std::initializer_list<QWidget*>{Edit3, Check3, Edit4, Check4, Edit5})
        s2->addWidget(w);
    s2->addStretch(1);
    Status2->hide();
    connect(Check3, &QCheckBox::toggled, Edit4, &QWidget::setEnabled);
    connect(Check4, &QCheckBox::toggled, Edit5, &QWidget::setEnabled);
    connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
    // clicked, not toggled: build sets this box from the settings, and toggled would then close
    // the window while it is being built. The Tag makes FormCloseQuery let the window go without
    // storing anything.
    connect(SuffixCheck, &QCheckBox::clicked, this, [this] {
        Tag = 1000;
        close();
    });
    connect(RowSelectCheck, &QCheckBox::toggled, this, [this](bool on) {
        JkGrid->setSelectionBehavior(on ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    });
}

// Runs before FormActivate on the first show, since the row picked there depends on the model
// having been reset. RowMark starts again with a zero for each result row.
void ResultList::FormShow()
{
    Model->Reset();
    RowMark.assign(ResultRecNo.size(), 0);
    Panel1->setText(SuffixCheck->isChecked() ? QStringLiteral(" サフィックス:") : QStringLiteral(" コールサイン:"));
    Status1->setVisible(ResultListMode == 4);
    Status2->setVisible(ResultListMode == 1);
    if (ResultListMode == 1 || ResultListMode == 4)
        RowIndexKind = 16;
    // Whole rows are selected in every mode but 4, where RowSelectCheck decides.
    JkGrid->setSelectionBehavior(RowSelectCheck->isChecked() || ResultListMode != 4 ? QAbstractItemView::SelectRows
                                                                                    : QAbstractItemView::SelectItems);
    Redisplay->setVisible(ResultListMode == 1 || ResultListMode == 4);
    // The state has to be read before the next step can switch NumLock on; FormCloseQuery uses it
    // to decide whether to switch it off again.
    numLockBefore_ = NumLockState(0);
    if (ResultListMode == 4 && NumLockCheck->isChecked())
        NumLockState(1);
    O1->setEnabled(search_ && !search_->RadioBtn[9]->isChecked() && !search_->RadioBtn[11]->isChecked());
    F1->setEnabled(search_ != nullptr);
    afterRowsChanged();
}

// Gives -1 while the grid has no current cell.
int ResultList::CurrentRow() const { return JkGrid->currentIndex().isValid() ? JkGrid->currentIndex().row() : -1; }

// A row outside the list is ignored. For row 10 of 12 the view first goes to row 11, the last one,
// then to row 10 itself, which the first scroll may have pushed out of a low window.
void ResultList::ShowRow(int row)
{
    if (row < 0 || row >= Model->rowCount())
        return;
    // A few rows beyond it first, so that it shows with some context.
    JkGrid->scrollTo(Model->index(std::min(row + 4, Model->rowCount() - 1), 0));
    // The current column is kept; without a current cell it is -1, and max turns that into column
    // 0.
    JkGrid->setCurrentIndex(Model->index(row, std::max(0, JkGrid->currentIndex().column())));
    JkGrid->scrollTo(Model->index(row, 0));
}

void ResultList::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Qt can send further show events, for example when a minimised window is restored, and those
    // must not reset the rows or offer the output again.
    if (!Shown) {
        FormShow();
        FormActivate(true);
    }
}

// withSender is true when the list is on the screen: a row is then selected and the questions
// speak of the search result. With false the output runs without a search and the window stays out
// of sight. Answering no to the question returns before anything is written.
void ResultList::FormActivate(bool withSender)
{
    if (Tag >= 1000) {
        Tag = 0;
        return;
    }
    if (Shown)
        return;
    // Set before the questions below, whose event loops could bring another show event and start
    // the output twice.
    Shown = true;
    if (withSender) {
        JkGrid->resizeColumnToContents(0);
        // StartRow wins when it is given. Otherwise the last row is shown if there is a search
        // dialog, or if qslList() holds outside mode 4; an empty list selects nothing.
        if (StartRow >= 0)
            ShowRow(StartRow);
        else if (Model->rowCount() > 0 && ((qslList() && ResultListMode != 4) || search_))
            ShowRow(Model->rowCount() - 1);
    }
    if (!search_)
        return;
    const QString caption = QStringLiteral("ログリスト出力");
    // 10 writes text through the log-list definition, 11 prints through it, 12 writes CSV, 13
    // fills an Excel sheet and 14 writes ADIF. With none of them checked, there is nothing to
    // output.
    int target = -1;
    for (int i : {10, 11, 12, 13, 14})
        if (search_->RadioBtn[i]->isChecked())
            target = i;
    if (target < 0)
        return;
    const QString head = withSender ? QStringLiteral("検索結果を") : QStringLiteral("検索せずに");
    if (target == 11) {
        const QString print =
            withSender ? QStringLiteral("検索結果を印刷しますか？") : QStringLiteral("検索せずに印刷しますか？");
        if (hhMessageBox(print, caption, MB_YESNO | MB_ICONQUESTION) == IDYES)
            RunLogListDefinition(1);
        return;
    }
    const QString question = head + QStringLiteral("出力しますか？\r\r（%1）").arg(search_->RadioBtn[target]->text());
    if (hhMessageBox(question, caption, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    ListWalk walk;
    walk.log = &log_;
    walk.rows = ResultRecNo;
    walk.userList = openUserList();
    StopFlag = 0;
    // Handling events here keeps the window alive during a long walk and lets a user action set
    // StopFlag, which the writer then sees as true. It also means that a close can arrive in the
    // middle of the output.
    walk.stop = [this] {
        QCoreApplication::processEvents();
        return StopFlag != 0;
    };
    const ListWriterOptions options = search_->WriterOptions();
    const QString path = LogListOutputPath(search_->Edit3->text(), DataFolderOf(log_));
    ListWriteResult result;
    bool written = true;
    // From here FormCloseQuery refuses to close, as the walk still uses this object. Each way out
    // below must clear the flag and restore the cursor once.
    OutputRunning = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // No file is written for Excel: the rows gather in sheet under the grid's first 15 headings,
    // and are handed over only if the walk was complete.
    if (target == 13) {
        std::vector<std::string> sheet;
        std::vector<std::string> titles;
        for (int c = 0; c < 15; ++c)
            titles.push_back(toCp932(Model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()));
        result = WriteCsvList(walk, options, nullptr, &sheet, titles);
        QApplication::restoreOverrideCursor();
        // The bar also makes the item columns text: always give one, the
        // list's own even while the list is not shown ("検索無し").
        written = result.complete && ExportToExcel(sheet, ProgBar).has_value();
    } else {
        ListOutput out(path);
        // This early return skips the common ending, so it undoes the cursor and both flags itself
        // before the message appears.
        if (!out.Open()) {
            QApplication::restoreOverrideCursor();
            OutputRunning = false;
            StopFlag = 1;
            hhMessageBox(QStringLiteral("ファイルが書き込めません"), path, MB_OK | MB_ICONERROR);
            return;
        }
        if (target == 10) {
            // out is local to this block, so TextOut may point to it only while the definition
            // runs and is cleared straight after. Commit is reached only when the definition
            // reports success.
            TextOut = &out;
            written = RunLogListDefinition(2) && out.Commit();
            TextOut = nullptr;
        } else {
            result = target == 14 ? WriteAdifList(walk, options, out, kVersionCaption)
                                  : WriteCsvList(walk, options, &out, nullptr, {});
            written = result.complete && out.Commit();
        }
        if (!written)
            out.Cancel();
        QApplication::restoreOverrideCursor();
    }
    // Cleared before the message box, so that closing is no longer refused once the result is
    // announced.
    OutputRunning = false;
    StopFlag = 1;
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
            search_->AdifTopNext = search_->SpinEd[4]->value() + 1;
    }
    hhMessageBox(done, caption, MB_OK | MB_ICONINFORMATION);
}

// mode is 1 for printing and 2 for text. With no LogListDefinition set this is false, and the text
// output then ends in Cancel.
bool ResultList::RunLogListDefinition(int mode) { return LogListDefinition ? LogListDefinition(*this, mode) : false; }

// Returns false to keep the window open. Otherwise it stores the frame, column widths and fields
// and allows the close, except after the suffix check's close, where it stores nothing and leaves
// NumLock alone.
bool ResultList::FormCloseQuery()
{
    if (OutputRunning)
        return false;
    if (Tag >= 1000)
        return true;
    ResultLayout l;
    const QRect g = StoredFrame(this);
    l.left = g.x();
    l.top = g.y();
    l.width = g.width();
    l.height = g.height();
    // Sixteen widths are written even when the model has fewer columns; 64 fills the places of
    // those it lacks.
    for (int c = 1; c < 17; ++c)
        l.widths.push_back(c < Model->columnCount() ? JkGrid->columnWidth(c) : 64);
    main_.WriteString(kSection, "Window", FormatResultLayout(l));
    // The flags are read back so that each mode replaces just the bits it shows: mode 4 the lowest
    // three, mode 1 the next two. With 3 stored, mode 1 and Check3 checked, 3 becomes 11; other
    // modes write the flags back as read.
    int flags = StrToLong(main_.ReadString(kSection, "FSet", "3").c_str());
    if (ResultListMode == 4) {
        flags = (flags & ~7) | (SuffixCheck->isChecked() ? 1 : 0) | (RowSelectCheck->isChecked() ? 2 : 0) |
            (NumLockCheck->isChecked() ? 4 : 0);
        main_.WriteString(kSection, "Cfm", toCp932(Edit2->text().left(16)) + " ");
    }
    if (ResultListMode == 1) {
        flags = (flags & ~24) | (Check3->isChecked() ? 8 : 0) | (Check4->isChecked() ? 16 : 0);
        main_.WriteString(kSection, "QSL1", toCp932(Edit3->text()));
        main_.WriteString(kSection, "QSL2", toCp932(Edit4->text()));
        main_.WriteString(kSection, "QSL3", toCp932(Edit5->text()));
    }
    main_.WriteString(kSection, "FSet", std::to_string(flags) + "," + toCp932(Spin1->text()));
    ZVK_flush(&log_);
    // NumLock goes off only if it was off when the list was shown.
    if (ResultListMode == 4 && !numLockBefore_)
        NumLockState(2);
    return true;
}

// Returning early skips QDialog::done, so the dialog stays open and its exec keeps running.
void ResultList::done(int result)
{
    // Every way out (Esc, the menu, the window's close) asks first.
    if (!FormCloseQuery())
        return;
    QDialog::done(result);
}

// Fills the static hooks through which the search dialog opens this list, so they must be set
// before it uses them. Each call builds a new list on the stack that lives until the call ends.
void RegisterResultList()
{
    SearchDialog::ShowResultList = [](SearchDialog& search) {
        ResultList list(search.Log(), search, &search);
        list.S1->setVisible(search.SortItemsVisible);
        list.S2->setVisible(search.SortItemsVisible);
        list.exec();
    };
    SearchDialog::OutputWithoutSearch = [](SearchDialog& search) {
        ResultList list(search.Log(), search, &search);
        // The dialog is never shown here, so neither FormShow nor FormCloseQuery runs: the rows
        // are not reset and no settings are stored.
        list.FormActivate(false);
    };
}

} // namespace nubrix
