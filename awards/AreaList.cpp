// The Wkd/Cfm area list window: its grid model, the build on the first
// activation, the edit-window jump and the list's output.
#include "awards/AreaList.h"

#include "core/EnvSettings.h"
#include "core/HelpersUi.h"
#include "core/InputWindow.h"
#include "core/MainWindow.h"
#include "core/PrintPage.h"
#include "core/PrintProgressBox.h"
#include "core/TextHelpers.h"
#include "core/TextLines.h"
#include "engine/Nubrix50.h"
#include "platform/FramePlacement.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPrinter>
#include <QProgressBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>
#include <memory>

namespace nubrix {

namespace {

// Shows the area rows in a grid dialog, jumps from a cell to the edit window and prints, writes or
// exports the rows. The rows sit in one vector owned by the dialog, and the grid model only refers
// to it, so a refill has to be followed by a model reset. The first show event queues the build,
// which fills the vector, sets the caption and may start the output at once. Call cells carry
// their record number in angle brackets, and the edit jump reads it back from there. Closing
// passes through done(), which stores the frame and column widths first.
const char* const kAreaListSection = "WkdCfmList";
// Four frame numbers (left, top, width, height), then the widths of columns 1 to 11. Column 0 is
// not stored, since its width is worked out from the font.
const char* const kAreaListWindowDefault = "0,0,800,400,86,229,64,64,64,64,64,64,64,64,64";

} // namespace

// The grid's cells, made from the rows when asked for.
class AreaListModel : public QAbstractTableModel {
public:
    // Keeps a reference to rows, so each call sees the dialog's vector as it is at that moment.
    AreaListModel(const std::vector<AreaRow>& rows, int kind, QObject* parent)
        : QAbstractTableModel(parent), rows_(rows), kind_(kind)
    {
    }
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        // An empty list still has one row, which gives data() a place for its notice. A valid
        // parent has no rows, as table cells have no children.
        return parent.isValid() ? 0 : std::max<int>(1, int(rows_.size()));
    }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : kind_ == 0 ? 12 : 4;
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        if (o != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        static const char* const titles[4] = {"No", "Code", "ＱＴＨ", "Flag"};
        if (section < 3)
            return QString::fromUtf8(titles[section]);
        if (kind_ != 0)
            return QString::fromUtf8(titles[3]);
        // Section 3 is "Call 1" and section 10 is "Call 8"; section 11 stands for the calls beyond
        // those eight.
        return section == 11 ? QStringLiteral("その他") : QStringLiteral("Call %1").arg(section - 2);
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !index.isValid())
            return {};
        // Has to come before the lookup below: the single row of an empty list has no element
        // behind it.
        if (rows_.empty())
            return QStringLiteral("該当なし");
        return fromCp932(Cell(rows_[std::size_t(index.row())], index.row(), index.column(), kind_));
    }
    // One cell of a row (CP932).
    static std::string Cell(const AreaRow& r, int row, int column, int kind)
    {
        char buf[80];
        switch (column) {
        case 0: return std::to_string(row + 1);
        case 1: {
            // The prefix is four characters wide in both cases, so the codes line up. With kind 2
            // the mark goes into the blank prefix: a counted "1001" reads "  * 1001" plus padding.
            std::snprintf(buf, sizeof buf, "%s%-7s", kind == 0 && r.Confirmed ? "Cfm " : "    ", r.Key.c_str());
            if (kind == 2 && r.Counted)
                buf[2] = '*';
            return buf;
        }
        case 2: return r.Name;
        default: break;
        }
        if (kind != 0) {
            std::snprintf(buf, sizeof buf, "%-12s<%d>", r.Flag.c_str(), r.FirstRecord);
            return buf;
        }
        // Eight calls have columns of their own, so a row with Counted 11 shows 3 here and one
        // with 8 shows nothing.
        if (column == 11)
            return r.Counted > 8 ? cp932::fromUtf8("他") + std::to_string(r.Counted - 8) + cp932::fromUtf8("局")
                                 : std::string();
        // Column 3 takes Cells[0] and column 10 takes Cells[7]; a row with fewer calls leaves the
        // rest blank.
        const std::size_t n = std::size_t(column - 3);
        return n < r.Cells.size() ? r.Cells[n] : std::string();
    }

private:
    const std::vector<AreaRow>& rows_;
    int kind_;
};

