// The window of QSO counts by band and call area.
#include "awards/CallAreaCounts.h"

#include "awards/TextCellModel.h"
#include "core/DateTimes.h"
#include "core/EnvSettings.h"
#include "core/HelpersUi.h"
#include "core/TextHelpers.h"
#include "engine/Nubrix50.h"
#include "platform/Help.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "platform/WorkerThreads.h"
#include "platform/text/Cp932.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QTableView>
#include <QVBoxLayout>

namespace nubrix {

namespace {

// Zero becomes an empty text, so a band or area without QSOs stays blank in the grid.
QString countText(std::int32_t v) { return v > 0 ? QString::fromLatin1(FormatThousands(v)) : QString(); }

} // namespace

// Builds the widgets and a grid with titles; no records are read here. The count needs the stored
// range and the threads, which come with the first show.
CallAreaCounts::CallAreaCounts(LogBlock& log, IniAccess& mainIni, std::string area1, QWidget* parent)
    : QDialog(parent), log_(log), ini_(mainIni), area1_(std::move(area1))
{
    setObjectName(QStringLiteral("Form14"));
    setWindowTitle(QStringLiteral("エリア別交信件数"));
    SetHelpContext(this, 81);
    auto* layout = new QVBoxLayout(this);
    EriaGrid = new QTableView(this);
    EriaGrid->setObjectName(QStringLiteral("EriaGrid"));
    Model = new TextCellModel(EriaGrid);
    Model->SetBodyAlignment(Qt::AlignRight | Qt::AlignVCenter);
    EriaGrid->setModel(Model);
    EriaGrid->horizontalHeader()->hide();
    EriaGrid->verticalHeader()->hide();
    EriaGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    // Tab goes on to the range, the mode and the buttons: a grid that took
    // it would keep the keyboard in the table.
    EriaGrid->setTabKeyNavigation(false);
    layout->addWidget(EriaGrid);
    List1 = new QListWidget(this);
    List1->setObjectName(QStringLiteral("List1"));
    // One line height for all: a log with many unknowns lists tens of
    // thousands of lines, each of which would otherwise be laid out.
    List1->setUniformItemSizes(true);
    List1->hide();
    List1->installEventFilter(this);
    layout->addWidget(List1);
    ProgBar1 = new QProgressBar(this);
    ProgBar1->setObjectName(QStringLiteral("ProgBar1"));
    ProgBar1->setTextVisible(false);
    ProgBar1->hide();
    layout->addWidget(ProgBar1);
    auto* panel = new QHBoxLayout;
    Spin1 = new QLineEdit(this);
    Spin1->setObjectName(QStringLiteral("Spin1"));
    Spin2 = new QLineEdit(this);
    Spin2->setObjectName(QStringLiteral("Spin2"));
    for (QLineEdit* e : {Spin1, Spin2})
        e->installEventFilter(this);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // setText puts the cursor at the end, so its place is kept and set again; otherwise typing in
    // the middle of the text would jump. setText does not emit textEdited, so the slot does not
    // call itself.
    connect(Edit1, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int at = Edit1->cursorPosition();
        Edit1->setText(t.toUpper());
        Edit1->setCursorPosition(at);
    });
    Speed1 = new QPushButton(QStringLiteral("再計算"), this);
    Speed1->setObjectName(QStringLiteral("Speed1"));
    Speed2 = new QPushButton(QStringLiteral("閉"), this);
    Speed2->setObjectName(QStringLiteral("Speed2"));
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->hide();
    panel->addWidget(Spin1);
    panel->addWidget(new QLabel(QStringLiteral("から"), this));
    panel->addWidget(Spin2);
    panel->addWidget(new QLabel(QStringLiteral("Mode指定"), this));
    panel->addWidget(Edit1);
    panel->addWidget(Speed1);
    panel->addWidget(Speed2);
    layout->addLayout(panel);
    connect(Speed1, &QPushButton::clicked, this, [this] { Speed1Click(); });
    connect(Speed2, &QPushButton::clicked, this, [this] { Speed2Click(); });

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto item = [this](const char* name, const QString& text, auto slot) {
        QAction* a = PopupMenu1->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
    };
    item("P1", QStringLiteral("結果の印刷(&P)"), [this] { P1Click(); });
    item("E1", QStringLiteral("エクセルに出力(&E)"), [this] { E1Click(); });
    item("Close1", QStringLiteral("閉じる(&X)"), [this] { Close1Click(); });
    connect(EriaGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(EriaGrid->viewport()->mapToGlobal(p)); });
    fillGrid();
}

