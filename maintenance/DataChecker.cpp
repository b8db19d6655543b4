// The QSO data checker window.
#include "maintenance/DataChecker.h"
#include "maintenance/ToolButtons.h"

#include "core/EnvSettings.h"
#include "engine/Nubrix50.h"
#include "maintenance/DataCheckRules.h"
#include "platform/WorkerThreads.h"
#include "platform/Help.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>

namespace nubrix {

namespace {

// Runs the QSO data checks from a dialog and writes what they find to a text file beside the QSO
// data. Showing the window creates the worker threads and loads the saved choices; a click turns
// the boxes into a bit set, hands it with the threads to RunDataCheck, and opens the finished
// report. The run stays on the window's thread and pumps events from its progress callback, so
// clicks and close requests arrive in the middle of it. Two flags handle that: one marks a run in
// progress, the other asks it to stop.
constexpr const char* kCaptions[9] = {"Call",     "日付時間", "RST欄",          "周波数", "モード",
                                      "コード欄", "QSL欄",    "エリアとコード", "/P"};

} // namespace

DataChecker::DataChecker(LogBlock& log, IniAccess& mainIni, std::string area1, QWidget* parent)
    : QDialog(parent), log_(log), ini_(mainIni), area1_(std::move(area1))
{
    setObjectName(QStringLiteral("Form24"));
    setWindowTitle(QStringLiteral("QSOデータチェッカー"));
    SetHelpContext(this, 84);
    auto* layout = new QVBoxLayout(this);
    auto* boxes = new QGridLayout;
    for (int i = 0; i < 9; ++i) {
        // The index ties everything together: box i has caption i, object name Check(i+1) and bit
        // i of the check set. Index 5 is Check6, bit 0x20, in row 1, column 2 of the grid.
        Check[std::size_t(i)] = new QCheckBox(QString::fromUtf8(kCaptions[i]), this);
        Check[std::size_t(i)]->setObjectName(QStringLiteral("Check%1").arg(i + 1));
        boxes->addWidget(Check[std::size_t(i)], i / 3, i % 3);
    }
    layout->addLayout(boxes);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("開始番号："), this));
    Spin1 = new QLineEdit(this);
    Spin1->setObjectName(QStringLiteral("Spin1"));
    Spin1->installEventFilter(this);
    row->addWidget(Spin1);
    row->addWidget(new QLabel(QStringLiteral("FT8;CW"), this));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    // setText moves the cursor to the end, so its place is saved and put back. textEdited fires
    // for the user's typing but not for setText, so the handler does not call itself.
    connect(Edit1, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int at = Edit1->cursorPosition();
        Edit1->setText(t.toUpper());
        Edit1->setCursorPosition(at);
    });
    row->addWidget(Edit1);
    layout->addLayout(row);
    Prog1 = new QProgressBar(this);
    Prog1->setObjectName(QStringLiteral("Prog1"));
    Prog1->setTextVisible(false);
    layout->addWidget(Prog1);
    AddToolButtons(this, layout, QStringLiteral("開始(&G)"), QStringLiteral("閉じる"), Button1, BitBtn1,
                   [this] { Button1Click(); });
    OpenReport = [](const QString& path) { ShellOpen(path); };
}

DataChecker::~DataChecker() = default;

void DataChecker::showEvent(QShowEvent* event)
{
    if (!threads_)
        threads_ = std::make_unique<WorkerThreads>();
    FormShow();
    QDialog::showEvent(event);
}

// During a run a close request only raises the flag that the progress callback reads, and the
// window stays open; closing takes another request once the run has ended. Otherwise the settings
// are saved and the threads released, and the next show creates new ones.
void DataChecker::done(int result)
{
    if (running_) {
        cancel_ = true;
        return;
    }
    FormCloseQuery();
    threads_.reset();
    QDialog::done(result);
}

void DataChecker::FormShow()
{
    const CheckSetting s = ParseCheckSetting(ini_.ReadString("Config", "Check", ""));
    tick(s.Set);
    // Text that is no number reads as 0 here and in the other uses of this field, so the lower
    // bound turns it into record 1.
    Spin1->setText(QString::number(std::max(s.Start, 1)));
    Edit1->setText(fromCp932(EffectiveModeLists(ini_.ReadString("Config", "QSOchk", ""))));
}

