// The import window.
#include "maintenance/ImportWindow.h"

#include "core/EnvSettings.h"
#include "core/HelpersUi.h"
#include "maintenance/ImportRules.h"
#include "maintenance/ImportRun.h"
#include "platform/FramePlacement.h"
#include "platform/Help.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstring>

namespace nubrix {

namespace {

const QString kTitle = QStringLiteral("データのインポート");
// Serves as the window's tooltip and as the opening of the question asked before a merge, so a
// change of wording shows in both places.
const QString kHint = QStringLiteral(
    "単純に同じQSOデータを結合すると「データが重複」\rしてしまいますので、よく考えてから実行してください");
const QString kDoubtful = QStringLiteral("変なデータがあったぞ！ インポートしますか？");

QString product() { return QString::fromLatin1(kProductTitle); }

} // namespace

// Builds the widgets and leaves the window at its first step; the saved position and choices are
// only applied by FormShow when the window is shown. The source log is a second LogBlock beside
// log_, so reading the import file never moves the open log's own record.
ImportWindow::ImportWindow(LogBlock& log, IniAccess& mainIni, QWidget* parent)
    : QDialog(parent), log_(log), ini_(mainIni), source_(std::make_unique<LogBlock>())
{
    // The block starts zeroed; whether it holds an open log is told by sourceOpen_, not by its
    // contents.
    std::memset(source_.get(), 0, sizeof(LogBlock));
    setObjectName(QStringLiteral("Form13"));
    setWindowTitle(kTitle);
    SetHelpContext(this, 79);
    auto* layout = new QVBoxLayout(this);
    Group1 = new QGroupBox(this);
    Group1->setObjectName(QStringLiteral("Group1"));
    auto* radios = new QVBoxLayout(Group1);
    const char* captions[4] = {"QDBファイルから", "旧QSOデータから", "CSVファイルから", "TXTファイルから"};
    // The order fixes the numbers: button i here is choice i + 1 in Choice(), in Button1Click and
    // in the saved setting.
    QRadioButton** buttons[4] = {&RButton1, &RButton2, &RButton3, &RButton4};
    for (int i = 0; i < 4; ++i) {
        auto* r = new QRadioButton(QString::fromUtf8(captions[i]), Group1);
        r->setObjectName(QStringLiteral("RButton%1").arg(i + 1));
        // One handler serves all four buttons because it asks Choice() instead of the sender.
        // clicked is not emitted by setChecked, so code that checks a button must refresh the
        // dependent controls itself, as FormShow does.
        connect(r, &QRadioButton::clicked, this, [this] { RButton2Click(); });
        radios->addWidget(r);
        *buttons[i] = r;
    }
    layout->addWidget(Group1);
    DateChk = new QCheckBox(QStringLiteral("日付時間等が同じデータを除く"), this);
    DateChk->setObjectName(QStringLiteral("DateChk"));
    OverChk = new QCheckBox(QStringLiteral("QSOデータに上書き"), this);
    OverChk->setObjectName(QStringLiteral("OverChk"));
    MasCheck = new QCheckBox(QStringLiteral("マスターデータにインポート"), this);
    MasCheck->setObjectName(QStringLiteral("MasCheck"));
    connect(MasCheck, &QCheckBox::clicked, this, [this] { MasCheckClick(); });
    connect(OverChk, &QCheckBox::clicked, this, [this] { MasCheckClick(); });
    layout->addWidget(DateChk);
    layout->addWidget(OverChk);
    layout->addWidget(MasCheck);
    auto* range = new QHBoxLayout;
    range->addWidget(new QLabel(QStringLiteral("レコード番号："), this));
    Spin1 = new QLineEdit(this);
    Spin1->setObjectName(QStringLiteral("Spin1"));
    Spin2 = new QLineEdit(this);
    Spin2->setObjectName(QStringLiteral("Spin2"));
    InstallNumericKeyFilter(Spin1);
    InstallNumericKeyFilter(Spin2);
    range->addWidget(Spin1);
    range->addWidget(new QLabel(QStringLiteral("から"), this));
    range->addWidget(Spin2);
    Sabun1 = new QPushButton(QStringLiteral("追加分のみ"), this);
    Sabun1->setObjectName(QStringLiteral("Sabun1"));
    Sabun1->setToolTip(QStringLiteral("日付時間の新しいデータの番号をセット"));
    connect(Sabun1, &QPushButton::clicked, this, [this] { Sabun1Click(); });
    range->addWidget(Sabun1);
    layout->addLayout(range);
    Panel1 = new QLabel(QStringLiteral("上級者向けの機能です。"), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Sunken);
    layout->addWidget(Panel1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    Button1 = new QPushButton(QStringLiteral("開く(&O)"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    BitBtn1 = new QPushButton(QStringLiteral("キャンセル"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    bottom->addWidget(Button1);
    bottom->addWidget(BitBtn1);
    layout->addLayout(bottom);
    ResetToFirstStep();
}

// Covers a window destroyed without a close event. After FormClose has run, the flags are already
// cleared and this does nothing.
ImportWindow::~ImportWindow() { CloseSource(); }

void ImportWindow::showEvent(QShowEvent* event)
{
    FormShow();
    QDialog::showEvent(event);
}

void ImportWindow::closeEvent(QCloseEvent* event)
{
    FormClose();
    QDialog::closeEvent(event);
}

void ImportWindow::FormShow()
{
    // The setting is "x,y,v": v holds the source choice in its low three bits and adds 8 for
    // DateChk. For example 11 gives 11 & 7 = 3 (CSV) with DateChk on. Without exactly three parts
    // the window is not placed and choice 1 is used with DateChk off.
    const QStringList xy = QString::fromLatin1(ini_.ReadString("Ketugo", "XY", "")).split(QLatin1Char(','));
    int radio = 1;
    bool dateChk = false;
    if (xy.size() == 3) {
        PlaceFrame(this, xy[0].toInt(), xy[1].toInt());
        const int v = xy[2].toInt();
        radio = v & 7;
        dateChk = (v & 8) != 0;
    }
    // The three bits can also hold 0 or 5 to 7, which match no button; those fall back to RButton1
    // and keep the array index in range.
    QRadioButton* r[4] = {RButton1, RButton2, RButton3, RButton4};
    (radio >= 1 && radio <= 4 ? r[radio - 1] : RButton1)->setChecked(true);
    ResetToFirstStep();
    // Must come before DateChk is restored, since it decides whether DateChk is enabled for the
    // restored choice. A saved tick is not applied to a source that has no duplicate check.
    MasCheckClick();
    setToolTip(kHint);
    if (DateChk->isEnabled())
        DateChk->setChecked(dateChk);
}

void ImportWindow::FormClose()
{
    CloseSource();
    const QRect frame = StoredFrame(this);
    ini_.WriteString("Ketugo", "XY",
                     QStringLiteral("%1,%2,%3")
                         .arg(frame.x())
                         .arg(frame.y())
                         .arg(Choice() + (DateChk->isChecked() ? 8 : 0))
                         .toStdString());
}

// RButton1 is not tested: 1 is also the answer when no button is checked.
int ImportWindow::Choice() const
{
    return RButton2->isChecked() ? 2 : RButton3->isChecked() ? 3 : RButton4->isChecked() ? 4 : 1;
}

// The value fixed when the run was confirmed, not the checkbox as it stands now; the import loops
// call this while the window is disabled.
bool ImportWindow::DuplicateCheck() const { return dupCheck_; }

// Master data is read from a text file whatever radio button is set, so the source choice is
// locked while MasCheck is on. Ends in RButton2Click because DateChk depends on both MasCheck and
// the source.
void ImportWindow::MasCheckClick()
{
    const bool master = MasCheck->isChecked();
    OverChk->setText(master ? QStringLiteral("マスターデータに上書き") : QStringLiteral("QSOデータに上書き"));
    for (QRadioButton* r : {RButton1, RButton2, RButton3, RButton4})
        r->setEnabled(!master);
    RButton2Click();
}

void ImportWindow::RButton2Click()
{
    const int c = Choice();
    // Only the QDB and CSV imports consult DuplicateCheck(). Disabling keeps the tick, so code
    // reading DateChk has to test isEnabled() as well as isChecked().
    DateChk->setEnabled(!MasCheck->isChecked() && (c == 1 || c == 3));
}

// Sets only the controls: an open source stays open and the record numbers stay in their fields.
// Tag is the step Button1Click is in: 0 picks a file, 1 starts the run with the file already
// opened.
void ImportWindow::ResetToFirstStep()
{
    Button1->setText(QStringLiteral("開く(&O)"));
    Button1->setProperty("Tag", 0);
    Spin1->setEnabled(false);
    Spin2->setEnabled(false);
    Sabun1->setEnabled(false);
    Group1->setEnabled(true);
    MasCheck->setEnabled(true);
}

// May be called at any time and repeatedly: each flag is set only after its open succeeded and is
// cleared here, so a file is closed once.
void ImportWindow::CloseSource()
{
    if (sourceOpen_)
        NubrixClose(source_.get(), 2);
    if (dbsOpen_)
        DbsDbrClose(&dbs_);
    sourceOpen_ = dbsOpen_ = false;
}

void ImportWindow::BitBtn1Click() { close(); }

void ImportWindow::Sabun1Click() { ConfirmStartRecord(true); }

// Called for each record or line, but acts on every hundredth only, so that repainting does not
// slow the run. The dialog is disabled during a run, so the events handled here cannot press its
// buttons.
void ImportWindow::ShowProgress(int n)
{
    if (n % 100 != 0)
        return;
    Panel1->setText(QString::number(n));
    QApplication::processEvents();
}

// QDB and old data take two clicks: the first opens the file and returns so that the record range
// can be set, the second (Tag 1) asks for confirmation and runs. CSV, TXT and master files have no
// range and go from the file choice straight to the confirmation. A run fills a target beside the
// log and commits it at the end.
void ImportWindow::Button1Click()
{
    // After a commit the log is closed and the program is to end, so the button can only close the
    // window.
    if (exitRequested_) {
        close();
        return;
    }
    const bool master = MasCheck->isChecked();
    const int choice = Choice();
    if (Button1->property("Tag").toInt() == 0) {
        QString suffix, filter;
        if (master || choice == 4) {
            suffix = QStringLiteral("txt");
            filter = QStringLiteral("結合ﾃﾞｰﾀ(*.txt)|*.txt");
        } else if (choice == 3) {
            suffix = QStringLiteral("csv");
            filter = QStringLiteral("結合ﾃﾞｰﾀ(*.csv)|*.csv;*.txt");
        } else if (choice == 2) {
            suffix = QStringLiteral("dbs");
            filter = QStringLiteral("旧QSOﾃﾞｰﾀ(*.dbs)|*.dbs");
        } else {
            suffix = QStringLiteral("qdb");
            filter = QStringLiteral("結合ﾃﾞｰﾀ(*.qdb)|*.qdb");
        }
        const QString folder = fromCp932(ini_.ReadString("Ketugo", "Dir", ""));
        // Without a ChooseFile callback the result is empty, which is handled like a cancelled
        // file dialog.
        const QString chosen =
            ChooseFile ? ChooseFile(QStringLiteral("結合するデータ"), folder, filter, suffix) : QString();
        if (chosen.isEmpty())
            return;
        path_ = chosen;
        // Stored as CP932 because the folder is decoded from CP932 when it is read above.
        ini_.WriteString("Ketugo", "Dir", toCp932(QFileInfo(chosen).absolutePath()));
        Panel1->setText(chosen);
        if (master) {
            if (hhMessageBox(OverChk->isChecked() ? QStringLiteral("データに上書きします。")
                                                  : QStringLiteral("このデータを結合します。"),
                             path_, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
                return;
        } else if (choice == 1 || choice == 2) {
            const QByteArray file = QFile::encodeName(path_);
            // -1 means that no file was opened. An opened file without records gives 0 and still
            // goes on to the second step.
            int count = -1;
            if (choice == 1 && NubrixOpen(nullptr, source_.get(), file.constData(), 2) == 0) {
                sourceOpen_ = true;
                count = source_->RecordCount();
            } else if (choice == 2 && DbsDbrOpen(&dbs_, file.constData()) == 0) {
                dbsOpen_ = true;
                count = dbs_.RecordCount;
            }
            if (count >= 0) {
                Button1->setText(QStringLiteral("開 始"));
                Button1->setProperty("Tag", 1);
                Spin1->setEnabled(true);
                Spin2->setEnabled(true);
                // The next click reads Choice() and MasCheck again, so both are locked to keep
                // them matching the file that is now open.
                Group1->setEnabled(false);
                MasCheck->setEnabled(false);
                Spin1->setText(QStringLiteral("1"));
                Spin2->setText(QString::number(count));
                Spin1->setFocus();
                // Finding the new records needs an open QDB source; ConfirmStartRecord works on
                // source_ only, not on old data.
                Sabun1->setEnabled(sourceOpen_);
                // A differing version is only announced, with its help page; the import can still
                // go on.
                if (sourceOpen_ && source_->QsoDbf.Version != log_.QsoDbf.Version) {
                    hhMessageBox(QStringLiteral("DX局の取扱いの異なるデータを結合しようとしています。"), product(),
                                 MB_ICONINFORMATION);
                    HelpDispatch(HH_HELP_CONTEXT, 35);
                }
                return;
            }
        }
    }
    // The confirmation.
    const bool over = OverChk->isChecked();
    QString text;
    unsigned flags;
    // Both questions have No as the default button, so pressing Enter by habit neither erases nor
    // merges anything.
    if (over) {
        text = QStringLiteral("データに上書きします。\r\r使用中のデータは消去されます。よろしいですか？");
        flags = MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2;
    } else {
        // Master imports always skip codes already there; QSO imports only with DateChk.
        text = kHint +
            (master || (DateChk->isEnabled() && DateChk->isChecked())
                 ? QStringLiteral("\r\rデータを結合してよろしいですか？")
                 : QStringLiteral("\r\rデータの重複をチェックせずに結合します。\r\rよろしいですか？"));
        flags = MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2;
    }
    if (hhMessageBox(text, path_, flags) != IDYES)
        return;
    // The run ends the program: unsaved input is asked about first.
    if (MayEndProgram && !MayEndProgram())
        return;
    // Counts the doubtful items accepted in this run. Both values start afresh, so switching
    // warnings off holds for one run only.
    warnings_ = 0;
    warningsOff_ = false;
    // Read before the dialog is disabled for the run (isEnabled follows the dialog).
    dupCheck_ = DateChk->isEnabled() && DateChk->isChecked();
    // The import functions report through these members: imported_ once a record was written,
    // cancelled_ when the user stopped, failure_ with the error text. They are cleared because the
    // window can start another run after one that did not commit.
    imported_ = false;
    cancelled_ = false;
    failure_.clear();
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool committed = false;
    std::string error;
    // Each target lives only inside its branch, so it is destroyed before the outcome is reported.
    // Commit is reached only when the import ran to its end and wrote at least one record; an
    // overwrite that finds nothing to import therefore does not replace the log with an empty
    // table.
    if (master) {
        MasterImportTarget target(log_);
        if (!target.Begin(over, &error))
            failure_ = fromCp932(error);
        else if (ImportMasterText(target, path_) && imported_)
            committed = Commit(target);
    } else {
        QsoImportTarget target(log_);
        bool ready = true;
        // Asked before Begin, so a refused start record costs no copy of the data.
        if (choice == 1)
            ready = ConfirmStartRecord(false);
        if (ready && !target.Begin(over, &error)) {
            failure_ = fromCp932(error);
            ready = false;
        }
        if (ready) {
            bool ok = false;
            log_.AppendFlags = 0;
            switch (choice) {
            case 1: ok = ImportQdbFile(target); break;
            case 2: ok = ImportOldData(target); break;
            default: ok = ImportTextFile(target, choice == 3, path_); break;
            }
            if (ok && imported_)
                committed = Commit(target);
        }
    }
    // The dialog has to be enabled again before the messages below, as setFocus needs an enabled
    // window.
    QApplication::restoreOverrideCursor();
    setEnabled(true);
    // A finished ImportOldData has closed its file, so the next click must choose and open one
    // again.
    if (choice == 2 && !master)
        ResetToFirstStep();
    if (!failure_.isEmpty()) {
        hhMessageBox(QStringLiteral("インポートできませんでした。データは元のままです。\r\r") + failure_, path_,
                     MB_ICONERROR);
        BitBtn1->setFocus();
        return;
    }
    if (committed) {
        CloseSource();
        BitBtn1->setText(QStringLiteral("閉じる"));
        // Set before the message and the close, so any later press of Button1 takes the short way
        // out at the top.
        exitRequested_ = true;
        if (Imported)
            Imported(master);
        hhMessageBox(QStringLiteral("データの結合が完了しました\r\rVemox NUBRIX/Winを終了します"), product(),
                     MB_ICONINFORMATION);
        close();
        return;
    }
    // Reached when nothing was committed and no error was stored. A cancelled run ends silently,
    // since the user knows why.
    if (!cancelled_)
        hhMessageBox(QStringLiteral("結合するデータはありませんでした"), product(), MB_ICONINFORMATION);
    BitBtn1->setFocus();
}

// One template serves both targets, which share the same Commit signature. The grid must not draw
// while the target closes the log and swaps its files. Drawing is turned on again only after a
// failure, when the log is in use again; after success it stays off because the program is ending.
template <class Target> bool ImportWindow::Commit(Target& target)
{
    if (GridDrawing)
        GridDrawing(false);
    std::string error;
    if (target.Commit(&error))
        return true;
    failure_ = fromCp932(error);
    if (GridDrawing)
        GridDrawing(true);
    return false;
}

// Returns the button pressed. Only Yes answers count: the first four raise warnings_ to 4, and the
// fifth brings the offer to import without warnings. Declining sets the count back to 0, so the
// offer returns after five more. Whatever is said to the offer, the item just accepted is still
// imported.
int ImportWindow::AskDoubtful(const QString& caption, bool withCancel)
{
    const int answer =
        hhMessageBox(kDoubtful, caption, (withCancel ? MB_YESNOCANCEL : MB_YESNO) | MB_ICONWARNING | MB_DEFBUTTON2);
    if (answer != IDYES)
        return answer;
    if (++warnings_ >= 5) {
        if (hhMessageBox(QStringLiteral("警告なしでインポートしちゃいますか？"), product(),
                         MB_YESNOCANCEL | MB_ICONQUESTION) == IDYES)
            warningsOff_ = true;
        else
            warnings_ = 0;
    }
    return answer;
}

// Returns 0 for a record without doubts, -1 for a doubtful one while warnings are off, otherwise
// the button pressed. Callers test only for IDCANCEL and IDNO, so 0, -1 and IDYES all lead to the
// import.
int ImportWindow::CheckImportRecord(const QsoRecord& record, int line)
{
    const std::string doubt = DoubtOf(record);
    if (doubt.empty())
        return 0;
    if (warningsOff_)
        return -1;
    return AskDoubtful(QStringLiteral("%1行目： %2").arg(line).arg(fromCp932(doubt)), true);
}

// Writes the record the caller has filled in target.Record(). False leaves the reason in failure_,
// and the callers then stop, so nothing of the run is committed.
bool ImportWindow::Append(QsoImportTarget& target, int number)
{
    std::string error;
    if (!target.Append(number, &error)) {
        failure_ = fromCp932(error);
        return false;
    }
    imported_ = true;
    return true;
}

// Copies the records from Spin1 to Spin2. False means cancelled or failed and drops the whole run.
bool ImportWindow::ImportQdbFile(QsoImportTarget& target)
{
    const int last = Spin2->text().toInt();
    auto q = std::make_unique<QsoRecord>();
    // An empty or non-numeric field converts to 0 and is raised to 1, the first record number.
    for (int n = std::max(1, Spin1->text().toInt()); n <= last; ++n) {
        // A failed read, such as a number past the last record, ends the loop normally; what was
        // appended so far can still be committed.
        if (ZVK_read(source_.get(), n, 3) != 0)
            break;
        ShowProgress(n);
        char mark = ' ';
        // The first byte of a DBF record is its deletion mark, '*' when deleted. If it cannot be
        // read, mark keeps its blank and the record counts as live.
        if (dbf_read2(&source_->QsoDbf, n, &mark, 0, 1) == 0 && mark == '*')
            continue;
        // Checked before the doubt question, so the user is not asked about a record that would be
        // skipped anyway.
        if (DuplicateCheck() && target.HasSameQso(source_->Qso))
            continue;
        const int answer = CheckImportRecord(source_->Qso, n);
        if (answer == IDCANCEL) {
            cancelled_ = true;
            return false;
        }
        if (answer == IDNO)
            continue;
        ImportedQso item;
        // The fields travel as text because the source's field widths may differ from the log's.
        // Item numbers run from 1 to 14, the array from 0. Flags is not among the items and is
        // carried separately.
        for (int i = 1; i <= 14; ++i)
            item.Items[std::size_t(i - 1)] = ItemText(source_->Qso, i);
        item.Flags = source_->Qso.Flags;
        FillQso(target.Record(), item);
        if (!Append(target, 0))
            return false;
    }
    return true;
}

// Old data is taken without duplicate check or doubt questions, so the user cannot cancel here and
// false always means a failed append.
bool ImportWindow::ImportOldData(QsoImportTarget& target)
{
    const int last = Spin2->text().toInt();
    for (int n = std::max(1, Spin1->text().toInt()); n <= last; ++n) {
        if (DbsDbrRead(&dbs_, n) != 0)
            break;
        ShowProgress(n);
        if (dbs_.Deleted)
            continue;
        // The log's version is passed, not one from the source, so that the record is built for
        // the table it goes into.
        FillQso(target.Record(), OldDataRecord(dbs_, log_.QsoDbf.Version));
        if (!Append(target, 0))
            return false;
    }
    CloseSource();
    return true;
}

// Reads CSV or TXT line by line. An unopened file returns true with imported_ still false, so the
// user is told that there was nothing to import.
bool ImportWindow::ImportTextFile(QsoImportTarget& target, bool csv, const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    const int h = T_Open(file.constData());
    if (h < 2)
        return true;
    std::vector<char> buf(1025);
    bool numberColumn = false, first = true, ok = true;
    for (int line = 1; T_GetDbs(buf.data(), int(buf.size()), h) == 0; ++line) {
        ShowProgress(line);
        const std::string_view text(buf.data());
        ImportedQso item;
        if (csv) {
            // Decided once from the first line and then applied to all lines, the first included.
            if (first)
                numberColumn = CsvHasNumberColumn(text);
            first = false;
            item = CsvRecord(SplitCsvLine(text), numberColumn);
        } else {
            // TXT is judged on the raw line before it is split. An accepted line can still raise a
            // second question as a record in CheckImportRecord; both kinds count towards the same
            // five.
            if (TxtLineDoubtful(text) && !warningsOff_ && warnings_ < 5) {
                const int answer = AskDoubtful(QStringLiteral("%1行目").arg(line), true);
                if (answer == IDCANCEL) {
                    cancelled_ = true;
                    ok = false;
                    break;
                }
                if (answer == IDNO)
                    continue;
            }
            item = TxtRecord(text);
        }
        // r is the target's own record, the one Append writes, so the duplicate and doubt checks
        // see the values after FillQso and not the raw text.
        QsoRecord& r = target.Record();
        FillQso(r, item);
        if (csv && DuplicateCheck() && target.HasCsvDuplicate(r))
            continue;
        const int answer = CheckImportRecord(r, line);
        if (answer == IDCANCEL) {
            cancelled_ = true;
            ok = false;
            break;
        }
        if (answer == IDNO)
            continue;
        // Text imports pass on the number parsed from the line, while the QDB and old data imports
        // pass 0.
        if (!Append(target, item.Number)) {
            ok = false;
            // The loop is left by break, not return, so that T_Close below is reached on every way
            // out.
            break;
        }
    }
    T_Close(h);
    return ok;
}

bool ImportWindow::ImportMasterText(MasterImportTarget& target, const QString& path)
{
    const QByteArray file = QFile::encodeName(path);
    const int h = T_Open(file.constData());
    if (h < 2)
        return true;
    // isChecked() keeps its value while the dialog is disabled, so unlike DateChk's enabled state
    // it can be read during the run.
    const bool over = OverChk->isChecked();
    std::vector<char> buf(89);
    bool ok = true;
    for (int line = 1; T_GetDbs(buf.data(), int(buf.size()), h) == 0; ++line) {
        ShowProgress(line);
        const std::string text(cp932::trimRight(buf.data()));
        const MasterLine m = ParseMasterLine(text);
        // Asked for each invalid line: these answers are not counted in warnings_, and
        // warningsOff_ does not silence them.
        if (!m.Valid) {
            // Yes writes the line as it is, No skips it, Cancel leaves the master as it was.
            const int answer =
                hhMessageBox(kDoubtful, fromCp932(text), MB_YESNOCANCEL | MB_ICONWARNING | MB_DEFBUTTON2);
            if (answer == IDCANCEL) {
                cancelled_ = true;
                ok = false;
                break;
            }
            if (answer != IDYES)
                continue;
        }
        // HasCode is skipped for lines marked AlwaysAdd and for overwriting runs, so there a code
        // repeated in the file is written each time.
        if (!m.AlwaysAdd && !over && target.HasCode(m.Code))
            continue;
        std::string error;
        if (!target.Write(m.Record, &error)) {
            failure_ = fromCp932(error);
            ok = false;
            break;
        }
        imported_ = true;
    }
    T_Close(h);
    return ok;
}

// Shows the record the QDB import will start from and asks for consent. With newOnly it searches
// for the first record newer than the log's last one; otherwise it takes the number in Spin1.
// False when no QDB source is open, no start is found or the user declines.
bool ImportWindow::ConfirmStartRecord(bool newOnly)
{
    if (!sourceOpen_)
        return false;
    int start = Spin1->text().toInt();
    bool found = true;
    const int count = source_->RecordCount();
    if (newOnly) {
        auto last = std::make_unique<QsoRecord>();
        // An empty or unreadable log gives an empty key, which sorts before all others; every
        // readable source record then counts as newer and the start becomes 1.
        const std::string logKey =
            log_.RecordCount() > 0 && ZVK_readv(&log_, log_.RecordCount(), last.get()) == 0 ? NewerKey(*last) : "";
        // Two-digit years above 51 are 19yy: never newer than a log of this century.
        const auto century = [](const std::string& key) { return (key.compare(0, 2, "51") > 0 ? "19" : "20") + key; };
        // Keys are compared as text, so the century has to come first: "99" would sort after "24",
        // but "1999" sorts before "2024". A year of 51 becomes 2051, 52 becomes 1952.
        const std::string logFull = logKey.empty() ? std::string() : century(logKey);
        int n = count;
        auto q = std::make_unique<QsoRecord>();
        // Walks back from the end and stops at the first record that is not newer, so it relies on
        // the source being in time order. With 500 records of which 481 to 500 are newer, n stops
        // at 480 and start is 481. If even the last is not newer, start is 501, past count, and
        // nothing is found.
        while (n >= 1 && ZVK_readv(source_.get(), n, q.get()) == 0 && century(NewerKey(*q)) > logFull)
            --n;
        start = n + 1;
        found = start <= count;
    } else if (start < 1 || ZVK_read(source_.get(), start, 3) != 0) {
        found = false;
    }
    if (!found) {
        hhMessageBox(QStringLiteral("結合すべき新しい交信はありません！"), product(), MB_ICONWARNING);
        return false;
    }
    // The search read into its own buffer, so the start record must be loaded into source_->Qso
    // before it is shown.
    ZVK_read(source_.get(), start, 3);
    const QsoRecord& r = source_->Qso;
    const QString sp = QStringLiteral("　");
    // Date and Time are cut at 8 and 6 characters because a full field may have no terminating
    // zero.
    const QString text = QStringLiteral("No%1").arg(start) + sp + fromCp932(std::string(cp932::trimRight(r.Call))) +
        sp + fromCp932(std::string(r.Date, strnlen(r.Date, 8))) + sp +
        fromCp932(std::string(r.Time, strnlen(r.Time, 6))) + sp + fromCp932(std::string(cp932::trimRight(r.Freq()))) +
        sp + fromCp932(std::string(cp932::trimRight(r.Mode()))) + QStringLiteral("\r・・・から結合します。");
    if (hhMessageBox(text, product(), MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
        return false;
    // ImportQdbFile takes its first record from Spin1, so a start found by the search reaches the
    // run this way. A refusal leaves the field as it was.
    Spin1->setText(QString::number(start));
    return true;
}

} // namespace nubrix
