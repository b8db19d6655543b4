/*
 * Shows the master table as a read-only grid, in record order or class order, and registers the
 * hooks through which other windows reach the award tools. The usual path is prompt, PositionFor,
 * then layOut: PositionFor picks ViewMode and pendingRow_, layOut sets RowCount, resets the model
 * and moves to the row. While painting, the model calls MasGridDrawCell, which maps a row to a
 * record with RecordOfRow and reads it through a one-row cache. Whatever changes the order or the
 * records must set CachedRow to -1. FormCloseQuery stores the settings that readSettings loads.
 */
#include "awards/MasterViewer.h"
#include "platform/FramePlacement.h"
#include "core/AboutBox.h"

#include "core/LineInputDialog.h"
#include "core/EnvSettings.h"
#include "core/MainWindow.h"
#include "core/LogGridModel.h"
#include "core/LogGridView.h"
#include "core/InputWindow.h"
#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "engine/Nubrix50.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"
#include "awards/AreaCodeEntry.h"
#include "awards/MasterEditor.h"
#include "awards/MasterGridModel.h"
#include "awards/BandMatrix.h"
#include "awards/WkdCfmWindow.h"
#include "awards/AreaListOptions.h"
#include "awards/CallAreaCounts.h"
#include "core/MainWindow.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <cstring>
#include <memory>

