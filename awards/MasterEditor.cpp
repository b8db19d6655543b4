// The master data editor dialog and the work done when it closes.
#include "awards/MasterEditor.h"
#include "awards/MasterEditRules.h"
#include "awards/MasterViewer.h"
#include "core/AboutBox.h"
#include "core/EnvSettings.h"
#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "core/LineInputDialog.h"
#include "core/MainWindow.h"
#include "core/TextHelpers.h"
#include "engine/Nubrix50.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <cstring>
#include <memory>
#include <vector>

namespace nubrix {

namespace {

// Reads a fixed-width field that need not be terminated: strnlen stops at a NUL or after n bytes,
// then trailing blanks are cut, so "AB   " gives "AB".
std::string trimmed(const char* p, std::size_t n)
{
    std::string s(p, strnlen(p, n));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Gives ChosonCheck a terminated string, which the six raw bytes of a record's code are not.
// Trailing blanks stay; a NUL inside the field ends the code there.
std::string codeOf(const char* p)
{
    std::string c(p, 6);
    c.resize(strnlen(c.c_str(), 6));
    return c;
}

// The text fields are blank-padded, so the record starts as blanks; the binary fields are then
// zeroed, or their blanks would read as data. 0xFF in Position[0] means no position.
void blankMaster(MasterRecord& m)
{
    std::memset(&m, ' ', sizeof m);
    std::memset(m.WkdCfm, 0, sizeof m.WkdCfm);
    std::memset(m.Position, 0, sizeof m.Position);
    m.Position[0] = 0xFF;
    m.Unused = 0;
}

// LogBusy back to what it was on every way out.
struct BusyScope {
    // Initialised before the constructor body runs, so it holds the old value and not the 1 set
    // there. Nested scopes therefore restore correctly.
    unsigned char before = LogBusy;
    BusyScope() { LogBusy = 1; }
    ~BusyScope() { LogBusy = before; }
};

// Qt stacks override cursors, so each set needs one restore; the destructor supplies it however
// the block is left.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

void splash(bool on)
{
    if (!TheAboutBox)
        return;
    if (on)
        TheAboutBox->ShowSplashMessage(QStringLiteral("処理中..."));
    else
        TheAboutBox->close();
}

// Reopens the log closed with closeMode after the index files were removed;
// the grids and the viewer follow only a good reopen.
bool reopenWithout(LogBlock& log, int closeMode, const std::vector<int>& indexSlots)
{
    // The paths are copied out before the close, so removing the files does not depend on what the
    // slots hold afterwards. A path may fill its 260 bytes, hence strnlen.
    std::vector<QString> files;
    for (int s : indexSlots)
        files.push_back(QFile::decodeName(QByteArray(log.Slot(s).Path, int(strnlen(log.Slot(s).Path, 260)))));
    // The viewer and the grids are stopped before the close, so neither reads from a log that is
    // shut.
    if (TheMasterViewer)
        TheMasterViewer->FormDestroy();
    if (TheMainWindow)
        TheMainWindow->EnableGridDrawing(false);
    NubrixClose(&log, closeMode);
    // An unused slot gives an empty name and is skipped. The result of the removal is ignored, so
    // an index file that does not exist is no error.
    for (const QString& f : files)
        if (!f.isEmpty())
            QFile::remove(f);
    const bool ok = NubrixOpen(&ShowSplashNote, &log, nullptr, 0) == 0;
    // After a failed open the grids stay disabled and the viewer stays down; both callers then go
    // to closeProgram().
    if (ok) {
        if (TheMainWindow)
            TheMainWindow->EnableGridDrawing(true);
        if (TheMasterViewer)
            TheMasterViewer->FormCreate(false);
    }
    return ok;
}

// A log that did not open again ends the program as the main window's own
// reopen does.
void closeProgram()
{
    hhMessageBox(QStringLiteral("データを開き直せませんでした。"), QString(), MB_ICONERROR);
    if (TheMainWindow) {
        TheMainWindow->ExitRequested = 1;
        TheMainWindow->close();
    }
}

} // namespace

// Builds the controls and the menu, then restores the window position. No record is loaded here:
// LoadDisplay() or PrepareFor() must run before exec().
MasterEditor::MasterEditor(LogBlock& log, IniAccess& mainIni, QWidget* parent)
    : QDialog(parent), log_(log), ini_(mainIni)
{
    setObjectName(QStringLiteral("MasForm"));
    setWindowTitle(QStringLiteral("マスターデータの追加訂正削除"));
    auto* grid = new QGridLayout(this);
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        // The shared filter gives Esc, Enter and the mark keys their meaning in these fields; see
        // eventFilter().
        e->installEventFilter(this);
        return e;
    };
    Edit1 = edit("Edit1");
    // The limits of 6, 4 and 1 characters follow the record's code, flag and marks; the 20 of
    // Edit4 is the length ParseMasterPosition reads.
    Edit1->setMaxLength(6);
    Edit2 = edit("Edit2");
    Edit3 = edit("Edit3");
    Edit3->setMaxLength(4);
    Edit4 = edit("Edit4");
    Edit4->setMaxLength(20);
    Label5 = new QLabel(QStringLiteral("3=DX,4=市,5=郡,6=区,7=町,8=村\r頭文字／エリア"), this);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label7 = new QLabel(this);
    Label7->setObjectName(QStringLiteral("Label7"));
    grid->addWidget(Label7, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(Edit2, 0, 2, 1, 8);
    grid->addWidget(Edit3, 0, 10, 1, 2);
    grid->addWidget(Label5, 0, 12, 1, 4);
    for (int i = 0; i < 16; ++i) {
        wEd[std::size_t(i)] = edit(qPrintable(QStringLiteral("wEd%1").arg(i)));
        wEd[std::size_t(i)]->setMaxLength(1);
        grid->addWidget(wEd[std::size_t(i)], 1, i);
    }
    grid->addWidget(Edit4, 2, 0, 1, 6);
    ScrBar1 = new QScrollBar(Qt::Vertical, this);
    ScrBar1->setObjectName(QStringLiteral("ScrBar1"));
    // The bar only reports steps; its thumb stays in the middle.
    ScrBar1->setRange(0, 2);
    ScrBar1->setValue(1);
    ScrBar1->installEventFilter(this);
    connect(ScrBar1, &QScrollBar::actionTriggered, this, [this](int action) { scrollAction(action); });
    grid->addWidget(ScrBar1, 0, 16, 3, 1);
    Button1 = new QPushButton(QStringLiteral("保存(&S)"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // Without this a QPushButton in a dialog becomes an auto-default button, and Enter could press
    // it.
    Button1->setAutoDefault(false);
    Button1->installEventFilter(this);
    connect(Button1, &QPushButton::clicked, this, [this] { Save(); });
    Button2 = new QPushButton(QStringLiteral("その他"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setAutoDefault(false);
    Button2->installEventFilter(this);
    grid->addWidget(Button1, 2, 8, 1, 3);
    grid->addWidget(Button2, 2, 11, 1, 3);
    Panel1 = new QLabel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Sunken);
    grid->addWidget(Panel1, 3, 0, 1, 17);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    static const char* const classItems[5] = {"\"市\"マスター削除", "\"郡\"マスター削除", "\"区\"マスター削除",
                                              "町村マスター削除", "DXマスター削除"};
    for (int tag = 0; tag < 5; ++tag) {
        QAction* a = PopupMenu1->addAction(QString::fromUtf8(classItems[tag]));
        // DeleteClass() finds the item again by this name, Del0 to Del4, to put its text in the
        // question.
        a->setObjectName(QStringLiteral("Del%1").arg(tag));
        a->setData(tag);
        connect(a, &QAction::triggered, this, [this, tag] { DeleteClass(tag); });
    }
    PopupMenu1->addSeparator();
    auto item = [this](const char* name, const QString& text, auto fn) {
        QAction* a = PopupMenu1->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    item("DelOne", QStringLiteral("１レコード削除"), [this] { DeleteOne(); });
    // Kept in a member because LoadNew() disables it and LoadDisplay() enables it again.
    addItem_ = item("AddNew", QStringLiteral("このデータを追加"), [this] { AddAsNew(); });
    item("Merge", QStringLiteral("町村フラグを合併"), [this] { MergeVillages(); });
    PopupMenu1->addSeparator();
    item("Quit", QStringLiteral("終了(&Q)"), [this] { reject(); });
    connect(Button2, &QPushButton::clicked, this,
            [this] { PopupMenu1->popup(QPoint(geometry().left() + 160, geometry().top() + 50)); });

    // FormCreate: the last position.
    const std::string xy = ini_.ReadString("Config", "MasXY", "");
    // An empty or blank entry leaves the placement to Qt. A stored "120,80" moves the dialog to x
    // 120, y 80; done() writes that form.
    if (!xy.empty() && static_cast<unsigned char>(xy[0]) > ' ') {
        const char* c = xy.c_str();
        const int left = int(TextToInt(c));
        const int top = int(NextListInt(c));
        move(left, top);
    }
}

// Puts a record into log_.Master and the fields; false means there is nothing to edit, and
// RunMasterEditor() asks for another code. Blank text takes the first record of order 34, and only
// if that fails goes on to the search.
bool MasterEditor::PrepareFor(const std::string& text)
{
    NewRecord = false;
    if (IsBlank(text) && ZVK_top(&log_, 34) == 0) {
        LoadDisplay();
        return true;
    }
    std::string key = PadCopy(text, 6);
    if (ZVK_seek(&log_, key.data(), 34) == 0) {
        LoadDisplay();
        return true;
    }
    if (hhMessageBox(QStringLiteral("該当データがありません。追加しますか？"), fromCp932(key),
                     MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    // Clears what the last read left in the buffer, so that no old name, mark or position gets
    // into the new record. NewRecord then makes Save() append.
    blankMaster(log_.Master);
    std::memcpy(log_.Master.Code, key.data(), 6);
    NewRecord = true;
    LoadNew();
    return true;
}

// Shows log_.Master, so the caller must have read the record and left CurRecNo on it. RecNo is
// taken from there and is what Save(), Scroll() and DeleteOne() work on later.
void MasterEditor::LoadDisplay()
{
    const MasterRecord& m = log_.Master;
    RecNo = log_.MasterDbf.CurRecNo;
    Edit3->setText(fromCp932(std::string_view(m.Flag, 4)));
    Edit2->setText(fromCp932(trimmed(m.QTH, 34)));
    Edit1->setText(fromCp932(trimmed(m.Code, 6)));
    Edit4->setText(fromCp932(FormatLatLon(m.Position)));
    char marks[17] = {};
    Wget_bit(marks, &log_);
    // A blank mark is shown as an empty field; MasterMarkOfText turns it back into a blank when
    // saving.
    for (int i = 0; i < 16; ++i)
        wEd[std::size_t(i)]->setText(marks[i] == ' ' ? QString() : QString(QChar(marks[i])));
    Label7->setText(QStringLiteral("No%1").arg(RecNo));
    Button2->show();
    addItem_->setEnabled(true);
}

void MasterEditor::LoadNew()
{
    Edit1->setText(fromCp932(std::string_view(log_.Master.Code, 6)));
    // The menu's delete and add items act on a stored record, and there is none yet.
    Button2->hide();
    addItem_->setEnabled(false);
    for (QLineEdit* e : {Edit2, Edit3, Edit4})
        e->clear();
    for (QLineEdit* e : wEd)
        e->clear();
    Label7->clear();
    Edit2->setFocus();
}

// Moves the fields into log_.Master, then appends (new record or asNew) or updates record RecNo.
// True only when the record was written; the reason for a later sort or reopen is collected in
// Changes.
bool MasterEditor::Save(bool asNew)
{
    const bool fresh = NewRecord || asNew;
    auto before = std::make_unique<LogBlock>();
    MasterRecord old{};
    // The stored record is read again so that bytes without a field keep their value, also when it
    // serves as the model for asNew. The copy in before goes to ZVK_update, and old serves for
    // restoring and comparing.
    if (!NewRecord) {
        if (dbf_read(&log_.MasterDbf, RecNo, &log_.Master) != 0)
            return false;
        CopyLogContext(log_, *before);
        old = log_.Master;
    }
    MasterRecord& m = log_.Master;
    std::memcpy(m.Code, PadCopy(toCp932(Edit1->text()), 6).data(), 6);
    std::memcpy(m.QTH, PadCopy(toCp932(Edit2->text()), 34).data(), 34);
    std::memcpy(m.Flag, PadCopy(toCp932(Edit3->text()), 4).data(), 4);
    const MasterPosition pos = ParseMasterPosition(toCp932(Edit4->text()));
    // Code, name and flag are already in the buffer at this point, so a refused position must put
    // the old record back. The dialog stays open with the typed text for correction.
    if (!pos.Ok) {
        if (!NewRecord)
            m = old;
        Edit4->setFocus();
        return false;
    }
    std::memcpy(m.Position, pos.Bytes.data(), 6);
    char marks[17] = {};
    // A "c" is saved as 'C' and an "x" as a blank. A '-' loaded from the record survives the save,
    // though eventFilter() does not let one be typed.
    for (int i = 0; i < 16; ++i)
        marks[i] = MasterMarkOfText(toCp932(wEd[std::size_t(i)]->text().toUpper()));
    Wput_bit(&log_, marks);
    int answer = 1;
    if (fresh) {
        ZVK_append(&log_, 34, &answer);
        if (answer == kAnswerWritten) {
            // An appended record makes FinishMasterEdit() sort the file after the dialog closes.
            Changes |= kMasterSortNeeded;
            accept();
            return true;
        }
        // A "no" gives up the addition and closes the dialog; other answers keep it open with the
        // cursor in the name.
        if (answer == kAnswerNo) {
            accept();
            return false;
        }
        Edit2->setFocus();
        return false;
    }
    ZVK_update(&log_, before.get(), RecNo, 34, &answer);
    if (answer == kAnswerWritten) {
        // Only a changed code calls for a sort. A changed flag still needs the reopen, which
        // builds on fresh indexes; a change of name or marks alone sets no bit.
        if (std::memcmp(old.Code, m.Code, 6) != 0)
            Changes |= kMasterSortNeeded;
        if (std::memcmp(old.Flag, m.Flag, 4) != 0)
            Changes |= kMasterFlagChanged;
    } else if (answer == kAnswerNo) {
        // The buffer holds the refused edits, so the old record is restored. CurRecNo must be set
        // before LoadDisplay(), which takes RecNo from it.
        m = old;
        log_.MasterDbf.CurRecNo = RecNo;
        LoadDisplay();
    }
    ScrBar1->setFocus();
    return answer == kAnswerWritten;
}

// Moves by steps in order 41 and wraps round: when the skip fails, a backward move goes to the
// last record and a forward one to the first. A failing Scroll(-10) thus lands on the last record,
// not the first.
void MasterEditor::Scroll(int steps)
{
    // From the record shown, wherever the browsing order was left.
    if (RecNo > 0)
        ZVK_idxrmv(&log_, RecNo, 41, nullptr);
    if (ZVK_skip(&log_, steps, 41) != 0) {
        if (steps < 0)
            ZVK_btm(&log_, 41);
        else
            ZVK_top(&log_, 41);
    }
    // A stored record is shown from here on, so the next Save() must update and not append.
    NewRecord = false;
    LoadDisplay();
}

// An arrow step moves one record, a page step ten; dragging the thumb does nothing.
void MasterEditor::scrollAction(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: Scroll(-1); break;
    case QAbstractSlider::SliderSingleStepAdd: Scroll(1); break;
    case QAbstractSlider::SliderPageStepSub: Scroll(-10); break;
    case QAbstractSlider::SliderPageStepAdd: Scroll(10); break;
    default: break;
    }
    // Qt has moved the slider position but not yet the value when this signal arrives, so
    // resetting it here keeps the thumb in the middle and leaves room for the next step either
    // way.
    ScrBar1->setSliderPosition(1);
}

// Deletes the records of one class after a question; tag 0 stands for class 4 and tag 4 for class
// 3. A tag outside 0 to 4 gives class 0 and nothing happens.
void MasterEditor::DeleteClass(int tag)
{
    const int cls = MasterDeletionClass(tag);
    QAction* a = PopupMenu1->findChild<QAction*>(QStringLiteral("Del%1").arg(tag));
    if (!cls || !a)
        return;
    if (hhMessageBox(a->text() + QStringLiteral("。よろしいですか？"), QStringLiteral("削除するぞ"),
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    dbf_write_batch_begin(&log_.MasterDbf);
    // Reading into a local record leaves log_.Master, and with it the record on display,
    // untouched. The loop goes by record number from 1 until a read fails.
    MasterRecord r{};
    for (int n = 1; dbf_read(&log_.MasterDbf, n, &r) == 0; ++n)
        if (ChosonCheck(codeOf(r.Code).c_str()) == cls)
            dbf_delete(&log_.MasterDbf, n);
    dbf_write_batch_end(&log_.MasterDbf);
    // Returns from the loop's position to the record on display.
    log_.MasterDbf.CurRecNo = RecNo;
    Changes |= kMasterPackNeeded;
}

// The caption comes from log_.Master, not from the fields, so the question names the stored record
// even when the fields have been edited. The pack itself waits for FinishMasterEdit().
void MasterEditor::DeleteOne()
{
    const QString caption = fromCp932(std::string_view(log_.Master.Code, 6)) + QStringLiteral(" ") +
        fromCp932(trimmed(log_.Master.QTH, 34)) + QStringLiteral(" ") +
        fromCp932(std::string_view(log_.Master.Flag, 4));
    // "No" is the default button, so a stray Enter deletes nothing.
    if (hhMessageBox(QStringLiteral("削除してよろしいですか？"), caption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) !=
        IDYES)
        return;
    dbf_delete(&log_.MasterDbf, RecNo);
    Changes |= kMasterPackNeeded;
}

// The caption shows the fields as typed, since those are what gets added. Padding the
// six-character code to 7 leaves a blank before the name.
void MasterEditor::AddAsNew()
{
    const QString caption =
        fromCp932(PadCopy(toCp932(Edit1->text()), 7)) + Edit2->text() + QStringLiteral(" ") + Edit3->text();
    if (hhMessageBox(QStringLiteral("データが重複する可能性がありますが、\r\rこのデータを追加してよろしいですか？"),
                     caption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    Save(true);
}

// Rewrites one character in each class 7 record, then reopens the log without the class index and
// the RebuildIdx file so that they do not keep the old flags.
void MasterEditor::MergeVillages()
{
    if (hhMessageBox(QStringLiteral("マスターデータ中の<村>フラグを<町>に変換しますか？"), QString(),
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    bool ok = true;
    {
        // The block ends the wait cursor and the busy state before an error box or the redisplay
        // below.
        WaitCursor wait;
        BusyScope busy;
        splash(true);
        dbf_write_batch_begin(&log_.MasterDbf);
        MasterRecord r{};
        for (int n = 1; dbf_read(&log_.MasterDbf, n, &r) == 0; ++n)
            if (ChosonCheck(codeOf(r.Code).c_str()) == 7)
                dbf_write2(&log_.MasterDbf, n, "7", 41, 1);
        dbf_write_batch_end(&log_.MasterDbf);
        // The index by code stays: no code changed.
        ok = reopenWithout(log_, 1, {MasterClassIdx, RebuildIdx});
        splash(false);
    }
    if (!ok) {
        // Leaves before the read below, which needs an open log.
        reject();
        closeProgram();
        return;
    }
    // The record on display may be one of those changed, so it is read again after the reopen.
    if (RecNo > 0 && dbf_read(&log_.MasterDbf, RecNo, &log_.Master) == 0)
        LoadDisplay();
    Beep();
}

// Widths are counted in "X" of the current font plus 8 pixels for the frame. The record count is
// read here too, so it is renewed each time the dialog is shown.
void MasterEditor::sizeEdits()
{
    const QFontMetrics fm(font());
    auto wide = [&](QLineEdit* e, int chars) {
        e->setFixedWidth(fm.horizontalAdvance(QString(chars, QLatin1Char('X'))) + 8);
    };
    wide(Edit2, 40);
    wide(Edit4, 34);
    wide(Edit1, 20);
    wide(Edit3, 6);
    for (QLineEdit* e : wEd)
        wide(e, 1);
    Panel1->setFixedHeight(fm.height() + 6);
    Panel1->setText(QStringLiteral("ﾚｺｰﾄﾞ件数:%1件   最終更新:%2")
                        .arg(log_.MasterDbf.RecordCount)
                        .arg(QString::fromLatin1(Get_lupdate(&log_.MasterDbf))));
}

void MasterEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    sizeEdits();
    // A new record starts at the name, as its code is already given; otherwise the scroll bar has
    // the focus, so the arrow keys browse at once.
    if (NewRecord)
        Edit2->setFocus();
    else
        ScrBar1->setFocus();
}

// Both accept() and reject() end here, so one place covers saving, Esc and the menu's quit item.
void MasterEditor::done(int result)
{
    // FormCloseQuery: the position always.
    ini_.WriteString("Config", "MasXY", std::to_string(x()) + "," + std::to_string(y()));
    QDialog::done(result);
}

// Returning true swallows the key. Esc closes the dialog from the bar or a button, but from a
// field it only goes back to the bar, so leaving a field takes two presses.
bool MasterEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* k = static_cast<QKeyEvent*>(event);
    const bool esc = k->key() == Qt::Key_Escape;
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    if (watched == ScrBar1 || watched == Button1 || watched == Button2) {
        if (esc) {
            reject();
            return true;
        }
        return QDialog::eventFilter(watched, event);
    }
    if (esc) {
        ScrBar1->setFocus();
        return true;
    }
    // Swallowed so that Enter in a field cannot reach QDialog and press a button.
    if (enter)
        return true;
    for (QLineEdit* e : wEd) {
        if (watched != e)
            continue;
        const QString t = k->text();
        // Backspace, Tab and Ctrl combinations are not printable input and go on to the field's
        // normal handling.
        if (!t.isEmpty() && t[0].isPrint() && !(k->modifiers() & Qt::ControlModifier)) {
            const char c = t[0].toLatin1();
            // A refused key is swallowed without a change. A character outside Latin-1 becomes 0
            // in toLatin1() and is refused too.
            if (t.size() != 1 || !MasterMarkKeyAllowed(c))
                return true;
            // The marks are capitals.
            e->setText(QString(QChar(c).toUpper()));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Does the work the change bits ask for: pack, then sort the packed file, then reopen. Any bit
// leads to the reopen, a changed flag to that alone. False means the log is not open and the
// program is closing.
bool FinishMasterEdit(LogBlock& log, int changes)
{
    if (!changes)
        return true;
    bool ok = true;
    {
        WaitCursor wait;
        BusyScope busy;
        splash(true);
        if (changes & kMasterPackNeeded) {
            std::vector<char> work(10244);
            // A failed pack or sort is reported, but the reopen still follows, so the log does not
            // stay without its indexes in step with the file.
            if (const int rc = dbf_packwk(&log.MasterDbf, work.data(), 10240))
                hhMessageBox(QStringLiteral("マスターデータのパックに失敗しました。(%1)").arg(rc), QString(),
                             MB_ICONERROR);
        }
        if (changes & kMasterSortNeeded) {
            if (const int rc = MasterSort(&log))
                hhMessageBox(QStringLiteral("マスターデータの並べ替えに失敗しました。(%1)").arg(rc), QString(),
                             MB_ICONERROR);
        }
        // Unlike in MergeVillages(), the code index goes too, since packing and sorting move
        // records and codes may have changed.
        ok = reopenWithout(log, 0, {MasterCodeIdx, MasterClassIdx, RebuildIdx});
        splash(false);
    }
    if (!ok)
        closeProgram();
    return ok;
}

// From the viewer, edits the current master record once; otherwise asks for codes until the input
// is cancelled. One dialog serves the whole loop, so Changes adds up and the pack, sort and reopen
// run once at the end.
void RunMasterEditor(LogBlock& log, IniAccess& mainIni, bool fromViewer)
{
    MasterEditor dlg(log, mainIni, QApplication::activeWindow());
    if (fromViewer) {
        dlg.LoadDisplay();
        dlg.exec();
    } else if (TheLineInputDialog) {
        for (;;) {
            std::string text;
            if (TheLineInputDialog->AskLineInput(QStringLiteral("マスターデータの編集"),
                                                 QStringLiteral("コードを入力して下さい"), 0, text) <= 0)
                break;
            if (dlg.PrepareFor(text))
                dlg.exec();
        }
    }
    FinishMasterEdit(log, dlg.Changes);
}

// Does nothing without a main window and its settings access, which the dialog needs for its
// position.
void EditMasterData(bool fromViewer)
{
    if (TheMainWindow && TheMainWindow->MainAccess)
        RunMasterEditor(LOG, *TheMainWindow->MainAccess, fromViewer);
}

} // namespace nubrix
