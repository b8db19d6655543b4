/*
 * Builds a QSO entry window with fourteen line edits, buttons, check boxes, hidden lists and
 * panels, and limits text by its length in CP932 bytes rather than characters. TItemEdit applies
 * that limit to typed keys, the paste shortcut and input-method commits, mostly through
 * InsertLimited. TForm_A creates the controls first, then the menus, then calls FormCreate. Qt's
 * show, move and close events are passed on to form handlers, several of which have empty bodies
 * here. Windows are looked up through the shared InputWindows array, whose entries are cleared
 * when a window is destroyed.
 */
#include "core/Nubrix_A.h"

#include "core/Loging.h"
#include "core/Zv_dll.h"
#include "engine/Nubrix50.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QFrame>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <chrono>

namespace nubrix {

// Entries can be null and must be tested before use; the destructor of TForm_A sets its own entry
// back to null.
std::array<TForm_A*, kInputWindowCount> InputWindows{};
unsigned char EditWindowActive = 0;

namespace {

// Indexed by item number from 1 to 14. Slot 0 is blank because item 0 means no item. The order
// must agree with the assignments to CallsEd through Rmk2Ed in buildControls.
const char* const kEditNames[15] = {"",       "CallsEd", "DateEd", "TimeEd", "HisEd",  "MyEd",   "FreqEd", "ModeEd",
                                    "CodeEd", "GlEd",    "QslEd",  "NameEd", "QthEd",  "Rmk1Ed", "Rmk2Ed"};
// Captions 1 to 14 follow the item numbers; 15 is the clear button and 16 has no item either. An
// ampersand marks the letter that works as the Alt shortcut.
const char* const kButtonCaptions[17] = {"",     "&Call", "&Date", "&Time", "&His",      "M&y",       "&Freq",
                                         "&Mode", "Cod&e", "&G･L",  "QS&L",  "His &Name", "&QTH",      "&Remarks1",
                                         "Remar&ks2", "Cle&ar", "NextL&OG"};

std::int64_t systemNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The unit of the field limits: "JA1" counts 3, but the two characters of "東京" count 4.
int byteLength(const QString& s) { return static_cast<int>(toCp932(s).size()); }

} // namespace

// A replaceable pointer shared by all windows, so another clock can be put in place of the system
// one. It returns whole seconds since the epoch.
std::int64_t (*TForm_A::Now)() = &systemNow;

// ---------------------------------------------------------------- TItemEdit

TItemEdit::TItemEdit(int item, QWidget* parent) : QLineEdit(parent), Item(item)
{
    setObjectName(QString::fromLatin1(kEditNames[item]));
}

// Zero or less means no limit. Text already in the field is shortened at once if it exceeds the
// new limit.
void TItemEdit::SetByteLimit(int bytes)
{
    byteLimit_ = bytes;
    if (bytes > 0 && byteLength(text()) > bytes)
        SetTextLimited(text());
}

// Puts piece at the cursor or in place of the selection, shortened to what still fits. Returns the
// number of characters inserted, not bytes; 0 means nothing fitted, though a selection has been
// removed even then.
int TItemEdit::InsertLimited(const QString& piece)
{
    QString rest = text();
    int at = cursorPosition();
    if (hasSelectedText()) {
        // The cursor may stand at either end of a selection, so the insertion point is taken from
        // the selection's start.
        at = selectionStart();
        rest.remove(at, selectedText().size());
    }
    QString take = piece;
    if (byteLimit_ > 0) {
        // Selected text does not count, as it is about to go. With a limit of 10 and 8 bytes in
        // the field, 3 of them selected, 5 remain and 5 more fit. A negative room, from text
        // already too long, is treated as 0.
        const int room = byteLimit_ - byteLength(rest);
        const std::string bytes = toCp932(piece);
        take = fromCp932(cp932::cut(bytes, room > 0 ? static_cast<std::size_t>(room) : 0));
    }
    rest.insert(at, take);
    setText(rest);
    // setText leaves the cursor at the end, so it is moved back to just behind the inserted piece.
    setCursorPosition(at + static_cast<int>(take.size()));
    return static_cast<int>(take.size());
}

void TItemEdit::SetTextLimited(const QString& s)
{
    if (byteLimit_ <= 0) {
        setText(s);
        return;
    }
    setText(fromCp932(cp932::cut(toCp932(s), static_cast<std::size_t>(byteLimit_))));
}

void TItemEdit::PasteLimited()
{
    // setText works on read-only fields too, so a paste has to be refused here.
    if (isReadOnly())
        return;
    QString t = QApplication::clipboard()->text();
    // The fields hold one line: "ABC\r\nDEF" pastes as "ABC". The carriage return left by such
    // line ends is removed afterwards.
    const int nl = static_cast<int>(t.indexOf(QLatin1Char('\n')));
    if (nl >= 0)
        t.truncate(nl);
    t.remove(QLatin1Char('\r'));
    InsertLimited(t);
}

void TItemEdit::inputMethodEvent(QInputMethodEvent* event)
{
    if (byteLimit_ > 0 && !event->commitString().isEmpty()) {
        // The commit string is limited in a second event that carries over the composition text,
        // its attributes and the replacement range. Composition text is left unlimited, as it does
        // not belong to text() until it is committed.
        QInputMethodEvent cut(event->preeditString(), event->attributes());
        QString rest = text();
        if (hasSelectedText())
            rest.remove(selectionStart(), selectedText().size());
        const int room = byteLimit_ - byteLength(rest);
        cut.setCommitString(fromCp932(cp932::cut(toCp932(event->commitString()), room > 0 ? room : 0)),
                            event->replacementStart(), event->replacementLength());
        QLineEdit::inputMethodEvent(&cut);
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void TItemEdit::keyPressEvent(QKeyEvent* event)
{
    // Tested before anything else, because QLineEdit's own paste knows nothing of the byte limit.
    if (event == QKeySequence::Paste) {
        PasteLimited();
        return;
    }
    // Backspace, arrows and control combinations bring no printable text and go on to QLineEdit,
    // as does ordinary typing when no limit is set.
    if (byteLimit_ > 0 && !event->text().isEmpty() && event->text().at(0).isPrint()) {
        InsertLimited(event->text());
        return;
    }
    QLineEdit::keyPressEvent(event);
}

// ---------------------------------------------------------------- TForm_A

std::string TForm_A::SectionName(int index)
{
    std::string s = "A_NUBRIX";
    s[0] = static_cast<char>('A' + index);
    return s;
}

// Qt::Window makes this a separate top-level window even with a parent, which still deletes it.
// FormCreate comes last so that it finds the controls and menus in place.
TForm_A::TForm_A(int tag, IniAccess& input, IniAccess& main, QWidget* parent)
    : QWidget(parent, Qt::Window), Tag(tag), input_(input), main_(main)
{
    Idle = 1;
    setObjectName(QStringLiteral("Form_A%1").arg(tag));
    buildControls();
    buildMenus();
    FormCreate();
}

// Other code reaches windows through InputWindows, so the entry must not outlive the object.
TForm_A::~TForm_A()
{
    for (auto& w : InputWindows)
        if (w == this)
            w = nullptr;
}

// Gives null when no action of that name exists below this window, so the result needs a test.
QAction* TForm_A::Item(const char* name) const { return findChild<QAction*>(QString::fromLatin1(name)); }

void TForm_A::buildControls()
{
    resize(661, 273);
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::StyledPanel);
    // Slot 0 of Items stays unused, so that the index equals the item number. The filter sends
    // each field's events through eventFilter of the form.
    for (int i = 1; i <= 14; ++i) {
        Items[static_cast<std::size_t>(i)] = new TItemEdit(i, this);
        Items[static_cast<std::size_t>(i)]->installEventFilter(this);
    }
    // Second names for the same objects, not further fields; a change of order here would detach
    // the names from their item numbers.
    CallsEd = Items[1]; DateEd = Items[2]; TimeEd = Items[3]; HisEd = Items[4]; MyEd = Items[5];
    FreqEd = Items[6]; ModeEd = Items[7]; CodeEd = Items[8]; GlEd = Items[9]; QslEd = Items[10];
    NameEd = Items[11]; QthEd = Items[12]; Rmk1Ed = Items[13]; Rmk2Ed = Items[14];
    for (int i = 1; i <= 16; ++i) {
        auto* b = new QPushButton(QString::fromUtf8(kButtonCaptions[i]), this);
        b->setObjectName(QStringLiteral("Qbtn%1").arg(i));
        b->setProperty("Tag", i);
        // Clicking a button leaves the focus in the field being edited. The check boxes below are
        // set up likewise.
        b->setFocusPolicy(Qt::NoFocus);
        Qbtn[static_cast<std::size_t>(i)] = b;
    }
    SaveBtn = new QPushButton(QStringLiteral("&Save"), this);
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    connect(SaveBtn, &QPushButton::clicked, this, [this] { SaveBtnClick(SaveBtn); });
    connect(Qbtn[15], &QPushButton::clicked, this, [this] { ClrBtnClick(Qbtn[15]); });

    auto check = [this](const char* name, const QString& text, const QString& hint) {
        auto* c = new QCheckBox(text, this);
        c->setObjectName(QString::fromLatin1(name));
        c->setToolTip(hint);
        c->setFocusPolicy(Qt::NoFocus);
        return c;
    };
    DxChk = check("DxChk", QStringLiteral("D&X"), QStringLiteral("DX局の場合チェックします"));
    CQchk = check("CQchk", QStringLiteral("CQ"), QStringLiteral("自局のCQ呼出または呼ばれる側だった場合にチェックします"));
    Check1 = check("Check1", QStringLiteral("1"), QStringLiteral("自由項目。チェック状況は保存されます"));
    Check2 = check("Check2", QStringLiteral("2"), QStringLiteral("自由項目。クリアあり"));
    Check3 = check("Check3", QStringLiteral("Portable"), QString());
    Check3->hide();

    // The lists are children of the window and start hidden. Their Tag does not identify them on
    // its own: CallBox and FreqBox both carry 0.
    auto list = [this](const char* name, int tag) {
        auto* l = new QListWidget(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setProperty("Tag", tag);
        l->hide();
        return l;
    };
    CallBox = list("CallBox", 0);
    FreqBox = list("FreqBox", 0);
    ModeBox = list("ModeBox", 1);
    RmksBox = list("RmksBox", 2);

    auto panel = [this](const char* name) {
        auto* p = new QLabel(this);
        p->setObjectName(QString::fromLatin1(name));
        p->setFixedHeight(26);
        p->setAutoFillBackground(true);
        p->hide();
        return p;
    };
    // The panels must exist before the tool buttons and the image label, which are created inside
    // them and therefore hide and show with them.
    Panel0 = panel("Panel0");
    Panel1 = panel("Panel1");
    Panel2 = panel("Panel2");
    Speed1 = new QToolButton(Panel1);
    Speed1->setObjectName(QStringLiteral("Speed1"));
    Speed2 = new QToolButton(Panel2);
    Speed2->setObjectName(QStringLiteral("Speed2"));
    Image1 = new QLabel(Panel0);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->hide();
    Paint1 = new QWidget(this);
    Paint1->setObjectName(QStringLiteral("Paint1"));
    Paint1->setFixedSize(29, 29);
    Paint1->hide();
    FirstLbl = new QLabel(this);
    FirstLbl->setObjectName(QStringLiteral("FirstLbl"));
    IchiLbl = new QLabel(this);
    IchiLbl->setObjectName(QStringLiteral("IchiLbl"));
    Inslbl = new QLabel(QStringLiteral("Ins"), this);
    Inslbl->setObjectName(QStringLiteral("Inslbl"));
    Inslbl->hide();
    ProgBar = new QProgressBar(this);
    ProgBar->setObjectName(QStringLiteral("ProgBar"));
    ProgBar->hide();
    ScrBar1 = new QScrollBar(Qt::Vertical, this);
    ScrBar1->setObjectName(QStringLiteral("ScrBar1"));
    ScrBar1->setEnabled(false);
    ScrBar1->hide();
    // Neither timer is started here. Timer2 also gets no interval, and Qt's default of 0 would
    // fire on each pass of the event loop, so one must be set before starting it.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1500);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    connect(Timer2, &QTimer::timeout, this, &TForm_A::PollRig);
}

void TForm_A::buildMenus()
{
    PopMenu = new QMenu(this);
    PopMenu->setObjectName(QStringLiteral("PopMenu"));
    PopMenu2 = new QMenu(this);
    PopMenu2->setObjectName(QStringLiteral("PopMenu2"));
    Popup2 = new QMenu(this);
    Popup2->setObjectName(QStringLiteral("Popup2"));
}

// Turns a widget into its item number, 1 to 14, or 0 when it is not one of the fields.
int TForm_A::itemOf(QObject* o) const
{
    for (int i = 1; i <= 14; ++i)
        if (Items[static_cast<std::size_t>(i)] == o)
            return i;
    return 0;
}

void TForm_A::FormCreate() {}
// Runs on each show event, so the window shown last is the one WindowNo names.
void TForm_A::FormShow() { WindowNo = Tag; }
void TForm_A::FormActivate(QObject*) {}
void TForm_A::WMNCActivate(bool) {}
void TForm_A::WMMove() {}
bool TForm_A::FormCloseQuery() { return true; }
void TForm_A::TextEnter(int item) { FocusItem = item; }
void TForm_A::TextExit(int) {}
bool TForm_A::LogingKeyDown(int, QKeyEvent*) { return false; }
bool TForm_A::LogingKeyPress(int, QKeyEvent*) { return false; }
bool TForm_A::DateKeyPress(QKeyEvent*) { return false; }
bool TForm_A::TimeKeyPress(QKeyEvent*) { return false; }
void TForm_A::AdvanceField(bool) {}
void TForm_A::FillDateTime(int) {}
void TForm_A::ModeEdChange() {}
void TForm_A::ClrBtnClick(QObject*) {}
void TForm_A::StoreRecordFlags(QsoRecord&) const {}
void TForm_A::LoadFromRecord(const QsoRecord&) {}
bool TForm_A::ReadEditRecord() { return false; }
void TForm_A::FocusItemAt(int, int) {}
// Stores the opposite of its argument: insert true clears the Overwrite entry. item is used as an
// index without a range check.
void TForm_A::SetInsertMode(int item, bool insert) { Overwrite[static_cast<std::size_t>(item)] = !insert; }
std::uint32_t TForm_A::XYFlags() const { return 0; }
bool TForm_A::LookUpCallsign(bool) { return false; }
void TForm_A::UpdateQthHistoryMenu(const std::string&, const std::string&) {}
void TForm_A::AttachClock(bool) {}
void TForm_A::PollRig() {}
// Takes CP932 text, as stored in the records, and obeys the field's byte limit.
void TForm_A::SetFreqEdText(const std::string& text) { FreqEd->SetTextLimited(fromCp932(text)); }
void TForm_A::SetModeEdText(const std::string& text) { ModeEd->SetTextLimited(fromCp932(text)); }

bool TForm_A::eventFilter(QObject* watched, QEvent* event) { return QWidget::eventFilter(watched, event); }
// The base class handles the event first, then FormShow runs.
void TForm_A::showEvent(QShowEvent* event) { QWidget::showEvent(event); FormShow(); }
void TForm_A::changeEvent(QEvent* event) { QWidget::changeEvent(event); }
void TForm_A::moveEvent(QMoveEvent* event) { QWidget::moveEvent(event); WMMove(); }
void TForm_A::closeEvent(QCloseEvent* event)
{
    // A refusal keeps the window open and Closed is not emitted; listeners hear of a close after
    // it has been accepted.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    emit Closed();
}

} // namespace nubrix