namespace nubrix {

// Set by the constructor and cleared by the destructor, so null means that KM3Click has to make a
// viewer first.
MasterViewer* TheMasterViewer = nullptr;

// ------------------------------------------------------------------ window

MasterViewer::MasterViewer(LogBlock& log, IniAccess& mainIni, QWidget* parent)
    : QWidget(parent, Qt::Window), log_(log), ini_(mainIni)
{
    setObjectName(QStringLiteral("Form15"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    MasGrid = new QTableView(this);
    MasGrid->setObjectName(QStringLiteral("MasGrid"));
    Model = new MasterGridModel(*this);
    MasGrid->setModel(Model);
    MasGrid->verticalHeader()->hide();
    MasGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MasGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    MasGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    MasGrid->installEventFilter(this);
    layout->addWidget(MasGrid, 1);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->hide();
    layout->addWidget(ProgressBar1);
    InstallGridWheelScroll(MasGrid);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    static const char* const classes[6] = {"ＤＸの一覧", "市の一覧", "郡の一覧", "区の一覧", "町の一覧", "村の一覧"};
    // The tag is also the class: a click makes it ViewMode, and FindClassOrderRow turns it into
    // the first key character, '3' to '8'.
    for (int tag = 3; tag <= 8; ++tag) {
        QAction* a = PopupMenu1->addAction(QString::fromUtf8(classes[tag - 3]));
        a->setObjectName(QStringLiteral("M%1").arg(tag));
        a->setData(tag);
        connect(a, &QAction::triggered, this, [this, tag] { ClassItemClick(tag); });
    }
    PopupMenu1->addSeparator();
    auto item = [this](const char* name, const QString& text, auto fn) {
        QAction* a = PopupMenu1->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    item("M0", QStringLiteral("レコード番号順(&R)"), [this] { RecordOrderClick(); })->setData(0);
    item("M9", QStringLiteral("Wkd/Cfm集計(&W)"), [this] { WkdCfmItemClick(); });
    item("M10", QStringLiteral("エクセルに出力(&E)"), [this] { ExportItemClick(); });
    item("M11", QStringLiteral("データの編集(&H)"), [this] { EditRecordOfRow(CurrentRow()); });
    connect(MasGrid, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& i) { EditRecordOfRow(i.row() + 1); });
    connect(MasGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(MasGrid->viewport()->mapToGlobal(p)); });

    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* box = new QVBoxLayout(GroupBox1);
    CheckBox1 = new QCheckBox(QStringLiteral("消滅地域を除く"), GroupBox1);
    CheckBox2 = new QCheckBox(QStringLiteral("国内を除く"), GroupBox1);
    CheckBox3 = new QCheckBox(QStringLiteral("ＤＸを除く"), GroupBox1);
    Button1 = new QPushButton(QStringLiteral("出力"), GroupBox1);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
    Button1->setObjectName(QStringLiteral("Button1"));
    for (QWidget* w : {static_cast<QWidget*>(CheckBox1), static_cast<QWidget*>(CheckBox2),
                       static_cast<QWidget*>(CheckBox3), static_cast<QWidget*>(Button1)})
        box->addWidget(w);
    connect(Button1, &QPushButton::clicked, this, [this] { ExportClick(); });
    GroupBox1->hide();

    // The stored flags go to the three check boxes, so these must exist by now.
    readSettings();
    FormCreate(true);
    TheMasterViewer = this;
}

MasterViewer::~MasterViewer()
{
    FormDestroy();
    if (TheMasterViewer == this)
        TheMasterViewer = nullptr;
}

void MasterViewer::readSettings()
{
    // The numbers are left, top, width, height, the column widths and the export flags, in the
    // order FormCloseQuery writes them. Each read goes on where the one before stopped, so they
    // cannot be reordered.
    const std::string cfg = ini_.ReadString("Config", "MasVwr", "0,0,640,480,56,226,36");
    // Stays 0 when the stored text is blank; MasterExportFilterOf then picks its default, with
    // vanished areas and DX left out. Frame and column widths keep their values in that case.
    int flags = 0;
    if (!cfg.empty() && static_cast<unsigned char>(cfg[0]) > ' ') {
        const char* c = cfg.c_str();
        const int left = int(TextToInt(c)), top = int(NextListInt(c)), width = int(NextListInt(c)),
                  height = int(NextListInt(c));
        for (int& w : widths_)
            w = int(NextColumnWidth(c));
        flags = int(NextListInt(c));
        PlaceFrame(this, left, top, std::max(width, 100), std::max(height, 100));
    }
    const MasterExportFilter f = MasterExportFilterOf(flags);
    CheckBox1->setChecked(f.NoVanished);
    CheckBox2->setChecked(f.NoDomestic);
    CheckBox3->setChecked(f.NoDx);
    SavedRow = ini_.ReadInteger("Config", "MasRow", 1);
}

// Builds the class-order table and notes the data path and record count it was built for; FormShow
// compares these to see whether it is out of date. ClassRowCount includes the title row: three
// records give five table entries and a count of 4.
void MasterViewer::FormCreate(bool withSender)
{
    if (withSender)
        readSettings();
    ClassOrder = BuildClassOrderTable(log_);
    ClassRowCount = int(ClassOrder.size()) - 1;
    tablePath_.assign(log_.DataPath, strnlen(log_.DataPath, sizeof log_.DataPath));
    tableCount_ = log_.MasterDbf.RecordCount;
    CachedRow = -1;
}

void MasterViewer::FormDestroy()
{
    ClassOrder.clear();
    ClassOrder.shrink_to_fit();
    ClassRowCount = 1;
    CachedRow = -1;
}

// Gives 0 when the row has no record. In record order (ViewMode up to 1) row and record number are
// the same; in class order the table is asked, and its closing 0 already means no record.
int MasterViewer::RecordOfRow(int row) const
{
    if (row < 1)
        return 0;
    if (ViewMode <= 1)
        return row <= log_.MasterDbf.RecordCount ? row : 0;
    return std::size_t(row) < ClassOrder.size() ? ClassOrder[std::size_t(row)] : 0;
}

QString MasterViewer::MasGridDrawCell(int column, int row)
{
    if (row == 0)
        return column >= 0 && column < 21 ? QString::fromUtf8(MasterColumnTitles()[std::size_t(column)]) : QString();
    const int n = RecordOfRow(row);
    if (n <= 0)
        return {};
    if (column == 0)
        return QString::number(n);
    // The cache is keyed by grid row, not by record number: after a change of order, row 5 would
    // show the old record's texts unless CachedRow was reset.
    if (row != CachedRow) {
        MasterRecord rec;
        // A failed read leaves Cached and CachedRow as they were, so the row cached before stays
        // valid and this one is tried again at the next cell.
        if (ReadMasterRecord(log_, n, &rec) != 0)
            return {};
        Cached = MasterRowOf(rec);
        CachedRow = row;
    }
    switch (column) {
    case 1: return fromCp932(Cached.Code);
    case 2: return fromCp932(Cached.Name);
    case 3: return fromCp932(Cached.Flag);
    case 20: return QString::fromLatin1(Cached.Position);
    default:
        return column >= 4 && column <= 19 ? QString(QLatin1Char(Cached.Marks[std::size_t(column - 4)])) : QString();
    }
}

int MasterViewer::CurrentRow() const
{
    const QModelIndex i = MasGrid->currentIndex();
    return i.isValid() ? i.row() + 1 : SavedRow;
}

void MasterViewer::SetCurrentRow(int row)
{
    // Row 0 is the title, so the range is 1 to RowCount - 1: with RowCount 11, row 50 becomes 10.
    // An empty grid is left alone below, as even row 1 does not exist there.
    row = std::max(1, std::min(row, RowCount - 1));
    if (Model->rowCount() == 0)
        return;
    const QModelIndex i = Model->index(row - 1, 1);
    MasGrid->setCurrentIndex(i);
    MasGrid->scrollTo(i, QAbstractItemView::PositionAtCenter);
}

// Mode 1 with a blank code returns to SavedRow; with a code it takes the record of the longest
// matching prefix, whose number is the row. Other modes look the code up in class order. ViewMode
// and pendingRow_ change only once a row is found, so a failed search leaves the view as it is.
bool MasterViewer::PositionFor(int mode, const std::string& text)
{
    const std::string code = PadCopy(text, 6);
    int row = -1;
    if (mode == 1 && IsBlank(code)) {
        row = SavedRow;
    } else if (mode == 1) {
        if (const int n = FindCodePrefixRecord(log_, code); n > 0)
            row = n;
    }
    if (row < 0) {
        row = FindClassOrderRow(log_, ClassOrder, mode, code);
        if (row < 0)
            return false;
    }
    ViewMode = mode;
    pendingRow_ = row;
    return true;
}

bool MasterViewer::OpenMasterViewer()
{
    if (!TheLineInputDialog)
        return false;
    for (;;) {
        std::string text;
        const int mode = TheLineInputDialog->AskLineInput(QStringLiteral("マスターデータ一覧表示"),
                                                          QStringLiteral("[F4]～[F9]でDX市郡区町村"), 0, text);
        if (mode <= 0)
            return false;
        if (PositionFor(mode, text))
            break;
    }
    // show() sends no show event to a window already visible, so layOut is called here; a hidden
    // one gets it through showEvent and FormShow.
    if (isVisible())
        layOut();
    show();
    raise();
    activateWindow();
    return true;
}

void MasterViewer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

void MasterViewer::FormShow()
{
    // A reopen on another log, or a master count that changed, leaves the
    // class-order table of the old data behind: build it again.
    const std::string path(log_.DataPath, strnlen(log_.DataPath, sizeof log_.DataPath));
    // Passing false skips readSettings, so the window's place, the check boxes and SavedRow stay
    // as they are.
    if (ClassOrder.empty() || path != tablePath_ || log_.MasterDbf.RecordCount != tableCount_)
        FormCreate(false);
    layOut();
}

// Brings the grid in line with ViewMode and pendingRow_. RowCount comes first because the model's
// rowCount depends on it; the current row is restored last, when rows and widths are in place.
void MasterViewer::layOut()
{
    RowCount = ViewMode <= 1 ? log_.MasterDbf.RecordCount + 1 : ClassRowCount;
    const std::string title =
        cp932::fromUtf8(ViewMode <= 1 ? "マスターデータの一覧表示" : "市郡順マスターデータ一覧表示");
    setWindowTitle(fromCp932(TheMainWindow ? TheMainWindow->AppendWkdCfmTitle(title) : title));
    const int rowHeight = TheMainWindow ? TheMainWindow->ApplyGridFont(nullptr, MasGrid)
                                        : QFontMetrics(MasGrid->font()).height() + TheEnvSettings.LSpace;
    MasGrid->verticalHeader()->setDefaultSectionSize(rowHeight);
    // Must be worked out before the model reset, which clears the current index and would make
    // CurrentRow fall back on SavedRow. pendingRow_ is a one-time target: it wins over the current
    // row and is cleared at the end.
    const int keep = pendingRow_ > 0 ? pendingRow_ : CurrentRow();
    CachedRow = -1;
    Model->Reset();
    const QFontMetrics fm(MasGrid->font());
    MasGrid->setColumnWidth(0, fm.horizontalAdvance(QString::number(log_.MasterDbf.RecordCount)) + 7);
    for (int c = 4; c <= 19; ++c)
        MasGrid->setColumnWidth(c, fm.horizontalAdvance(QStringLiteral("No")) + 4);
    MasGrid->setColumnWidth(1, widths_[0]);
    MasGrid->setColumnWidth(2, widths_[1]);
    MasGrid->setColumnWidth(3, widths_[2]);
    MasGrid->setColumnWidth(20, widths_[3]);
    SetCurrentRow(keep);
    pendingRow_ = 0;
    ShownOnce = true;
}

// Switches to class order near the current record. With code 1001 and tag 5 the keys 51001, 5100,
// 510, 51 and 5 are tried in turn; if the class has no record, the view stays unchanged.
void MasterViewer::ClassItemClick(int tag)
{
    const int n = RecordOfRow(CurrentRow());
    MasterRecord rec;
    if (n <= 0 || ReadMasterRecord(log_, n, &rec) != 0)
        return;
    const int row = FindClassOrderRow(log_, ClassOrder, tag, std::string(rec.Code, sizeof rec.Code));
    if (row < 0)
        return;
    ViewMode = tag;
    pendingRow_ = row;
    layOut();
}

void MasterViewer::EditRecordOfRow(int row)
{
    // The editor works on the record read into MasterRecord.
    const int record = RecordOfRow(row);
    if (record <= 0 || dbf_read(&log_.MasterDbf, record, &log_.Master) != 0)
        return;
    // EditMasterData is given no log and uses the program's own, so log_ must be that log, as it
    // is when KM3Click makes the viewer.
    EditMasterData(true);
}

void MasterViewer::RecordOrderClick()
{
    ViewMode = 0;
    pendingRow_ = SavedRow;
    if (isVisible())
        layOut();
}

void MasterViewer::WkdCfmItemClick()
{
    if (MainWindow::WkdCfmClick)
        MainWindow::WkdCfmClick();
    // Without this the cached row would be repainted with the marks read before the tally. The row
    // count is not touched, so a repaint does without a model reset.
    CachedRow = -1;
    MasGrid->viewport()->update();
}

void MasterViewer::ExportItemClick()
{
    // GroupBox1 is in no layout, so it must get its size before it can be centred. Focus goes to
    // the button because the box hides as soon as the grid gets the focus.
    GroupBox1->adjustSize();
    GroupBox1->move((width() - GroupBox1->width()) / 2, (height() - GroupBox1->height()) / 2);
    GroupBox1->show();
    GroupBox1->raise();
    Button1->setFocus();
}

QString MasterViewer::ExportClick()
{
    // Both filters together would leave no record to export. CheckBox2 is cleared and the box
    // stays open, so the export waits for a second press.
    if (CheckBox2->isChecked() && CheckBox3->isChecked()) {
        CheckBox2->setChecked(false);
        Button1->setFocus();
        return {};
    }
    GroupBox1->hide();
    const MasterExportFilter f{CheckBox1->isChecked(), CheckBox2->isChecked(), CheckBox3->isChecked()};
    const std::vector<std::string> rows =
        MasterExportRows(log_, ViewMode <= 1 ? std::vector<std::int32_t>{} : ClassOrder, f);
    ProgressBar1->show();
    const auto written = ExportToExcel(rows, ProgressBar1);
    ProgressBar1->hide();
    return written ? *written : QString();
}

// Notes the row on every call, but writes to the settings only when the main window has accepted
// closing and the grid has been laid out once. It returns true in each case, so closeEvent need
// not look at the result.
bool MasterViewer::FormCloseQuery()
{
    SavedRow = CurrentRow();
    if (TheMainWindow && TheMainWindow->ClosingAccepted && ShownOnce) {
        const QRect g = StoredFrame(this);
        const int flags = MasterExportFlags({CheckBox1->isChecked(), CheckBox2->isChecked(), CheckBox3->isChecked()});
        ini_.WriteString("Config", "MasVwr",
                         QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9")
                             .arg(g.left())
                             .arg(g.top())
                             .arg(g.width())
                             .arg(g.height())
                             .arg(MasGrid->columnWidth(1))
                             .arg(MasGrid->columnWidth(2))
                             .arg(MasGrid->columnWidth(3))
                             .arg(MasGrid->columnWidth(20))
                             .arg(flags)
                             .toStdString());
        ini_.WriteString("Config", "MasRow", std::to_string(SavedRow));
    }
    return true;
}

void MasterViewer::closeEvent(QCloseEvent* event)
{
    // Closing only hides the window; the object with its ViewMode and SavedRow lives on until
    // ReleaseMasterViewer deletes it.
    FormCloseQuery();
    QWidget::closeEvent(event);
}

void MasterViewer::changeEvent(QEvent* event)
{
    // The row is noted when the window loses activation, for instance to the code prompt, so a
    // blank code typed there leads back to it. While active, the grid takes keys without the input
    // method.
    if (event->type() == QEvent::ActivationChange) {
        if (isActiveWindow())
            MasGrid->setAttribute(Qt::WA_InputMethodEnabled, false);
        else
            SavedRow = CurrentRow();
    }
    QWidget::changeEvent(event);
}

bool MasterViewer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == MasGrid) {
        if (event->type() == QEvent::FocusIn)
            GroupBox1->hide();
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // Returning true keeps Escape and Enter from the table; other keys and the focus event
            // are passed on.
            if (key == Qt::Key_Escape) {
                close();
                return true;
            }
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                const QRect r = MasGrid->visualRect(MasGrid->currentIndex());
                PopupMenu1->popup(MasGrid->viewport()->mapToGlobal(r.center()));
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ------------------------------------------------------------------ start-up

void RegisterCountryFileNote()
{
    AboutBox::CountryFilePath = [] { return TheAreaCodeEntry ? TheAreaCodeEntry->CtyDatPath : QString(); };
}

// Fills the hooks of the main and input windows. The lambdas capture nothing and look up the
// global windows when called, so none of these need exist at registration.
void RegisterAwardTools()
{
    RegisterCountryFileNote();
    MainWindow::KM3Click = [] {
        if (!TheMainWindow || !TheMainWindow->MainAccess)
            return;
        // The constructor puts the new viewer into TheMasterViewer, so the result of new is not
        // kept. It gets no parent, which leaves the deleting to ReleaseMasterViewer.
        if (!TheMasterViewer)
            new MasterViewer(LOG, *TheMainWindow->MainAccess);
        TheMasterViewer->OpenMasterViewer();
    };
    MainWindow::ShowCallAreaCounts = [] {
        if (!TheMainWindow || !TheMainWindow->MainAccess)
            return;
        CallAreaCounts counts(LOG, *TheMainWindow->MainAccess, TheEnvSettings.Area1, TheMainWindow);
        counts.exec();
    };
    MainWindow::ShowAreaList = [] { ShowAreaListOptions(); };
    MainWindow::WkdCfmClick = [] {
        if (!TheMainWindow || !TheMainWindow->MainAccess)
            return;
        WkdCfmWindow tally(LOG, *TheMainWindow->MainAccess, TheMainWindow);
        tally.ShowWkdCfmTally();
    };
    MainWindow::BM2Click = [] {
        if (!TheMainWindow || !TheMainWindow->MainAccess || !TheMainWindow->VwrModel || !TheMainWindow->VwrGrid1)
            return;
        // The area code of the record selected in the main window's grid.
        const int record = TheMainWindow->VwrModel->RecordOfGridRow(TheMainWindow->VwrGrid1->Row());
        auto qso = std::make_unique<QsoRecord>();
        if (record <= 0 || ZVK_readv(&LOG, record, qso.get()) != 0)
            return;
        if (!TheBandMatrix)
            new BandMatrix(LOG, *TheMainWindow->MainAccess);
        TheBandMatrix->ShowBandMatrix(std::string(qso->Code, strnlen(qso->Code, sizeof qso->Code)), false);
    };
    MainWindow::ReleaseMasterViewer = [] {
        if (TheMasterViewer) {
            // Deleting a widget sends no close event, so FormCloseQuery is called by hand to store
            // the settings while the grid still exists.
            TheMasterViewer->FormCloseQuery();
            delete TheMasterViewer;
        }
        delete TheBandMatrix;
    };
    MainWindow::CreateBandMatrix = [] {
        if (TheMainWindow && TheMainWindow->MainAccess && !TheBandMatrix)
            new BandMatrix(LOG, *TheMainWindow->MainAccess);
    };
    MainWindow::ShowMasterEditor = [] { EditMasterData(false); };
    MainWindow::CreateAreaCodeEntry = [] {
        if (TheMainWindow && TheMainWindow->MainAccess && !TheAreaCodeEntry)
            new AreaCodeEntry(LOG, *TheMainWindow->MainAccess,
                              QFileInfo(TheMainWindow->Options().ProgramPath).absolutePath(), TheMainWindow);
    };
    MainWindow::ReleaseAreaCodeEntry = [] {
        if (TheAreaCodeEntry)
            TheAreaCodeEntry->FormCloseQuery();
        delete TheAreaCodeEntry;
    };
    // The main window's area-code search and the command interface's hold flag.
    MainWindow::ShowAreaCodeList = [](char area) {
        std::string code;
        // A result other than 0 from InputJccCode counts as no code, and an empty string goes
        // back. The InputJccCode hook below likewise answers 1 when TheAreaCodeEntry is missing.
        if (!TheAreaCodeEntry ||
            TheAreaCodeEntry->InputJccCode(std::string(1, area), 34, code, std::string(1, area), -2))
            return std::string();
        return code;
    };
    MainWindow::SetAreaCodeEntryHold = [](bool on) {
        if (TheAreaCodeEntry)
            TheAreaCodeEntry->SetLookupDisabled(on);
    };
    MainWindow::FindDxEntity = [](int window) {
        if (TheAreaCodeEntry)
            TheAreaCodeEntry->FindDxEntity(window);
    };
    InputWindow::InputJccCode = [](const std::string& start, int kind, std::string& inout, const std::string& digit,
                                   int mode) {
        return TheAreaCodeEntry ? TheAreaCodeEntry->InputJccCode(start, kind, inout, digit, mode) : 1;
    };
    InputWindow::CloseBandMatrix = [] {
        if (TheBandMatrix && TheBandMatrix->isVisible())
            TheBandMatrix->close();
    };
    InputWindow::ShowBandMatrix = [](const std::string& code) {
        if (!TheMainWindow || !TheMainWindow->MainAccess)
            return;
        // The matrix is made at first use; the call after it counts on new BandMatrix having set
        // TheBandMatrix.
        if (!TheBandMatrix)
            new BandMatrix(LOG, *TheMainWindow->MainAccess);
        TheBandMatrix->ShowBandMatrix(code, false);
    };
}

} // namespace nubrix