bool DataChecker::FormCloseQuery()
{
    ini_.WriteString("Config", "Check", FormatCheckSetting(checkSet(), std::max(Spin1->text().toInt(), 1)));
    ini_.WriteString("Config", "QSOchk", toCp932(Edit1->text()));
    return true;
}

unsigned DataChecker::checkSet() const
{
    unsigned set = 0;
    for (std::size_t i = 0; i < Check.size(); ++i)
        if (Check[i]->isChecked())
            set |= 1u << i;
    return set;
}

void DataChecker::tick(unsigned set)
{
    for (std::size_t i = 0; i < Check.size(); ++i)
        Check[i]->setChecked((set >> i) & 1u);
}

// Control keys such as Backspace carry no printable text and pass; a letter or a minus sign is
// refused.
bool DataChecker::Spin1KeyPress(QKeyEvent* event)
{
    const QString t = event->text();
    return !t.isEmpty() && t[0].isPrint() && !t[0].isDigit();
}

bool DataChecker::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true swallows the key before the line edit sees it.
    if (watched == Spin1 && event->type() == QEvent::KeyPress && Spin1KeyPress(static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

QString DataChecker::Button1Click()
{
    // The progress pumps events: a second click is not a second run.
    if (running_)
        return {};
    const unsigned set = EffectiveCheckSet(checkSet());
    // The boxes are set again to show the set that will really run.
    tick(set);
    DataCheckOptions options;
    options.Set = set;
    options.ModeLists = toCp932(Edit1->text());
    options.Area1 = area1_;
    options.Pool = threads_.get();
    const int count = log_.RecordCount();
    // A range of 0 to 0 would turn the bar into a busy indicator, hence at least 1 for an empty
    // log.
    Prog1->setRange(0, std::max(count, 1));
    Prog1->setValue(0);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    running_ = true;
    cancel_ = false;
    // Events every 30 ms, not every record: a million turns of the event
    // loop would cost more than the checks themselves.
    QElapsedTimer sincePump;
    sincePump.start();
    const int start = std::max(Spin1->text().toInt(), 1);
    const auto report = RunDataCheck(log_, start, options, [&, count](int n) {
        if (sincePump.elapsed() >= 30 || n <= start) {
            // The walk goes from the last record down, and n is the lowest one joined so far: with
            // 1000 records and n at 801, 200 are done.
            Prog1->setValue(count - n + 1);
            QApplication::processEvents();
            sincePump.restart();
        }
        // False ends the walk after the block just joined; findings up to there still go to the
        // report.
        return !cancel_;
    });
    running_ = false;
    QApplication::restoreOverrideCursor();
    const QString qsoPath = fromCp932(std::string_view(log_.QsoPath, strnlen(log_.QsoPath, sizeof log_.QsoPath)));
    // The report begins with the header lines, so only a larger size means findings.
    if (report.size() <= DataCheckHeader().size()) {
        hhMessageBox(QStringLiteral("特に異常は見つかりません"), qsoPath, MB_ICONINFORMATION);
        return {};
    }
    const QString path = QFileInfo(qsoPath).absoluteDir().filePath(QStringLiteral("QsoError.txt"));
    const std::string native = path.toLocal8Bit().toStdString();
    const int h = T_Create(native.c_str());
    const bool ok = h > 0 && report.ForEachLine([h](const char* line) { return T_Puts(line, h) == 0; });
    if (h > 0 && !ok)
        T_Puts(nullptr, h);
    // A report that could not be finished is not opened as if whole.
    if (h <= 0 || T_Close(h) != 0 || !ok) {
        hhMessageBox(path + QStringLiteral("\r\r") + QString::fromLocal8Bit(std::strerror(errno)), qsoPath,
                     MB_ICONERROR);
        return {};
    }
    if (OpenReport)
        OpenReport(path);
    return path;
}

} // namespace nubrix