int PrintAreaLines(PrintProgressBox& box, PrintPage& page, const std::vector<std::string>& lines, const QFont& font,
                   int lmgn, int tmgn, const QColor& color)
{
    if (!box.PrintBoxBeginDoc(page))
        return 0;
    QPainter* painter = page.Painter();
    painter->setFont(font);
    painter->setPen(color);
    // Measured against the painter's device, so the line height is in the same units as the page
    // height.
    const QFontMetrics fm(painter->font(), painter->device());
    const int lineH = std::max(1, fm.height());
    const int x = page.TenthMmToDevX(lmgn), top = page.TenthMmToDevY(tmgn);
    const int pageH = painter->viewport().height();
    int y = top;
    for (const std::string& line : lines) {
        // Lets a click on the box's cancel button arrive between two lines; the test that follows
        // acts on it.
        QCoreApplication::processEvents();
        if (!box.Printing())
            return -1;
        // One line height stays free at the foot. With a page of 1000 and lines of 50, a line at
        // 900 still fits, while one at 950 starts a new page. The y > top test stops a very small
        // page from breaking before its first line.
        if (y > top && y + lineH > pageH - lineH) {
            if (!box.PrintBoxNewPage())
                return -1;
            y = top;
        }
        page.Painter()->drawText(x, y + fm.ascent(), fromCp932(line));
        y += lineH;
    }
    const int pages = page.PageNumber();
    return box.EndPrintJob() ? pages : -1;
}

// Builds the widgets around an empty list; FormActivate fills it later. A kind outside 0 to 2 is
// clamped, and the model's column count depends on the result. log and mainIni are held by
// reference and must outlive the dialog.
AreaList::AreaList(LogBlock& log, IniAccess& mainIni, AreaListRequest request, AreaListOutput output, int kind,
                   QWidget* parent)
    : QDialog(parent), log_(log), ini_(mainIni), request_(std::move(request)), output_(std::move(output)),
      kind_(std::clamp(kind, 0, 2))
{
    setObjectName(QStringLiteral("Form9"));
    setWindowTitle(QStringLiteral("ただいま調査中..."));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    WkdGrid1 = new QTableView(this);
    WkdGrid1->setObjectName(QStringLiteral("WkdGrid1"));
    Model = new AreaListModel(rows_, kind_, WkdGrid1);
    WkdGrid1->setModel(Model);
    WkdGrid1->verticalHeader()->hide();
    WkdGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    WkdGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    WkdGrid1->setFont(TheEnvSettings.GridFont);
    WkdGrid1->verticalHeader()->setDefaultSectionSize(QFontMetrics(TheEnvSettings.GridFont).height() + 4);
    // The wheel moves the selection while the cursor is over the grid.
    InstallGridWheelScroll(WkdGrid1);
    layout->addWidget(WkdGrid1, 1);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->hide();
    layout->addWidget(ProgressBar1);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->hide();
    connect(WkdGrid1, &QTableView::doubleClicked, this,
            [this](const QModelIndex& i) { EditCell(i.row(), i.column()); });
    connect(WkdGrid1->horizontalHeader(), &QHeaderView::sectionClicked, this, &AreaList::TitleClick);

    // c walks through t's buffer, so t must stay alive and the numbers must be read in their
    // stored order.
    const std::string t = ini_.ReadString(kAreaListSection, "Window", kAreaListWindowDefault);
    const char* c = t.c_str();
    const int left = int(TextToInt(c)), top = int(NextListInt(c));
    const int width = int(NextListInt(c)), height = int(NextListInt(c));
    PlaceFrame(this, left, top, std::max(200, width), std::max(120, height));
    WkdGrid1->setColumnWidth(0, QFontMetrics(WkdGrid1->font()).horizontalAdvance(QStringLiteral("999")) + 7);
    // The four-column kinds read just the first three widths and leave the remainder of the text
    // alone.
    for (int col = 1; col < Model->columnCount(); ++col)
        WkdGrid1->setColumnWidth(col, int(NextColumnWidth(c)));
}

AreaList::~AreaList() = default;

void AreaList::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Set before the timer fires, so a second show event cannot queue another build.
    if (!built_) {
        built_ = true;
        // After the window is on screen, so that its caption shows the wait.
        QTimer::singleShot(0, this, [this] {
            if (!FormActivate())
                reject();
        });
    }
}

