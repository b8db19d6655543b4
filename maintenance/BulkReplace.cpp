// The bulk replace window.
#include "maintenance/BulkReplace.h"
#include "maintenance/ToolButtons.h"

#include "core/EnvSettings.h"
#include "core/MainWindow.h"
#include "engine/Nubrix50.h"
#include "maintenance/ReplaceRules.h"
#include "platform/Help.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace nubrix {

namespace {

// The position is the field number: entry i captions Radio[i], field() returns the same i, and
// FormClose stores it. Reordering the captions would give stored settings and requests another
// field.
constexpr const char* kRadioCaptions[8] = {"Freq", "Mode", "G・L", "QSL", "Name", "QTH", "Remarks１", "Remarks２"};

// LogBusy held for a run, put back on every way out.
struct BusyScope {
    // Read by the member initializer, which runs before the constructor body sets the flag, so a
    // scope opened while LogBusy is already set puts that value back rather than 0.
    unsigned char before = LogBusy;
    BusyScope() { LogBusy = 1; }
    ~BusyScope() { LogBusy = before; }
};

} // namespace

// The log, the settings and the mirror are kept by reference or pointer, not owned, so they must
// outlive the window. The widgets are children of the window and go with it.
BulkReplaceWindow::BulkReplaceWindow(LogBlock& log, IniAccess& mainIni, DbfHandle* mirror, QWidget* parent)
    : QDialog(parent), log_(log), ini_(mainIni), mirror_(mirror)
{
    setObjectName(QStringLiteral("Form20"));
    setWindowTitle(QStringLiteral("文字列の一括置換"));
    SetHelpContext(this, 111);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    grid->addWidget(new QLabel(QStringLiteral("対象文字列："), this), 0, 0);
    grid->addWidget(Edit1, 0, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("置換文字列："), this), 1, 0);
    grid->addWidget(Edit2, 1, 1, 1, 3);
    Spin1 = new QLineEdit(this);
    Spin1->setObjectName(QStringLiteral("Spin1"));
    Spin2 = new QLineEdit(this);
    Spin2->setObjectName(QStringLiteral("Spin2"));
    grid->addWidget(new QLabel(QStringLiteral("レコード番号"), this), 2, 0);
    grid->addWidget(Spin1, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("から"), this), 2, 2);
    grid->addWidget(Spin2, 2, 3);
    layout->addLayout(grid);
    auto* radios = new QGridLayout;
    for (int i = 0; i < 8; ++i) {
        Radio[std::size_t(i)] = new QRadioButton(QString::fromUtf8(kRadioCaptions[i]), this);
        Radio[std::size_t(i)]->setObjectName(QStringLiteral("Radio%1").arg(i));
        // Two rows of four: button 6 lands in row 1, column 2.
        radios->addWidget(Radio[std::size_t(i)], i / 4, i % 4);
    }
    layout->addLayout(radios);
    Check1 = new QCheckBox(QStringLiteral("メインウインドウ上で置換確認する"), this);
    Check1->setObjectName(QStringLiteral("Check1"));
    Check2 = new QCheckBox(QStringLiteral("完全に一致する項目を検索する"), this);
    Check2->setObjectName(QStringLiteral("Check2"));
    layout->addWidget(Check1);
    layout->addWidget(Check2);
    Prog1 = new QProgressBar(this);
    Prog1->setObjectName(QStringLiteral("Prog1"));
    Prog1->setTextVisible(false);
    Prog1->hide();
    layout->addWidget(Prog1);
    AddToolButtons(this, layout, QStringLiteral("開始(&G)"), QStringLiteral("閉じる"), Button1, BitBtn1,
                   [this] { Button1Click(); });
    // Needs all four edits to exist. One filter serves the digit check, the range limits and the
    // input method switch.
    for (QLineEdit* e : {Spin1, Spin2, Edit1, Edit2})
        e->installEventFilter(this);
}

void BulkReplaceWindow::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void BulkReplaceWindow::done(int result)
{
    // Accepting, rejecting and closing a visible dialog all come through done(), so the settings
    // are saved whichever way the window goes.
    FormClose();
    QDialog::done(result);
}

bool BulkReplaceWindow::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == Spin1 || watched == Spin2) && event->type() == QEvent::KeyPress) {
        // Spin1KeyPress: digits only.
        const QString t = static_cast<QKeyEvent*>(event)->text();
        // Keys without printable text, such as arrows and Backspace, must still reach the edit;
        // returning true swallows the key.
        if (!t.isEmpty() && t[0].isPrint() && !t[0].isDigit())
            return true;
    }
    if (event->type() == QEvent::FocusOut) {
        if (watched == Spin1)
            Spin1Exit();
        else if (watched == Spin2)
            Spin2Exit();
    }
    // Decided on each entry into a text field, because another radio button may have been chosen
    // since the last one.
    if ((watched == Edit1 || watched == Edit2) && event->type() == QEvent::FocusIn)
        Edit1Enter();
    return QDialog::eventFilter(watched, event);
}

int BulkReplaceWindow::field() const
{
    for (std::size_t i = 0; i < Radio.size(); ++i)
        if (Radio[i]->isChecked())
            return int(i);
    return RRemarks1;
}

