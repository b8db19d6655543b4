/*
 * Shows the QSOs counted for one area code in a grid window with a status line. ShowBandMatrix
 * takes the request and build has BuildBandMatrix count the log, then fills the model, caption,
 * widths and tooltip. Counting pumps events, so a further request can arrive meanwhile; a serial
 * number stops the outdated count and a loop builds the newest request. The popup menu opens a
 * small box for two filter values, which the next build reads. The constructor loads these and the
 * placement from the ini, and the destructor stores them if the window was ever shown.
 */
#include "awards/BandMatrix.h"
#include "platform/FramePlacement.h"

#include "awards/TextCellModel.h"
#include "core/EnvSettings.h"
#include "core/MainWindow.h"
#include "core/InputWindow.h"
#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace nubrix {

// The window built last, or null; the constructor sets it and the destructor clears it only if it
// still points to that window.
BandMatrix* TheBandMatrix = nullptr;

BandMatrix::BandMatrix(LogBlock& log, IniAccess& mainIni, QWidget* parent)
    : QWidget(parent, Qt::Window), log_(log), ini_(mainIni)
{
    setObjectName(QStringLiteral("Form21"));
    setWindowTitle(QStringLiteral("バンド・モード別"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Grid1 = new QTableView(this);
    Grid1->setObjectName(QStringLiteral("Grid1"));
    Model = new TextCellModel(Grid1);
    Grid1->setModel(Model);
    Grid1->horizontalHeader()->hide();
    Grid1->verticalHeader()->hide();
    Grid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid1->setContextMenuPolicy(Qt::CustomContextMenu);
    // Both objects need the filter: key presses arrive at the view, mouse presses at its viewport.
    Grid1->installEventFilter(this);
    Grid1->viewport()->installEventFilter(this);
    layout->addWidget(Grid1);
    StatusBar1 = new QLabel(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    layout->addWidget(StatusBar1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // The place in this array becomes the tag, and PopupItemClick uses the tag as an index into
    // the menu's actions, so these two items must stay first and in this order.
    const QString items[2] = {QStringLiteral("除外QSL欄３文字目"), QStringLiteral("レコード番号指定")};
    for (int tag = 0; tag < 2; ++tag) {
        QAction* a = PopupMenu1->addAction(items[tag]);
        a->setObjectName(QStringLiteral("N%1").arg(tag + 1));
        connect(a, &QAction::triggered, this, [this, tag] { PopupItemClick(tag); });
    }
    PopupMenu1->addSeparator();
    QAction* closeItem = PopupMenu1->addAction(QStringLiteral("閉じる(&X)"));
    closeItem->setObjectName(QStringLiteral("N3"));
    connect(closeItem, &QAction::triggered, this, &QWidget::close);
    // A scroll area reports this position in viewport coordinates, hence the mapping through the
    // viewport and not through the grid.
    connect(Grid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(Grid1->viewport()->mapToGlobal(p)); });

    // The box stays out of the layout, so it floats over the grid and takes no room;
    // PopupItemClick centres it.
    GroupBox1 = new QGroupBox(this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* box = new QHBoxLayout(GroupBox1);
    RcvEdit = new QLineEdit(GroupBox1);
    RcvEdit->setObjectName(QStringLiteral("Edit1"));
    StartEdit = new QLineEdit(GroupBox1);
    StartEdit->setObjectName(QStringLiteral("Edit2"));
    InstallNumericKeyFilter(StartEdit);
    Label1 = new QLabel(QStringLiteral("以降"), GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    BackBtn = new QPushButton(QStringLiteral("戻る"), GroupBox1);
    BackBtn->setObjectName(QStringLiteral("Button1"));
    for (QWidget* w : {static_cast<QWidget*>(RcvEdit), static_cast<QWidget*>(StartEdit), static_cast<QWidget*>(Label1),
                       static_cast<QWidget*>(BackBtn)})
        box->addWidget(w);
    connect(BackBtn, &QPushButton::clicked, this, &BandMatrix::HideGroupBox);
    // editingFinished comes on Return and also when the field loses focus, so clicking elsewhere
    // closes the box as well. A second call after the button changes nothing.
    connect(RcvEdit, &QLineEdit::editingFinished, this, &BandMatrix::HideGroupBox);
    connect(StartEdit, &QLineEdit::editingFinished, this, &BandMatrix::HideGroupBox);
    GroupBox1->hide();

    // FormCreate: the placement, column width and start number.
    const std::string cfg = ini_.ReadString("Config", "BandCfm", "9,9,225,480,33,1");
    // The list is read through one moving pointer, so the order of the calls is the order of the
    // stored numbers: left, top, width, height, column width, start number. The destructor writes
    // the same order, and cfg must live as long as c is used.
    const char* c = cfg.c_str();
    const int left = int(TextToInt(c)), top = int(NextListInt(c)), width = int(NextListInt(c)),
              height = int(NextListInt(c));
    ColumnWidth = int(NextListInt(c));
    if (ColumnWidth < 4)
        ColumnWidth = 40;
    const long start = NextListInt(c);
    StartEdit->setText(QString::number(start < 1 || start == kNoNumber ? 1 : start));
    RcvEdit->setText(fromCp932(ini_.ReadString("Config", "BandWkd", "")));
    PlaceFrame(this, left, top, std::max(width, 80), std::max(height, 80));
    TheBandMatrix = this;
}

BandMatrix::~BandMatrix()
{
    // A window that was never shown leaves the stored placement and filter values as they were.
    if (Shown) {
        const QRect g = StoredFrame(this);
        ini_.WriteString("Config", "BandCfm",
                         QStringLiteral("%1,%2,%3,%4,%5,%6")
                             .arg(g.left())
                             .arg(g.top())
                             .arg(g.width())
                             .arg(g.height())
                             .arg(ColumnWidth)
                             .arg(StartEdit->text().toLongLong() < 1 ? 1 : StartEdit->text().toLongLong())
                             .toStdString());
        ini_.WriteOrDelete("Config", "BandWkd", toCp932(RcvEdit->text()));
    }
    if (TheBandMatrix == this)
        TheBandMatrix = nullptr;
}

void BandMatrix::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

// Runs at each show, so a changed grid font or line spacing reaches the row height when the window
// is opened again.
void BandMatrix::FormShow()
{
    const int rowHeight = TheMainWindow ? TheMainWindow->ApplyGridFont(nullptr, Grid1)
                                        : QFontMetrics(Grid1->font()).height() + TheEnvSettings.LSpace;
    Grid1->verticalHeader()->setDefaultSectionSize(rowHeight);
    StatusBar1->setFixedHeight(rowHeight + 2);
    Shown = true;
}

bool BandMatrix::ShowBandMatrix(const std::string& code, bool force)
{
    // There is one slot, so of several requests arriving during a build only the last is built.
    // The call that finds a build running returns false, whatever is displayed afterwards.
    pending_ = std::make_pair(code, force);
    const int serial = ++serial_;
    // A build that is pumping events sees the newer serial and stops; it
    // then builds this request itself.
    if (building_)
        return false;
    building_ = true;
    bool shown = false;
    while (pending_) {
        // The request is copied and the slot emptied before building, so a request arriving
        // meanwhile fills it again and keeps the loop going. Example: A runs with serial 5, B
        // arrives and makes it 6, A's callback returns false, and the next turn builds B with 6.
        const auto [c, f] = *pending_;
        pending_.reset();
        shown = build(c, f, serial_);
    }
    building_ = false;
    (void)serial;
    return shown;
}

void BandMatrix::showEmpty(const QString& caption)
{
    setWindowTitle(caption);
    // Two rows and two columns of blanks keep a title row and one mode column in the grid.
    Model->SetCells({{QString(), QString()}, {QString(), QString()}});
    StatusBar1->setText(QStringLiteral("該当件数:0件"));
    show();
}

bool BandMatrix::build(const std::string& code, bool force, int serial)
{
    const QString plain = QStringLiteral("バンド・モード別");
    const std::string trimmed(cp932::trimRight(code));
    // A blank code or a compare length of 0 leaves nothing to search for. Without force the window
    // closes; with it an empty grid is shown, and the tooltip and column widths stay as they were.
    if (trimmed.find_first_not_of(' ') == std::string::npos || MatrixCompareLength(code) == 0) {
        if (!force) {
            close();
            return false;
        }
        showEmpty(plain);
        return true;
    }
    BandMatrixRequest req;
    req.Code = code;
    // toInt gives 0 for an empty or unreadable text, so the count then starts at record 1; the
    // number used is written back for the user to see.
    req.StartNo = std::max(1, StartEdit->text().toInt());
    StartEdit->setText(QString::number(req.StartNo));
    req.NoWkdRoutes = TheEnvSettings.NoWkd;
    req.NoRcvMarks = toCp932(RcvEdit->text());
    req.NonRcv = TheEnvSettings.NonRcv;
    // Called while the QSOs are counted: it keeps the program responding and returns false once
    // ShowBandMatrix has raised the serial, which ends the count.
    const BandMatrixMarks m = BuildBandMatrix(log_, req, [this, serial] {
        QCoreApplication::processEvents();
        return serial == serial_;
    });
    if (m.Counted < 0)
        return false; // a newer code came in while pumping
    if (m.Counted == 0 && !force) {
        close();
        return false;
    }
    const QString caption = m.Caption.empty() ? plain : fromCp932(m.Caption);
    if (m.Counted == 0) {
        showEmpty(caption);
    } else {
        std::vector<std::vector<QString>> cells;
        for (const auto& row : m.Cells) {
            std::vector<QString> r;
            for (const auto& s : row)
                r.push_back(fromCp932(s));
            cells.push_back(std::move(r));
        }
        setWindowTitle(caption);
        Model->SetCells(std::move(cells));
        show();
        StatusBar1->setText(QStringLiteral("該当件数:%1件").arg(fromCp932(FormatThousands(m.Counted))));
    }
    // Measured after show, because showing runs FormShow, which may change the grid font, and
    // after SetCells, which decides how many columns there are.
    const QFontMetrics fm(Grid1->font());
    Grid1->setColumnWidth(0, fm.horizontalAdvance(QStringLiteral("000")) + 7);
    for (int c = 1; c < Model->columnCount(); ++c)
        Grid1->setColumnWidth(c, ColumnWidth);
    Hint = caption + QStringLiteral("\r・対象レコード番号＝[%1]以降").arg(req.StartNo);
    if (!IsBlank(TheEnvSettings.NoWkd))
        Hint += QStringLiteral("\r・除外QSL欄１文字目＝[%1]").arg(fromCp932(TheEnvSettings.NoWkd));
    if (!IsBlank(req.NoRcvMarks))
        Hint += QStringLiteral("\r・除外QSL欄３文字目＝[%1]").arg(RcvEdit->text());
    // replace changes the string in place, so it works on a copy and Hint keeps its '\r'
    // separators.
    Grid1->setToolTip(QString(Hint).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    return true;
}

// Tag 0 edits the excluded received marks, tag 1 the first record number. Closing the box does not
// rebuild the grid; the new value counts from the next build.
void BandMatrix::PopupItemClick(int tag)
{
    GroupBox1->setTitle(PopupMenu1->actions().at(tag)->text());
    RcvEdit->setVisible(tag == 0);
    StartEdit->setVisible(tag == 1);
    Label1->setVisible(tag == 1);
    GroupBox1->adjustSize();
    GroupBox1->move((width() - GroupBox1->width()) / 2, (height() - GroupBox1->height()) / 2);
    GroupBox1->show();
    GroupBox1->raise();
    (tag == 0 ? RcvEdit : StartEdit)->setFocus();
}

void BandMatrix::HideGroupBox()
{
    if (StartEdit->text().toLongLong() < 1)
        StartEdit->setText(QStringLiteral("1"));
    GroupBox1->hide();
}

bool BandMatrix::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Grid1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // The key is consumed even when no input window is visible, so it does not reach the grid.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            // Back to the input window that asked, when it is visible.
            const int n = TheMainWindow ? TheMainWindow->ActiveInputNo : 0;
            if (n >= 0 && n < kInputWindowCount && InputWindows[std::size_t(n)] &&
                InputWindows[std::size_t(n)]->isVisible())
                InputWindows[std::size_t(n)]->activateWindow();
            return true;
        }
    }
    if (watched == Grid1->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto* me = static_cast<QMouseEvent*>(event);
        const QModelIndex at = Grid1->indexAt(me->position().toPoint());
        // Row 0 serves as the title row because the real header is hidden. The pressed column's
        // width, at least 16, goes to the other mode columns and is stored on closing. The press
        // is then passed on, so the grid still handles it.
        if (me->button() == Qt::LeftButton && at.isValid() && at.row() == 0 && at.column() > 0) {
            // The title row of a mode column: every mode column takes its width.
            ColumnWidth = std::max(16, Grid1->columnWidth(at.column()));
            for (int c = 1; c < Model->columnCount(); ++c)
                Grid1->setColumnWidth(c, ColumnWidth);
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace nubrix