CallAreaCounts::~CallAreaCounts() = default;

// The order matters. The threads exist before FormActivate counts with them, and the stored
// geometry is set before the base class handles the event. activated_ is set before the count,
// which pumps events, so another show event during it starts no second count. A later show makes
// the threads again but keeps the old result.
void CallAreaCounts::showEvent(QShowEvent* event)
{
    if (!threads_)
        threads_ = std::make_unique<WorkerThreads>();
    if (!activated_)
        FormShow();
    QDialog::showEvent(event);
    if (!activated_) {
        activated_ = true;
        FormActivate();
    }
}

// Esc, the close button and the menu item end here through reject. During a count the dialog stays
// open and only escape_ is set; the count is told to stop at its next tick, and closing takes
// another request. Otherwise the settings are saved and the threads released before the dialog
// closes.
void CallAreaCounts::done(int result)
{
    if (running_) {
        escape_ = true;
        return;
    }
    FormCloseQuery();
    threads_.reset();
    QDialog::done(result);
}

bool CallAreaCounts::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == Spin1 || watched == Spin2) && event->type() == QEvent::KeyPress) {
        // Spin1KeyPress: digits only.
        const QString t = static_cast<QKeyEvent*>(event)->text();
        // Keys without printable text, such as Backspace and the arrows, pass; a letter or a sign
        // is swallowed here.
        if (!t.isEmpty() && t[0].isPrint() && !t[0].isDigit())
            return true;
    }
    if (watched == List1 && event->type() == QEvent::FocusOut)
        List1Exit();
    return QDialog::eventFilter(watched, event);
}

void CallAreaCounts::FormShow()
{
    const std::string xy = ini_.ReadString("EriaWin", "XY", "");
    const QStringList parts = QString::fromLatin1(xy).split(QLatin1Char(','));
    // Without four parts the default placement stays. A part that is no number reads as 0, and the
    // floor of 200 by 120 keeps the window usable even then.
    if (parts.size() == 4)
        setGeometry(parts[0].toInt(), parts[1].toInt(), std::max(parts[2].toInt(), 200),
                    std::max(parts[3].toInt(), 120));
}

void CallAreaCounts::FormActivate()
{
    Spin1->setText(fromCp932(ini_.ReadString("EriaWin", "Rec", "1")));
    Edit1->setText(fromCp932(ini_.ReadString("EriaWin", "Mode", "")));
    const int count = log_.RecordCount();
    // The log may be shorter than when the start was saved: with 5000 saved and 1200 records now,
    // the range becomes 1200 to 1200.
    if (Spin1->text().toInt() > count)
        Spin1->setText(QString::number(count));
    Spin2->setText(QString::number(count));
    CountByArea();
}

void CallAreaCounts::Speed1Click()
{
    if (Spin2->text().toInt() > log_.RecordCount())
        Spin2->setText(QString::number(log_.RecordCount()));
    CountByArea();
}

void CallAreaCounts::List1Exit() { List1->hide(); }

