/*
 * Shows the worked and confirmed totals in a modal window and lets the user tally again, reset,
 * print or export them. The marks in the master data are the source: a tally or a reset changes
 * them first, then Counts is renewed and fillGrid copies it into the model. Printing and exporting
 * use what was counted last and read no records. The first show loads the start number and counts,
 * and every way of closing the dialog passes through done, which stores the settings.
 */
#include "awards/WkdCfmWindow.h"
#include "platform/FramePlacement.h"

#include "core/EnvSettings.h"
#include "core/MainWindow.h"
#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "awards/MasterRecords.h"
#include "awards/TextCellModel.h"
#include "core/WkdCfmTally.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QVBoxLayout>

namespace nubrix {

WkdCfmWindow::WkdCfmWindow(LogBlock& log, IniAccess& mainIni, QWidget* parent)
    : QDialog(parent), log_(log), ini_(mainIni)
{
    setObjectName(QStringLiteral("FormWC"));
    setWindowTitle(QStringLiteral("Wkd/Cfmマスターデータ集計"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->hide();
    WcGrid1 = new QTableView(this);
    WcGrid1->setObjectName(QStringLiteral("WcGrid1"));
    // The grid is the model's parent and so deletes it; the window keeps a plain pointer.
    Model = new TextCellModel(WcGrid1);
    WcGrid1->setModel(Model);
    WcGrid1->horizontalHeader()->hide();
    WcGrid1->verticalHeader()->hide();
    WcGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    WcGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(WcGrid1, 1);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->hide();
    layout->addWidget(ProgressBar1);

    StatusBar1 = new QWidget(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    auto* bar = new QHBoxLayout(StatusBar1);
    bar->setContentsMargins(2, 2, 2, 2);
    Panel0 = new QLabel(QStringLiteral(" Mode指定"), StatusBar1);
    Edit1 = new QLineEdit(StatusBar1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setAttribute(Qt::WA_InputMethodEnabled, false);
    // Capitals only: typed letters go up.
    connect(Edit1, &QLineEdit::textEdited, this, [this](const QString& t) {
        // setText does not emit textEdited, so this handler does not call itself. It does move the
        // cursor to the end, hence the saved position, without which typing in the middle of the
        // text would jump.
        if (t != t.toUpper()) {
            const int pos = Edit1->cursorPosition();
            Edit1->setText(t.toUpper());
            Edit1->setCursorPosition(pos);
        }
    });
    Panel1 = new QLabel(QStringLiteral(" 集計開始番号"), StatusBar1);
    Spin1 = new QLineEdit(StatusBar1);
    Spin1->setObjectName(QStringLiteral("Spin1"));
    InstallNumericKeyFilter(Spin1);
    Button1 = new QPushButton(QStringLiteral("再集計"), StatusBar1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("閉"), StatusBar1);
    Button2->setObjectName(QStringLiteral("Button2"));
    for (QWidget* w : {static_cast<QWidget*>(Panel0), static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Panel1),
                       static_cast<QWidget*>(Spin1), static_cast<QWidget*>(Button1), static_cast<QWidget*>(Button2)})
        bar->addWidget(w);
    layout->addWidget(StatusBar1);
    // Ctrl is looked up at the moment of the click, so one button serves both for the re-tally and
    // for the reset alone.
    connect(Button1, &QPushButton::clicked, this,
            [this] { ResetClick(QApplication::keyboardModifiers() & Qt::ControlModifier); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    PopupMenu1 = new QMenu(this);
    // Makes one pop-up entry; the object name lets the action be found from outside by findChild.
    auto item = [this](const char* name, const QString& text, auto fn) {
        QAction* a = PopupMenu1->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, fn);
    };
    item("N1", QStringLiteral("&Wkd/Cfm初期化のみ"), [this] { ResetClick(true); });
    item("N2", QStringLiteral("結果の印刷(&P)"), [this] { PrintClick(); });
    item("N3", QStringLiteral("エクセルに出力(&E)"), [this] { ExportClick(); });
    item("N4", QStringLiteral("閉じる(&X)"), [this] { reject(); });
    connect(WcGrid1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupMenu1->popup(WcGrid1->viewport()->mapToGlobal(p)); });

    // FormCreate: the placement, at least 588 wide.
    WindowPlacement p;
    // The main window reads the stored placement when there is one. Without it the text is taken
    // apart here, as left, top, width and height, the order in which FormCloseQuery writes them;
    // the four reads must stay in that order. A missing or blank entry leaves the defaults of
    // WindowPlacement.
    if (TheMainWindow) {
        p = TheMainWindow->ReadWindowPlacement("Config", "WcDisp");
    } else if (const std::string t = ini_.ReadString("Config", "WcDisp", ""); !t.empty() && (unsigned char)t[0] > ' ') {
        const char* c = t.c_str();
        p.Left = int(TextToInt(c));
        p.Top = int(NextListInt(c));
        p.Width = int(NextListInt(c));
        p.Height = int(NextListInt(c));
    }
    // The lower limits also cover a stored size that is too small: a width of 300 is raised to
    // 588, a height of 100 to 200.
    PlaceFrame(this, p.Left, p.Top, std::max(588, p.Width), std::max(200, p.Height));
    // Counts is still all zero here, so this puts in the titles and column widths with empty
    // cells; the numbers come with the first show.
    fillGrid();
}

void WkdCfmWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A window can get more than one show event, for example after being minimised. The flag
    // limits the activation to the first, so that a start number typed since then is not replaced
    // by the stored one.
    if (!activated_) {
        activated_ = true;
        FormActivate(true);
    }
}

int WkdCfmWindow::ShowWkdCfmTally()
{
    // Without a main window, or with no text in the table, the filter starts out empty.
    const char* filter = TheMainWindow ? TheMainWindow->TextTable[34] : nullptr;
    Edit1->setText(fromCp932(filter ? filter : ""));
    StatusBar1->setFixedHeight(fontMetrics().height() + 20);
    // Returns only when the dialog is closed; the first show event, and with it the first count,
    // happens inside this call.
    return exec();
}

void WkdCfmWindow::fillGrid()
{
    // 18 rows are the titles and 17 band rows, 7 columns the titles and 6 classes. The grid is
    // turned against Counts, which has the class first: Counts.Wkd[2][5] appears in row 6, column
    // 3.
    std::vector<std::vector<QString>> cells(18, std::vector<QString>(7));
    for (int k = 0; k < 6; ++k)
        cells[0][std::size_t(k + 1)] = QString::fromUtf8(WkdCfmClassTitles()[std::size_t(k)]);
    for (int b = 0; b < 17; ++b) {
        cells[std::size_t(b + 1)][0] = QString::fromLatin1(MasterBandTitle(b));
        for (int k = 0; k < 6; ++k)
            cells[std::size_t(b + 1)][std::size_t(k + 1)] = QString::fromLatin1(
                WkdCfmCellText(Counts.Wkd[std::size_t(k)][std::size_t(b)], Counts.Cfm[std::size_t(k)][std::size_t(b)]));
    }
    Model->SetCells(std::move(cells));
    const QFontMetrics fm(WcGrid1->font());
    // Widths follow the font: a sample text for the band column, the title itself for each class
    // column, and 12 pixels of room around it.
    WcGrid1->setColumnWidth(0, fm.horizontalAdvance(QStringLiteral("5600")) + 12);
    for (int k = 0; k < 6; ++k)
        WcGrid1->setColumnWidth(k + 1,
                                fm.horizontalAdvance(QString::fromUtf8(WkdCfmClassTitles()[std::size_t(k)])) + 12);
}

void WkdCfmWindow::CountWkdCfm()
{
    // The namespace is needed, as the member of the same name would otherwise hide the free
    // function.
    Counts = nubrix::CountWkdCfm(log_);
    fillGrid();
}

void WkdCfmWindow::retally(bool fromBlank)
{
    // Text that is not a number converts to 0 and so becomes 1. The number really used is written
    // back, so the edit and the tally agree.
    const int start = ClampTallyStart(Spin1->text().toLongLong(), log_.RecordCount());
    Spin1->setText(QString::number(start));
    // A maximum of 0 would turn the bar into Qt's endless busy display, so an empty log gets 1.
    ProgressBar1->setMaximum(std::max(1, log_.RecordCount()));
    ProgressBar1->show();
    // The whole log in one pass; the current record is left where it is.
    const int tallied = TallyWkdCfmRecords(
        log_, start, log_.RecordCount(), toCp932(Edit1->text()), TheEnvSettings.NonRcv, TheEnvSettings.NoWkd,
        [this](int n) {
            ProgressBar1->setValue(n);
            // Lets the window repaint during a long pass but holds back keys and clicks, so that
            // the user cannot start a second tally or close the dialog from inside this one.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        },
        fromBlank);
    ProgressBar1->hide();
    // A negative result means failure; the bar is hidden first so that it does not stand behind
    // the message.
    if (tallied < 0)
        hhMessageBox(
            QStringLiteral("Wkd/Cfmの集計ができませんでした。\r\rQSOデータかマスターデータが読み書きできません。"),
            QStringLiteral("Wkd/Cfm集計"), MB_OK | MB_ICONERROR);
}

void WkdCfmWindow::FormActivate(bool real)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The stored number counts only on activation; later calls go by what the edit holds.
    const long long wanted = real ? ini_.ReadInteger("Config", "WcNum", 1) : Spin1->text().toLongLong();
    const int start = ClampTallyStart(wanted, log_.RecordCount());
    Spin1->setText(QString::number(start));
    // An activation shows the marks as they already are in the master data and tallies nothing, so
    // opening the window does not change them.
    if (!real)
        retally(false);
    CountWkdCfm();
    WcGrid1->setFocus();
    QApplication::restoreOverrideCursor();
}

// Both branches end with Counts and the grid renewed. The filter and start number matter only
// without Ctrl, since the reset alone goes through the whole master data.
void WkdCfmWindow::ResetClick(bool withCtrl)
{
    ProgressBar1->setMaximum(std::max(1, int(log_.MasterDbf.RecordCount)));
    ProgressBar1->show();
    if (withCtrl) {
        // The bar moves at records 100, 200 and so on, as a repaint for each record would slow the
        // reset.
        ResetWkdCfmMarks(log_, [this](int n) {
            if (n % 100 == 0)
                ProgressBar1->setValue(n);
        });
        // The counts are set to zero directly, which saves another walk along the index.
        Counts = WkdCfmCounts{};
        fillGrid();
    } else {
        // The reset and the re-tally in one pass: a record is written once,
        // and only when its marks end up different.
        retally(true);
        // The re-tally changes the marks but not Counts, so they have to be counted afterwards.
        CountWkdCfm();
    }
    // retally has already hidden the bar; this line is for the reset alone.
    ProgressBar1->hide();
}

void WkdCfmWindow::PrintClick()
{
    if (hhMessageBox(QStringLiteral("印刷しますか？"), QStringLiteral("フォームの印刷"), MB_YESNO | MB_ICONQUESTION) !=
        IDYES)
        return;
    QPrinter printer;
    PrintForm(printer);
}

void WkdCfmWindow::PrintForm(QPrinter& printer)
{
    // The window laid out on white, enlarged by 88 pixels each way: the
    // grid and the bar 84 pixels in, today's date above them. Drawn as
    // text and lines so that the page stays sharp on any printer.
    Label1->setText(QString::fromLatin1(NowText(5)));
    const int pageW = width() + 88, pageH = height() + 88;
    QPainter painter(&printer);
    const QRect target = painter.viewport();
    // The smaller ratio makes the whole page fit without distortion. A window of 588 x 400 gives a
    // page of 676 x 488; on a target of 1352 x 1952 the ratios are 2 and 4, and 2 is taken.
    const double scale = std::min(double(target.width()) / pageW, double(target.height()) / pageH);
    painter.scale(scale, scale);
    painter.fillRect(QRect(0, 0, pageW, pageH), Qt::white);
    painter.setFont(PixelFont(font()));
    painter.setPen(Qt::black);
    painter.drawText(QPoint(96, 84 - painter.fontMetrics().descent() - 8), Label1->text());
    const QFontMetrics fm(WcGrid1->font());
    const int rowH = WcGrid1->verticalHeader()->defaultSectionSize();
    int y = 84;
    painter.setFont(PixelFont(WcGrid1->font()));
    for (int r = 0; r < Model->rowCount(); ++r) {
        int x = 84;
        for (int c = 0; c < Model->columnCount(); ++c) {
            // Column widths and row height come from the grid on the screen, so columns the user
            // has widened are printed that wide.
            const QRect cellRect(x, y, WcGrid1->columnWidth(c), rowH);
            if (r == 0 || c == 0)
                painter.fillRect(cellRect, ToQColor(TheEnvSettings.Cfm));
            painter.drawRect(cellRect);
            painter.drawText(cellRect, Qt::AlignCenter, Model->Cells()[std::size_t(r)][std::size_t(c)]);
            x += cellRect.width();
        }
        y += rowH;
    }
    // The status bar's texts in their places.
    y += 4;
    painter.setFont(PixelFont(StatusBar1->font()));
    // Each child is placed by its own position in the bar, so the order in which findChildren
    // returns them does not matter.
    for (QWidget* w : StatusBar1->findChildren<QWidget*>()) {
        QString text;
        if (auto* l = qobject_cast<QLabel*>(w))
            text = l->text();
        else if (auto* e = qobject_cast<QLineEdit*>(w))
            text = e->text();
        else if (auto* b = qobject_cast<QPushButton*>(w))
            text = b->text();
        // The box grows when the text is wider than the widget on the screen, so that it does not
        // run over the frame.
        const QRect r(84 + w->x(), y + w->y(), std::max(w->width(), fm.horizontalAdvance(text) + 4), w->height());
        if (!qobject_cast<QLabel*>(w))
            painter.drawRect(r);
        painter.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral(" ") + text);
    }
    painter.end();
}

QString WkdCfmWindow::ExportClick()
{
    ProgressBar1->setProperty("Tag", 1);
    const QFont font = QApplication::font();
    // The rows come from the counts on show; a change to the master data since the last count is
    // not in them.
    const auto written = ExportToExcel(WkdCfmExportRows(Counts), ProgressBar1, &font);
    return written ? *written : QString();
}

// Stores what the next opening needs: the filter goes to the main window and the settings, the
// frame and the start number to the settings. It does not ask anything and never refuses to close.
bool WkdCfmWindow::FormCloseQuery()
{
    const std::string filter = toCp932(Edit1->text());
    if (TheMainWindow)
        TheMainWindow->SetWkdCfmFilter(filter);
    const QRect g = StoredFrame(this);
    ini_.WriteString(
        "Config", "WcDisp",
        QStringLiteral("%1,%2,%3,%4").arg(g.left()).arg(g.top()).arg(g.width()).arg(g.height()).toStdString());
    ini_.WriteOrDelete("Config", "WcMode", filter);
    ini_.WriteString("Config", "WcNum", toCp932(Spin1->text()));
    return true;
}

void WkdCfmWindow::done(int result)
{
    // accept, reject and the title bar's close button all end here, so the settings are saved
    // whichever is used. They are stored before QDialog::done hides the window, while its frame is
    // still the one on the screen.
    FormCloseQuery();
    QDialog::done(result);
}

void WkdCfmWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        // reject leads to done, so Escape saves the settings like the close button.
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace nubrix