bool AreaList::FormActivate()
{
    setWindowTitle(QStringLiteral("ただいま調査中..."));
    // One step for each 100 records: 25340 records give 253 steps. The minimum of 1 matters
    // because Qt shows a busy bar when the range is 0 to 0.
    ProgressBar1->setMaximum(std::max(1, int(log_.MasterDbf.RecordCount / 100)));
    ProgressBar1->setValue(0);
    ProgressBar1->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int rc = 0;
    rows_ = BuildAreaList(
        log_, request_, kind_,
        [this](int n) {
            ProgressBar1->setValue(n / 100);
            // Repaints the bar while keys and clicks stay queued, so the user cannot act on a
            // half-built list.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        },
        &rc);
    QApplication::restoreOverrideCursor();
    ProgressBar1->hide();
    if (rc == kErrStale) {
        // The data outgrew the work index: built again, and the list is
        // asked for anew.
        rows_.clear();
        // The grid must match the emptied vector before the rebuild, whose message box runs an
        // event loop in which the grid can repaint.
        Model->Reset();
        RebuildWorkIndexSaid(log_);
        return false;
    }
    confirmed_ = 0;
    for (const AreaRow& r : rows_)
        confirmed_ += r.Confirmed;
    Model->Reset();
    // Column 0 was sized for three digits; the widest number is the row count itself.
    if (rows_.size() > 999)
        WkdGrid1->setColumnWidth(0,
                                 QFontMetrics(WkdGrid1->font()).horizontalAdvance(QString::number(rows_.size())) + 7);
    const int n = int(rows_.size());
    setWindowTitle(kind_ == 0       ? QStringLiteral("Wkd/Cfm地域一覧（%1/%2）").arg(n).arg(confirmed_)
                       : kind_ == 1 ? QStringLiteral("未交信地域一覧（%1）").arg(n)
                                    : QStringLiteral("未コンファーム地域一覧（%1）").arg(n));
    WkdGrid1->setFocus();
    // Whether the output succeeds or is declined does not matter here: the list stays open either
    // way.
    if (output_.OutputAfter)
        OutputWkdList(kind_);
    return true;
}

bool AreaList::OutputWkdList(int kind)
{
    if (rows_.empty())
        return false;
    const bool print = output_.IsPrint == 1;
    if (hhMessageBox(print ? QStringLiteral("結果を印刷しますか？") : QStringLiteral("結果を出力しますか？"),
                     QString::fromLatin1(kProductTitle), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    if (print) {
        if (!output_.Printer)
            return false;
        // Owns a box only when no shared one exists, and keeps it alive until the job has ended.
        std::unique_ptr<PrintProgressBox> own;
        PrintProgressBox* box = ThePrintProgressBox;
        if (!box) {
            own = std::make_unique<PrintProgressBox>(this);
            box = own.get();
        }
        PrinterPage page(*output_.Printer);
        // Printing handles events line by line, so Escape or a close can arrive meanwhile;
        // keyPressEvent and done() refuse both while this is set.
        printing_ = true;
        const int pages = PrintAreaLines(*box, page, AreaListLines(rows_, kind, false), output_.Font, output_.Lmgn,
                                         output_.Tmgn, ToQColor(output_.FontColor));
        printing_ = false;
        return pages > 0;
    }
    if (output_.IsPrint == 4) {
        const QFont font = output_.Font;
        return ExportToExcel(AreaListLines(rows_, kind, true), ProgressBar1, &font).has_value();
    }
    // The file's suffix chooses the form of the lines, in upper or lower case alike.
    const bool csv = output_.OutName.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive);
    TextLines lines;
    for (std::string& l : AreaListLines(rows_, kind, csv))
        lines.Add(std::move(l));
    // A file that could not be written has been said so; no success then.
    if (!lines.SaveToFile(output_.OutName))
        return false;
    hhMessageBox(QStringLiteral("出力完了しました"), QString::fromLatin1(kProductTitle), MB_OK | MB_ICONINFORMATION);
    return true;
}

void AreaList::EditCell(int row, int column)
{
    // Kind 1 has no jump. The row test also covers the notice row of an empty list.
    if (kind_ == 1 || rows_.empty() || row < 0 || std::size_t(row) >= rows_.size())
        return;
    const AreaRow& r = rows_[std::size_t(row)];
    const bool locator = request_.ClassButton == kAreaGl4 || request_.ClassButton == kAreaGl6;
    // With kind 2 a click anywhere in the row counts as one on the code, so the row's first call
    // is used.
    if (kind_ == 2)
        column = 1;
    std::string cell;
    if (column >= 3 && column < 11)
        cell = AreaListModel::Cell(r, row, column, kind_);
    else if (column >= 1 && column <= 2 && !locator && !r.Cells.empty())
        cell = r.Cells.front();
    if (cell.empty())
        return;
    // Takes the number after the last bracket: "<123>" gives 123, as atoi stops at the closing
    // bracket. Without a bracket it is 0, which ends the jump further down.
    const std::size_t lt = cell.rfind('<');
    const int recNo = lt == std::string::npos ? 0 : std::atoi(cell.c_str() + lt + 1);
    const int source = column >= 3 ? 16 : 17;
    QString several;
    if (source == 16) {
        // find() gives the largest value when nothing is found, so min picks whichever bracket
        // comes first, or the whole text if there is none.
        std::string call = cell.substr(0, std::min(cell.find('('), cell.find('<')));
        if (request_.ClassButton != 0)
            call = BaseCallsign(call);
        while (!call.empty() && call.back() == ' ')
            call.pop_back();
        char key[24] = {};
        std::strncpy(key, call.c_str(), 16);
        // key is looked at again after the seek: success with an empty first byte is taken to mean
        // several records for the call.
        if (ZVK_seek(&log_, key, 16 | 0x200) == 0 && key[0] == 0)
            several = fromCp932(call);
    } else if (r.Counted > 1) {
        several = fromCp932(r.Name);
    }
    // The cell's own record, with its index positioned there.
    if (recNo <= 0 || ZVK_read(&log_, recNo, 3) != 0)
        return;
    ZVK_idxrmv(&log_, recNo, source, nullptr);
    Label1->setText(several.isEmpty() ? QStringLiteral("No%1").arg(recNo)
                                      : QStringLiteral("[%1]は複数あります").arg(several));
    if (!several.isEmpty())
        Beep();
    InputWindow* w = InputWindows[kEditWindowNo];
    if (!TheMainWindow || !w || &log_ != &LOG)
        return;
    w->EditRecordNo = recNo;
    w->EditSource = source;
    // Qt applies a changed modality only when the window is shown again, so a visible one is
    // hidden first.
    if (w->isVisible())
        w->hide();
    // Over this modal list, and waited for.
    w->setWindowModality(Qt::ApplicationModal);
    // The window may be destroyed while events run below; the pointer then turns null and the
    // later steps are skipped.
    QPointer<InputWindow> alive(w);
    TheMainWindow->ShowEditWindow(false);
    if (alive)
        alive->FirstLbl->setText(Label1->text());
    if (alive && alive->isVisible()) {
        // Holds this method until the edit window closes or is destroyed; otherwise the modality
        // would be reset at once.
        QEventLoop loop;
        connect(w, &InputWindow::Closed, &loop, &QEventLoop::quit);
        connect(w, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (alive)
        alive->setWindowModality(Qt::NonModal);
}

void AreaList::TitleClick(int column)
{
    if (kind_ != 0 || column < 3 || column > 10)
        return;
    // A column dragged to 10 pixels gives all eight a width of 32, so none becomes too narrow to
    // grasp.
    const int w = std::max(32, WkdGrid1->columnWidth(column));
    for (int c = 3; c <= 10; ++c)
        WkdGrid1->setColumnWidth(c, w);
}

void AreaList::keyPressEvent(QKeyEvent* event)
{
    // Handled in full here, so that QDialog's own Escape does not close the window during a print.
    if (event->key() == Qt::Key_Escape) {
        if (!printing_)
            reject();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        const QModelIndex i = WkdGrid1->currentIndex();
        if (i.isValid())
            EditCell(i.row(), i.column());
        return;
    }
    QDialog::keyPressEvent(event);
}

bool AreaList::FormCloseQuery()
{
    const QRect g = StoredFrame(this);
    std::string t =
        QStringLiteral("%1,%2,%3,%4,").arg(g.left()).arg(g.top()).arg(g.width()).arg(g.height()).toStdString();
    // The list kinds with four columns keep the call columns' widths.
    const std::string old = ini_.ReadString(kAreaListSection, "Window", kAreaListWindowDefault);
    const char* c = old.c_str();
    // The pointer starts on the first number, so three steps bring it to the height, and the next
    // read yields column 1.
    for (int i = 0; i < 3; ++i)
        NextListInt(c);
    for (int col = 1; col <= 11; ++col) {
        // Read for each column even if unused, to keep the pointer in step with col. Column 3 of
        // the four-column kinds keeps its stored width too.
        const long stored = NextColumnWidth(c);
        const long w = kind_ == 0 || col <= 2 ? WkdGrid1->columnWidth(col) : stored;
        t += std::to_string(w) + (col < 11 ? "," : "");
    }
    ini_.WriteString(kAreaListSection, "Window", t);
    return true;
}

// Accept, reject and the close button end here. During a print the call is ignored, because the
// page and box are still in use further up the stack.
void AreaList::done(int result)
{
    if (printing_)
        return;
    FormCloseQuery();
    QDialog::done(result);
}

} // namespace nubrix