// Runs one count from the input fields to the grid, the title and the list of unknowns. The
// callback moves the bar, lets events in and returns false once done has set escape_. What a
// stopped count returns is shown like a full result.
void CallAreaCounts::CountByArea()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    EriaGrid->hide();
    List1->hide();
    // At least 1, since a range of 0 to 0 makes a QProgressBar show a busy indicator. A log of
    // 120000 records gives 240 steps.
    ProgBar1->setRange(0, std::max(log_.RecordCount() / 500, 1));
    ProgBar1->setValue(0);
    ProgBar1->show();
    AreaCountRange range;
    range.From = Spin1->text().toInt();
    // An empty field, or one that holds no number, reads as 0 and so starts at 1 too.
    if (range.From < 1) {
        range.From = 1;
        Spin1->setText(QStringLiteral("1"));
    }
    range.To = Spin2->text().toInt();
    range.Modes = SplitModes(toCp932(Edit1->text()));
    range.Area1 = area1_;
    // Both flags are set before the first tick: done looks at running_, and an escape_ left from a
    // stopped count would end this one at once.
    running_ = true;
    escape_ = false;
    // The bar and the events every 30 ms (Esc is seen in time), not at each
    // of the thousands of ticks of a large log: those turns cost more than
    // the counting.
    QElapsedTimer sincePump;
    sincePump.start();
    int ticks = 0;
    // The qualified name picks the free function; the plain name would find this method.
    Counts = nubrix::CountByArea(log_, range, [&] {
        ++ticks;
        if (ticks == 1 || sincePump.elapsed() >= 30) {
            ProgBar1->setValue(std::min(ticks, ProgBar1->maximum()));
            QApplication::processEvents();
            sincePump.restart();
        }
        return !escape_;
    }, threads_.get());
    running_ = false;
    ProgBar1->hide();
    fillGrid();
    EriaGrid->show();
    setWindowTitle(QStringLiteral("エリア別交信件数（全交信局数は %1局）")
                       .arg(QString::fromLatin1(FormatThousands(Counts.Distinct))));
    QApplication::restoreOverrideCursor();
    Beep();
    List1->clear();
    QStringList lines;
    lines.reserve(qsizetype(Counts.Unknown.size()));
    for (const std::string_view l : Counts.Unknown)
        lines.push_back(fromCp932(l));
    List1->addItems(lines);
    if (Counts.Unknown.size() > 1) {
        List1->show();
        // Losing the focus is what hides the list through the event filter, so it must have the
        // focus first.
        List1->setFocus();
        List1->setCurrentRow(0);
    }
}

// Row 0 and column 0 hold the titles, so the counts start at 1 both ways. The constructor calls
// this before any count, which puts the titles in place.
void CallAreaCounts::fillGrid()
{
    std::vector<std::vector<QString>> cells(kAreaRows, std::vector<QString>(kAreaCols));
    for (int c = 0; c < kAreaCols; ++c)
        cells[0][std::size_t(c)] = QString::fromUtf8(kAreaColTitles[std::size_t(c)]);
    for (int r = 1; r < kAreaRows; ++r) {
        cells[std::size_t(r)][0] = QString::fromUtf8(kAreaRowTitles[std::size_t(r)]);
        for (int c = 1; c < kAreaCols; ++c)
            cells[std::size_t(r)][std::size_t(c)] = countText(Counts.Cell[std::size_t(r)][std::size_t(c)]);
    }
    Model->SetCells(std::move(cells));
    const QFontMetrics fm(EriaGrid->font());
    const int first = fm.horizontalAdvance(QStringLiteral("5600")) + 8;
    EriaGrid->setColumnWidth(0, first);
    // Only the total row is measured. No column is narrower than the first one, which fits "5600"
    // and 8 pixels.
    for (int c = 1; c < kAreaCols; ++c)
        EriaGrid->setColumnWidth(
            c, std::max(first, fm.horizontalAdvance(countText(Counts.Cell[kAreaTotalRow][std::size_t(c)])) + 8));
}

void CallAreaCounts::P1Click()
{
    if (hhMessageBox(QStringLiteral("印刷しますか？"), QStringLiteral("フォームの印刷"), MB_YESNO | MB_ICONQUESTION) !=
        IDYES)
        return;
    QPrinter printer;
    PrintForm(printer);
}