void BulkReplaceWindow::FormShow()
{
    // Stored as start record, field, check bits: "5,1,3" starts at record 5 with Mode and both
    // boxes ticked. Missing parts read as 0, so an empty setting gives record 1, Freq and no
    // ticks.
    const QStringList parts = QString::fromLatin1(ini_.ReadString("Config", "Replace", "")).split(QLatin1Char(','));
    const int first = parts.value(0).toInt();
    int radio = parts.value(1).toInt();
    const int bits = parts.value(2).toInt();
    Spin1->setText(QString::number(first < 2 ? 1 : first));
    // The number comes from the settings and indexes an array of eight, so anything outside 0 to 7
    // must be caught first.
    if (radio > 7 || radio < 0)
        radio = RRemarks1;
    Radio[std::size_t(radio)]->setChecked(true);
    Check1->setChecked(bits & 1);
    Check2->setChecked(bits & 2);
    // The end of the range is not stored; each showing starts with the log's current last record.
    Spin2->setText(QString::number(log_.RecordCount()));
}

void BulkReplaceWindow::FormClose()
{
    // Bit 1 is Check1 and bit 2 is Check2, the same bits FormShow tests.
    const int bits = (Check1->isChecked() ? 1 : 0) | (Check2->isChecked() ? 2 : 0);
    ini_.WriteString("Config", "Replace",
                     QStringLiteral("%1,%2,%3").arg(Spin1->text().toInt()).arg(field()).arg(bits).toStdString());
    if (log_.QsoDbf.FileHandle > 0)
        ZVK_flush(&log_);
}

void BulkReplaceWindow::Spin1Exit()
{
    // Empty text converts to 0 and so becomes 1 too.
    if (Spin1->text().toInt() < 1)
        Spin1->setText(QStringLiteral("1"));
}

void BulkReplaceWindow::Spin2Exit()
{
    if (Spin2->text().toInt() > log_.RecordCount())
        Spin2->setText(QString::number(log_.RecordCount()));
}

void BulkReplaceWindow::Edit1Enter()
{
    const int f = field();
    const bool ascii = f == RFreq || f == RMode || f == RGL || f == RQsl;
    for (QLineEdit* e : {Edit1, Edit2})
        e->setAttribute(Qt::WA_InputMethodEnabled, !ascii);
}

int BulkReplaceWindow::Button1Click()
{
    // Only the search text is required; an empty replacement goes on to the question.
    if (Edit1->text().isEmpty()) {
        Edit1->setFocus();
        return 0;
    }
    ReplaceRequest request;
    request.Field = field();
    request.Search = toCp932(Edit1->text());
    request.Replacement = toCp932(Edit2->text());
    request.Whole = Check2->isChecked();
    if (hhMessageBox(
            QStringLiteral("\"%1\"を\"%2\"に置き換えます。\r\rよろしいですか？").arg(Edit1->text(), Edit2->text()),
            Edit1->text(), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return 0;
    // Limited again here, so the run does not rely on the focus handlers. With 500 records, 0 to
    // 900 becomes 1 to 500.
    const int from = std::max(Spin1->text().toInt(), 1), to = std::min(Spin2->text().toInt(), log_.RecordCount());
    // At least 1, because Qt shows a range of 0 to 0 as a busy indicator; a single record would
    // give just that.
    Prog1->setRange(0, std::max(to - from, 1));
    Prog1->setValue(0);
    Prog1->show();
    // Starts after the user has agreed and lasts until the return, so it also covers the message
    // boxes below.
    BusyScope busy;
    bool noDefault = false;
    const int item = ReplaceItem(request.Field);
    auto confirm = [&](const ReplaceChange& c) {
        if (!Check1->isChecked())
            return ReplaceAnswer::Yes;
        if (ShowRecord)
            ShowRecord(c.RecNo, item);
        const QString text = QStringLiteral("置き換えますか？\r\r置換前：%1\r置換後：%2")
                                 .arg(fromCp932(c.Before).trimmed(), fromCp932(c.After).trimmed());
        const int a = hhMessageBox(text, QStringLiteral("置換確認"),
                                   MB_YESNOCANCEL | MB_ICONQUESTION | (noDefault ? MB_DEFBUTTON2 : 0));
        // After a No the next question has No as its default button; a Yes brings the default back
        // to Yes.
        noDefault = a == IDNO;
        return a == IDYES ? ReplaceAnswer::Yes : a == IDNO ? ReplaceAnswer::No : ReplaceAnswer::Cancel;
    };
    // The changes are gathered with their confirmations first; ApplyReplace then gets them as one
    // list. The progress callback counts from the start record and processes events so that the
    // bar repaints.
    const auto changes = PlanReplace(log_, from, to, request, confirm, [this, from](int n) {
        Prog1->setValue(n - from);
        QApplication::processEvents();
        return true;
    });
    std::string error;
    int done = int(changes.size());
    if (GridDrawing && !changes.empty())
        GridDrawing(false);
    const bool written = ApplyReplace(log_, request.Field, changes, &error);
    // Same condition as the switch off, so the calls pair up, and it runs after a failed write as
    // well, before any message appears.
    if (GridDrawing && !changes.empty())
        GridDrawing(true);
    if (!written) {
        hhMessageBox(QStringLiteral("置換できませんでした。QSOデータは元のままです。\r\r") + fromCp932(error),
                     windowTitle(), MB_ICONERROR);
        done = -1;
    } else if (!changes.empty()) {
        // The mirror follows only a successful write to the log. If it fails, the log keeps its
        // changes and the count is still reported.
        if (mirror_ && !MirrorReplace(log_, *mirror_, changes))
            hhMessageBox(QStringLiteral("二重化QSOデータがオープンできません！\r\r「環境設定２」を確認してください。"),
                         windowTitle(), MB_ICONERROR);
    }
    if (done >= 0)
        hhMessageBox(QStringLiteral("%1 個の文字列を置き換えました。").arg(done), Edit2->text(), MB_ICONINFORMATION);
    Prog1->hide();
    return done;
}

} // namespace nubrix