void CallAreaCounts::PrintForm(QPrinter& printer)
{
    // The window on white, 88 pixels larger each way: the grid 84 pixels
    // in, today's date above it.
    Label1->setText(QString::fromLatin1(NowText(5)));
    const int pageW = width() + 88, pageH = height() + 88;
    QPainter painter(&printer);
    const QRect target = painter.viewport();
    // The smaller ratio fits the page both ways without distortion. A window 800 wide makes a page
    // of 888, so a viewport 4440 wide allows 5.0; if the height allows only 4.0, that is used.
    // After the scale call all coordinates are window pixels.
    const double scale = std::min(double(target.width()) / pageW, double(target.height()) / pageH);
    painter.scale(scale, scale);
    painter.fillRect(QRect(0, 0, pageW, pageH), Qt::white);
    painter.setPen(Qt::black);
    painter.setFont(PixelFont(font()));
    // drawText at a point places the baseline, so the descent is taken off: with a descent of 4
    // the baseline is at 84 - 4 - 8 = 72, and the text ends 8 pixels above the grid.
    painter.drawText(QPoint(96, 84 - painter.fontMetrics().descent() - 8), Label1->text());
    const int rowH = EriaGrid->verticalHeader()->defaultSectionSize();
    int y = 84;
    painter.setFont(PixelFont(EriaGrid->font()));
    for (int r = 0; r < Model->rowCount(); ++r) {
        int x = 84;
        for (int c = 0; c < Model->columnCount(); ++c) {
            const QRect cell(x, y, EriaGrid->columnWidth(c), rowH);
            painter.drawRect(cell);
            const Qt::Alignment align = r == 0 || c == 0 ? Qt::AlignCenter : Qt::AlignRight | Qt::AlignVCenter;
            painter.drawText(cell.adjusted(0, 0, -3, 0), int(align), Model->Cells()[std::size_t(r)][std::size_t(c)]);
            x += cell.width();
        }
        y += rowH;
    }
    painter.end();
}

// Each row has kAreaCols fields, since a count of 0 leaves an empty field after its comma and the
// columns stay in line. The titles are turned from UTF-8 into CP932.
std::vector<std::string> CallAreaCounts::ExportRows() const
{
    std::vector<std::string> rows;
    std::string head;
    for (int c = 0; c < kAreaCols; ++c)
        head += (c ? "," : "") + cp932::fromUtf8(kAreaColTitles[std::size_t(c)]);
    rows.push_back(head);
    for (int r = 1; r < kAreaRows; ++r) {
        std::string row = cp932::fromUtf8(kAreaRowTitles[std::size_t(r)]);
        if (r <= 15)
            row += "M";
        for (int c = 1; c < kAreaCols; ++c) {
            const std::int32_t v = Counts.Cell[std::size_t(r)][std::size_t(c)];
            row += "," + (v > 0 ? std::to_string(v) : std::string());
        }
        rows.push_back(row);
    }
    return rows;
}

QString CallAreaCounts::E1Click(const QString& path)
{
    const auto written = ExportToExcel(ExportRows(), ProgBar1, nullptr, path);
    return written ? *written : QString();
}

// Saves the window place, the start record and the mode for the next FormShow and FormActivate.
// The four numbers must keep the order left, top, width, height that FormShow reads. The end of
// the range is not saved, as FormActivate sets it to the record count.
bool CallAreaCounts::FormCloseQuery()
{
    const QRect g = geometry();
    ini_.WriteString(
        "EriaWin", "XY",
        QStringLiteral("%1,%2,%3,%4").arg(g.left()).arg(g.top()).arg(g.width()).arg(g.height()).toStdString());
    ini_.WriteString("EriaWin", "Rec", toCp932(Spin1->text()));
    ini_.WriteOrDelete("EriaWin", "Mode", toCp932(Edit1->text().trimmed()));
    return true;
}

} // namespace nubrix
