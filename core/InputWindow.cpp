/*
 * Runs one entry window of fourteen byte-limited fields with a button each, plus check boxes,
 * pull-down lists and menus. The constructor builds the widgets, then the menus, then restores the
 * stored state; byte limits, lists and title wait for the first show. Events of the child widgets
 * pass through eventFilter, which offers a key to InputKeyDown first and to the typing functions
 * after that. Log windows, the edit window and the condition form share the class and branch on
 * Tag. FocusItem (1 to 14), Idle and the Overwrite array are the state that most paths read, and
 * ClrBtnClick brings a window back to idle.
 */
#include "core/InputWindow.h"
#include "platform/FramePlacement.h"
#include "core/WatchDataLink.h"

#include "core/ByteLimitedEdit.h"
#include "core/CachedPaintButtons.h"
#include "core/InputSettingsDialog.h"
#include "core/MainWindow.h"
#include "core/ClockWindow.h"
#include "core/LogGridView.h"
#include "core/InputWindowKeys.h"
#include "core/HelpersUi.h"
#include "platform/FixedFont.h"
#include "platform/Ime.h"
#include "platform/MessageBox.h"
#include "core/Helpers.h"
#include "engine/Nubrix50.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QStringList>
#include <algorithm>
#include <chrono>

namespace nubrix {

// A slot is null until a window is entered and null again once that window is destroyed, so the
// loops over the table test the pointer before using it.
std::array<InputWindow*, kInputWindowCount> InputWindows{};
// Set to 1 when the edit window is activated other than by a list load, and back to 0 when that
// window closes.
unsigned char EditWindowActive = 0;

namespace {

// Slot 0 is blank so that the index is the item number. Entries 1 to 14 belong to the fields and
// serve the jump menu as well; 15 clears and 16 is the extra button. The letter after each
// ampersand is the Alt key that eventFilter acts on.
const char* const kButtonCaptions[17] = {"",      "&Call",     "&Date",     "&Time",  "&His",    "M&y",
                                         "&Freq", "&Mode",     "Cod&e",     "&G･L",   "QS&L",    "His &Name",
                                         "&QTH",  "&Remarks1", "Remar&ks2", "Cle&ar", "NextL&OG"};

// Whole seconds since the epoch of the system clock; the cast drops the fraction.
std::int64_t systemNow()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The desktop's font, marked as set so that the window's font does not pass on to it.
QFont desktopFont()
{
    // Setting each attribute, even to the value it already has, is what marks it as set. A bare
    // copy of the application font would still take on the window's font.
    QFont f = QApplication::font();
    f.setFamily(f.family());
    // A font sized in pixels reports a point size of -1; 9 points stands in for it.
    f.setPointSizeF(f.pointSizeF() > 0 ? f.pointSizeF() : 9.0);
    f.setBold(false);
    return f;
}

} // namespace

// FillDateTime reads the time through this pointer, so another clock can be put in its place
// without touching the window.
std::int64_t (*InputWindow::Now)() = &systemNow;

// ---------------------------------------------------------------- InputWindow

std::string InputWindow::SectionName(int index)
{
    // The index moves the first letter: 0 gives A_NUBRIX, 2 gives C_NUBRIX. There is no range
    // check, so an index above 25 would run past Z.
    std::string s = "A_NUBRIX";
    s[0] = static_cast<char>('A' + index);
    return s;
}

// FormCreate comes last because it connects to the fields, buttons and lists and writes the
// restored state into them; they have to exist by then.
InputWindow::InputWindow(int tag, IniAccess& input, IniAccess& main, QWidget* parent)
    : QWidget(parent, Qt::Window), Tag(tag), input_(input), main_(main)
{
    Idle = 1;
    setObjectName(QStringLiteral("Form_A%1").arg(tag));
    buildControls();
    buildMenus();
    FormCreate();
}

InputWindow::~InputWindow()
{
    // It watches children that outlive this part of the window.
    delete findChild<QObject*>(QStringLiteral("CommandFilter"), Qt::FindDirectChildrenOnly);
    // Emptying the slot keeps the loops over the table from reaching a deleted window.
    for (auto& w : InputWindows)
        if (w == this)
            w = nullptr;
}

// Looks the action up by its object name through all child menus and gives null for an unknown
// name. Callers that use the result unchecked rely on buildMenus having made that name, so
// renaming an item there means changing the callers too.
QAction* InputWindow::Item(const char* name) const { return findChild<QAction*>(QString::fromLatin1(name)); }

// Creates the widgets with the window, or a panel in it, as parent, so Qt deletes them along with
// it. Signals that need the restored state are connected later, in FormCreate.
void InputWindow::buildControls()
{
    resize(661, 273);
    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameShape(QFrame::StyledPanel);
    // Counting starts at 1 so that the item number is the index in Items, Qbtn and Overwrite. That
    // leaves 0 free for itemOf to mean "not a field".
    for (int i = 1; i <= 14; ++i) {
        Items[static_cast<std::size_t>(i)] = new ByteLimitedEdit(i, this);
        Items[static_cast<std::size_t>(i)]->installEventFilter(this);
    }
    // These are second names for the same widgets: a text set through CallsEd is the text of
    // Items[1].
    CallsEd = Items[1];
    DateEd = Items[2];
    TimeEd = Items[3];
    HisEd = Items[4];
    MyEd = Items[5];
    FreqEd = Items[6];
    ModeEd = Items[7];
    CodeEd = Items[8];
    GlEd = Items[9];
    QslEd = Items[10];
    NameEd = Items[11];
    QthEd = Items[12];
    Rmk1Ed = Items[13];
    Rmk2Ed = Items[14];
    for (int i = 1; i <= 16; ++i) {
        auto* b = new CachedPushButton(QString::fromUtf8(kButtonCaptions[i]), this);
        b->setObjectName(QStringLiteral("Qbtn%1").arg(i));
        b->setProperty("Tag", i);
        // A click must not take the focus. The caret and FocusItem stay in the field being typed
        // in, and no TextExit runs because of the click.
        b->setFocusPolicy(Qt::NoFocus);
        Qbtn[static_cast<std::size_t>(i)] = b;
    }
    SaveBtn = new CachedPushButton(QStringLiteral("&Save"), this);
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    connect(SaveBtn, &QPushButton::clicked, this, [this] { SaveBtnClick(SaveBtn); });
    // Button 15 is connected here and 16 in FormCreate, which is why the loop over the field
    // buttons there stops at 14.
    connect(Qbtn[15], &QPushButton::clicked, this, [this] { ClrBtnClick(Qbtn[15]); });

    auto check = [this](const char* name, const QString& text, const QString& hint) {
        auto* c = new CachedCheckBox(text, this);
        c->setObjectName(QString::fromLatin1(name));
        c->setToolTip(hint);
        c->setFocusPolicy(Qt::NoFocus);
        return c;
    };
    DxChk = check("DxChk", QStringLiteral("D&X"), QStringLiteral("DX局の場合チェックします"));
    CQchk =
        check("CQchk", QStringLiteral("CQ"), QStringLiteral("自局のCQ呼出または呼ばれる側だった場合にチェックします"));
    Check1 = check("Check1", QStringLiteral("1"), QStringLiteral("自由項目。チェック状況は保存されます"));
    Check2 = check("Check2", QStringLiteral("2"), QStringLiteral("自由項目。クリアあり"));
    Check3 = check("Check3", QStringLiteral("Portable"), QString());
    Check3->hide();
    // The small controls above the top row keep the desktop's font, so a
    // large entry font never pushes them into the row.
    for (QWidget* w : std::initializer_list<QWidget*>{DxChk, CQchk, Check1, Check2, Check3})
        w->setFont(desktopFont());

    auto list = [this](const char* name, int tag) {
        auto* l = new QListWidget(this);
        l->setObjectName(QString::fromLatin1(name));
        l->setProperty("Tag", tag);
        l->hide();
        return l;
    };
    // CallBox and FreqBox carry the same Tag, 0, so the Tag does not tell them apart. ListBoxPick
    // compares pointers instead.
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
    for (QLabel* l : {FirstLbl, IchiLbl, Inslbl})
        l->setFont(desktopFont());
    ProgBar = new QProgressBar(this);
    ProgBar->setObjectName(QStringLiteral("ProgBar"));
    ProgBar->hide();
    ScrBar1 = new QScrollBar(Qt::Vertical, this);
    ScrBar1->setObjectName(QStringLiteral("ScrBar1"));
    ScrBar1->setEnabled(false);
    ScrBar1->hide();
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1500);
    // No interval is given here; WMNCActivate sets it at each activation and starts the timer.
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    connect(Timer2, &QTimer::timeout, this, &InputWindow::PollRig);
}

// Builds the window menu, the search menu and the edit menu of the fields. Each item gets an
// object name, since Item finds it by that, and many get a Tag number that tells similar items
// apart.
void InputWindow::buildMenus()
{
    PopMenu = new QMenu(this);
    PopMenu->setObjectName(QStringLiteral("PopMenu"));
    PopMenu2 = new QMenu(this);
    PopMenu2->setObjectName(QStringLiteral("PopMenu2"));
    Popup2 = new QMenu(this);
    Popup2->setObjectName(QStringLiteral("Popup2"));

    auto add = [this](QMenu* m, const char* name, const QString& text, bool enabled = false) {
        QAction* a = m->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setEnabled(enabled);
        // Window shortcuts reach the items while any part of the window has the focus.
        a->setShortcutContext(Qt::WindowShortcut);
        // Adding the action to the window as well is what lets its shortcut work while the popup
        // menu is closed.
        addAction(a);
        return a;
    };
    // Items of later pieces stay disabled until those land.
    connect(add(PopMenu, "KB1", QStringLiteral("入力バッファクリア(&B)"), true), &QAction::triggered, this,
            [this] { ClrBtnClick(Qbtn[15]); });
    connect(add(PopMenu, "Sv1", QStringLiteral("データの登録(&S)"), true), &QAction::triggered, this,
            [this] { SaveBtnClick(nullptr); });
    QAction* wc1 = add(PopMenu, "Wc1", QStringLiteral("ワッチデータへの登録(&W)"));
    wc1->setProperty("Tag", 1);
    // WatchMode has to be set before the save starts, so that the save can see it. The next clear
    // sets it back to false.
    connect(wc1, &QAction::triggered, this, [this] {
        WatchMode = true;
        SaveBtnClick(nullptr);
    });
    PopMenu->addSeparator();
    add(PopMenu, "KK2", QStringLiteral("コールサイン・メモ"));
    add(PopMenu, "Dup1", QStringLiteral("デュープチェック"));
    PopMenu->addSeparator();
    const char* const codeNames[6] = {"Code5", "Code0", "Code1", "Code2", "Code3", "Code4"};
    const char* const codeTexts[6] = {"<DX>コード入力", "<市>コード入力", "<郡>コード入力",
                                      "<区>コード入力", "<町>コード入力", "<村>コード入力"};
    // The Tag follows the digit in the name, not the position: the first entry, Code5, gets 5, and
    // entries 1 to 5 get 0 to 4.
    for (int i = 0; i < 6; ++i)
        add(PopMenu, codeNames[i], QString::fromUtf8(codeTexts[i]))->setProperty("Tag", i == 0 ? 5 : i - 1);
    QMenu* qth = PopMenu->addMenu(QStringLiteral("QTH検索"));
    qth->setObjectName(QStringLiteral("X0"));
    const char* const findTexts[8] = {"そのまま検索（市・郡）", "現在のバンド（市・郡）", "現在のモード（市・郡）",
                                      "バンドモード（市・郡）", "そのまま検索（区町村）", "現在のバンド（区町村）",
                                      "現在のモード（区町村）", "バンドモード（区町村）"};
    // The same eight searches go into two menus, as X1 to X8 and as XX1 to XX8, with Tags 0 to 7
    // in both. The two name series keep Item from mixing them up.
    for (int i = 0; i < 8; ++i) {
        add(qth, QStringLiteral("X%1").arg(i + 1).toLatin1().constData(), QString::fromUtf8(findTexts[i]))
            ->setProperty("Tag", i);
        add(PopMenu2, QStringLiteral("XX%1").arg(i + 1).toLatin1().constData(), QString::fromUtf8(findTexts[i]))
            ->setProperty("Tag", i);
    }
    PopMenu2->addSeparator();
    // Empty, invisible places for the history. LoadHistories gives them a text and shows them, and
    // FormCloseQuery takes visibility as the sign that a place is in use.
    for (int i = 0; i < 5; ++i) {
        QAction* a = add(PopMenu2, QStringLiteral("QT%1").arg(i).toLatin1().constData(), QString());
        a->setVisible(false);
    }
    add(PopMenu, "Pop9", QStringLiteral("QTH検索メニュー"));
    PopMenu->addSeparator();
    add(PopMenu, "KK1", QStringLiteral("入力環境設定(&K)..."));
    add(PopMenu, "KC1", QStringLiteral("全項目をコピー(&C)"));
    add(PopMenu, "KZC1", QStringLiteral("全項目貼り付け(&A)"))->setProperty("Tag", 0);
    add(PopMenu, "KP1", QStringLiteral("貼り付け(&P)"))->setProperty("Tag", 1);
    connect(add(PopMenu, "KQ1", QStringLiteral("クイックQSL印刷(&Q)")), &QAction::triggered, this,
            [this] { KQ1Click(); });
    add(PopMenu, "V1", QStringLiteral("最終データからQTHコピー(&V)"));
    add(PopMenu, "QRZ2", QStringLiteral("コールサインをWebで検索"));
    QMenu* jump = PopMenu->addMenu(QStringLiteral("入力欄へジャンプ"));
    jump->setObjectName(QStringLiteral("KR0"));
    for (int i = 1; i <= 14; ++i) {
        QAction* a = add(jump, QStringLiteral("KR%1").arg(i).toLatin1().constData(),
                         QString::fromUtf8(kButtonCaptions[i]), true);
        a->setProperty("Tag", i);
        connect(a, &QAction::triggered, this, [this, i] { FocusItemAt(i, 0); });
    }
    PopMenu->addSeparator();
    add(PopMenu, "RigFR", QStringLiteral("リグの周波数を設定"));
    add(PopMenu, "GetRigs", QStringLiteral("リグの周波数再読込"));
    add(PopMenu, "VFOc", QStringLiteral("VFOの切替え"));
    add(PopMenu, "PTT1", QStringLiteral("PTTの on/off"));
    PopMenu->addSeparator();
    QAction* n6 = add(PopMenu, "N6", QStringLiteral("全項目を[挿入モード]とする"), true);
    // The mode of the current field is read once, before the loop, and its opposite is given to
    // all. Reading it inside the loop would turn the answer round as soon as the current field
    // itself had been switched. With field 6 overwriting, insert is true and fields 1, 4 to 9 and
    // 11 to 14 go to insert mode; SetInsertMode passes over 2, 3 and 10.
    connect(n6, &QAction::triggered, this, [this] {
        const bool insert = Overwrite[static_cast<std::size_t>(FocusItem)];
        for (int i = 1; i <= 14; ++i)
            SetInsertMode(i, insert);
        Inslbl->setVisible(!Overwrite[static_cast<std::size_t>(FocusItem)]);
    });
    add(PopMenu, "BM7", QStringLiteral("バンド・モード別状況(&B)..."));
    // The text names the mode the item would switch to, so it is set afresh at each opening. In
    // fields 2, 3 and 10 the mode is fixed and tells nothing about the other fields, so the item
    // is disabled there.
    connect(PopMenu, &QMenu::aboutToShow, this, [this, n6] {
        const bool fixed = FocusItem == 2 || FocusItem == 3 || FocusItem == 10;
        n6->setEnabled(!fixed);
        n6->setText(!Overwrite[static_cast<std::size_t>(FocusItem)] ? QStringLiteral("全項目を[上書きモード]とする")
                                                                    : QStringLiteral("全項目を[挿入モード]とする"));
    });

    const char* const editNames[5] = {"Undo1", "Cut1", "Copy1", "Paste1", "SelectAll1"};
    const char* const editTexts[5] = {"元に戻す(&U)", "切り取り(&T)", "コピー(&C)", "貼り付け(&P)", "すべて選択(&A)"};
    // The numbers have gaps, and 6 has no case of its own below: select all is the default branch.
    const int editTags[5] = {0, 2, 3, 4, 6};
    for (int i = 0; i < 5; ++i) {
        QAction* a = Popup2->addAction(QString::fromUtf8(editTexts[i]));
        a->setObjectName(QString::fromLatin1(editNames[i]));
        const int tag = editTags[i];
        a->setProperty("Tag", tag);
        // The field is looked up when the item is chosen, not when the menu is built, because
        // FocusItem moves on in between. Paste goes through PasteLimited rather than the plain
        // paste of the line edit.
        connect(a, &QAction::triggered, this, [this, tag] {
            ByteLimitedEdit* e = Items[static_cast<std::size_t>(std::clamp(FocusItem, 1, 14))];
            switch (tag) {
            case 0: e->undo(); break;
            case 2: e->cut(); break;
            case 3: e->copy(); break;
            case 4: e->PasteLimited(); break;
            default: e->selectAll(); break;
            }
        });
    }
    // Undo and cut are withheld from the date and time fields, in keeping with InputKeyDown, which
    // swallows a plain Backspace or Delete there. Copy and paste remain open to them.
    connect(Popup2, &QMenu::aboutToShow, this, [this] {
        ByteLimitedEdit* e = Items[static_cast<std::size_t>(std::clamp(FocusItem, 1, 14))];
        const bool dateTime = FocusItem == 2 || FocusItem == 3;
        Item("Undo1")->setEnabled(!dateTime && e->isUndoAvailable());
        Item("Cut1")->setEnabled(!dateTime && e->hasSelectedText());
        Item("Copy1")->setEnabled(e->hasSelectedText());
        Item("Paste1")->setEnabled(!QApplication::clipboard()->text().isEmpty());
    });
}

// Turns a watched object into its item number, with 0 for anything that is not one of the fourteen
// fields; eventFilter passes events of such objects on.
int InputWindow::itemOf(QObject* o) const
{
    for (int i = 1; i <= 14; ++i)
        if (Items[static_cast<std::size_t>(i)] == o)
            return i;
    return 0;
}

// Either flag is enough. FormCloseQuery stores the field contents and histories when this is true,
// so closing a single window during the run leaves those stored values alone.
bool InputWindow::ClosingAccepted() const
{
    return ProgramClosing || (TheMainWindow && TheMainWindow->ClosingAccepted);
}

// ---------------------------------------------------------------- create, show, activate, close

void InputWindow::FormCreate()
{
    // The XY entry holds the place and a word of flags that XYFlags packs: bit 0 is DX, bits 1 to
    // 14 are insert mode per field, 15 is CQ and 16 is Check1. Flags of 0x8003, for example, tick
    // DX and CQ and put field 1 into insert mode.
    const WindowXY xy = ParseWindowXY(input_.ReadString(Section(), "XY", ""));
    // Without a stored place the window stays where it was made, but on
    // the screen with its title bar.
    PlaceFrame(this, xy.HasPosition ? xy.Left : x(), xy.HasPosition ? xy.Top : y());
    DxChk->setChecked(xy.Flags & 1u);
    // A set bit means insert while the array holds overwrite, hence the negation. Flags of 0 leave
    // all the fields overwriting.
    for (int n = 1; n <= 14; ++n)
        Overwrite[static_cast<std::size_t>(n)] = !((xy.Flags >> n) & 1u);
    CQchk->setChecked((xy.Flags >> 15) & 1u);
    Check1->setChecked((xy.Flags >> 16) & 1u);
    // Set after the loop so that stored bits cannot change them: these fields have a fixed layout
    // and stay in overwrite mode, as SetInsertMode also sees to.
    Overwrite[2] = Overwrite[3] = Overwrite[10] = Overwrite[15] = true;

    // Idle is 1 until Enter in the callsign field starts an entry; callsignEnter sets it to 0 and
    // a clear sets it back.
    Idle = 1;
    CallEdits = 0;
    // While this is false, FormShow still has its one-time work to do and FormCloseQuery stores no
    // field contents.
    Initialised = false;
    WatchMode = false;
    for (int i = 1; i <= 14; ++i) {
        ByteLimitedEdit* e = Items[static_cast<std::size_t>(i)];
        // The custom policy replaces the line edit's own menu, whose entries know nothing of the
        // limits that Popup2 applies.
        e->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(e, &QWidget::customContextMenuRequested, this,
                [this, e](const QPoint& p) { Popup2->exec(e->mapToGlobal(p)); });
        SetImeOpen(e, false);
    }
    for (int i = 1; i <= 14; ++i)
        connect(Qbtn[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, i] { QBtnClick(i); });
    connect(Qbtn[16], &QPushButton::clicked, this, [this] { NextBtnClick(); });
    // The buttons need the filter for their mnemonics, and button 15 also for its mouse press,
    // which can bring back a cleared entry.
    for (std::size_t i = 1; i <= 16; ++i)
        Qbtn[i]->installEventFilter(this);
    SaveBtn->installEventFilter(this);
    for (QListWidget* l : {CallBox, FreqBox, ModeBox, RmksBox}) {
        l->installEventFilter(this);
        connect(l, &QListWidget::itemClicked, this, [this, l] { ListBoxPick(l); });
    }
    // ModeEd listens to textChanged, which also reports texts set by code, so the reports follow a
    // mode from any source. FreqEd listens to textEdited, which reports the user's own editing.
    // Paths that write a frequency on the user's behalf, such as InputKeyPress and ListBoxPick,
    // therefore raise FreqChanged themselves.
    connect(ModeEd, &QLineEdit::textChanged, this, [this] { ModeEdChange(); });
    connect(FreqEd, &QLineEdit::textEdited, this, [this] { FreqChanged = 1; });
    // After a change of DX, the caret goes back into the current field. The exception is a focused
    // scroll bar, which is where the edit window rests after a clear or Esc.
    connect(DxChk, &QCheckBox::clicked, this, [this] {
        if (!ScrBar1->hasFocus())
            FocusItemAt(FocusItem, Items[static_cast<std::size_t>(FocusItem)]->cursorPosition());
    });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopMenu->exec(mapToGlobal(p)); });
    CallsEd->setToolTip(
        QStringLiteral("↑キーで前回のデータ表示／↓キーで入力履歴\nShift＋EnterでDX扱い／Alt＋Enterで国内扱い"));
    DateEd->setToolTip(QStringLiteral("↓またはShift＋↓キーで現在の日付時間"));
    TimeEd->setToolTip(DateEd->toolTip());
    Qbtn[13]->setToolTip(QStringLiteral("Ctrl＋クリックで自局移動場所の入力"));
    Qbtn[14]->setToolTip(Qbtn[13]->toolTip());
    for (auto& l : PanelLists)
        l.clear();
    AttachCommands();
}

// Runs at each show. The first block does its work once, guarded by Initialised; the second is
// guarded by BaseHeight, so the layout is not redone at later shows.
void InputWindow::FormShow()
{
    if (!Initialised) {
        WindowNo = Tag;
        if (Tag == kEditWindowNo)
            setWindowTitle(Title = QStringLiteral("データの表示＆修正"));
        ApplyByteLimits();
        LoadPullDownLists();
        LoadInputWindowSettings();
        ApplyInputShortcuts();
        UpdateHookItems();
        FocusItem = 1;
        if (IsLogWindow()) {
            // U+FF21 is the full-width capital A, so Tag 0 shows that letter and Tag 2 the
            // full-width C.
            const QChar letter(0xFF21 + Tag);
            Title = QStringLiteral(" ＬＯＧ-[%1]　　%2　").arg(letter).arg(RigMemo);
            setWindowTitle(Title);
            // The first log window to get here reads the history and copies it to the other
            // enabled ones. A window that was given such a copy finds its list filled and does not
            // read again.
            if (CallBox->count() == 0)
                LoadHistories();
        }
        if (Tag <= kEditWindowNo)
            Qbtn[10]->setToolTip(
                Tag == kEditWindowNo
                    ? QStringLiteral("nQSL起動中はダブルクリック／Ctrl＋クリック／Shift＋クリックでQSL表示")
                    : QStringLiteral("nQSL起動中はCtrl＋クリック／Shift＋クリックでQSL表示"));
        // A window set to WatchMode before it is shown keeps what it was given; a clear here would
        // wipe the fields and switch the mode off.
        if (!WatchMode)
            ClrBtnClick(nullptr);
        Initialised = true;
    }
    // A height below 40 counts as not laid out yet. The result of the layout is kept, which
    // normally closes this block for later shows.
    if (BaseHeight < 40) {
        LayoutInputWindow();
        BaseHeight = LayoutResult.ClientHeight;
        if (Tag <= kEditWindowNo)
            AttachClock(true);
    }
}

// Sets how many bytes each field may hold. PointFields is called before the widths are read, as
// FormCloseQuery does too. Fields 1, 2, 3 and 10 take fixed limits of 20, 8, 6 and 3 whatever the
// log's width is.
void InputWindow::ApplyByteLimits()
{
    LOG.PointFields();
    for (int i = 1; i <= 14; ++i) {
        int w = FieldWidth(LOG.Qso, i);
        if (i == 1)
            w = 20;
        else if (i == 2)
            w = 8;
        else if (i == 3)
            w = 6;
        else if (i == 10)
            w = 3;
        // A width of 0 or less is raised to 1, so a field without a width of its own still gets a
        // positive limit.
        Items[static_cast<std::size_t>(i)]->SetByteLimit(w > 0 ? w : 1);
    }
}

// Reads the 64 stored callsigns, skipping empty numbers so that gaps close up, and up to five
// places, then passes both on to the other enabled log windows.
void InputWindow::LoadHistories()
{
    // Set even if the store turns out to be empty: it marks that the store has been read, and
    // FormCloseQuery writes the history back on that condition.
    HistoryLoaded = true;
    CallBox->clear();
    for (int i = 0; i < 64; ++i) {
        const std::string v = main_.ReadString("CallBox", std::to_string(i), "");
        if (!v.empty())
            CallBox->addItem(fromCp932(v));
    }
    // The five places are stored under the numbers 10 to 14. A text of six characters or fewer is
    // passed over and leaves its menu item hidden.
    for (int i = 0; i < 5; ++i) {
        const QString v = fromCp932(main_.ReadString("QTHhis", std::to_string(10 + i), ""));
        if (v.size() <= 6)
            continue;
        for (int w = 0; w < kLogWindows; ++w)
            if (InputWindow* f = InputWindows[static_cast<std::size_t>(w)];
                f && TheEnvSettings.InChk[static_cast<std::size_t>(w)])
                if (QAction* a = f->Item(QStringLiteral("QT%1").arg(i).toLatin1().constData())) {
                    a->setText(v);
                    a->setVisible(true);
                }
        // This window is handled apart because the loop above skips it if it is not enabled or not
        // yet in the table.
        if (QAction* a = Item(QStringLiteral("QT%1").arg(i).toLatin1().constData())) {
            a->setText(v);
            a->setVisible(true);
        }
    }
    CopyCallHistory();
}

// Copies the texts rather than the items, since a list item belongs to one list. The copy matters
// for storing too: at closing the history is written from window 0, so a change made in another
// window must reach that list first.
void InputWindow::CopyCallHistory()
{
    QStringList entries;
    for (int i = 0; i < CallBox->count(); ++i)
        entries << CallBox->item(i)->text();
    for (int w = 0; w < kLogWindows; ++w) {
        InputWindow* f = InputWindows[static_cast<std::size_t>(w)];
        if (!f || f == this || !TheEnvSettings.InChk[static_cast<std::size_t>(w)])
            continue;
        f->CallBox->clear();
        f->CallBox->addItems(entries);
        // The copy counts as loaded, so window 0 may store it even if it has not read the store
        // itself.
        f->HistoryLoaded = true;
    }
}

// Decides where the focus goes when the window becomes active. The edit window rests on its scroll
// bar and reads its record again; the other windows return to the field and caret they were left
// with.
void InputWindow::FormActivate(QObject* sender)
{
    if (!sender)
        return;
    if (Tag == kEditWindowNo) {
        ScrBar1->setFocus();
        // The list that loaded the window moved the bar; that is no step.
        IgnoreNextScroll = LoadedFromList;
        if (!LoadedFromList) {
            EditWindowActive = 1;
            // The item is switched off while the edit window is open as a modal window.
            Item("KK2")->setEnabled(!(TheMainWindow && TheMainWindow->EditWindowModal));
            // Source 24 is what the Up key in a log window's callsign field sets; the label then
            // shows the number of the record, or nothing in WatchMode.
            if (EditSource == 24)
                FirstLbl->setText(WatchMode ? QString() : QStringLiteral("No%1").arg(EditRecordNo));
            // The texts are refilled only for another record: coming back to
            // the window keeps what the operator has typed.
            if (ReadEditRecord(ShownRecordNo != EditRecordNo))
                ZVK_idxrmv(&LOG, EditRecordNo, 16, std::string(LOG.KeyText, 6).c_str());
        }
    } else {
        FocusItemAt(FocusItem, Items[static_cast<std::size_t>(std::clamp(FocusItem, 1, 14))]->cursorPosition());
    }
    if (!Initialised)
        AttachClock(true);
}

// Follows the window's activation. An inactive window lets go of the clock and stops its timer, so
// the timer does not go on asking the rig for a window in the background.
void InputWindow::WMNCActivate(bool active)
{
    if (!active) {
        AttachClock(false);
        Timer2->stop();
        return;
    }
    if (TheMainWindow)
        TheMainWindow->ActiveInputNo = WindowNo;
    if (Tag <= kEditWindowNo)
        AttachClock(true);
    if (IsLogWindow()) {
        // The interval is set again at each activation, so a changed PollInterval takes effect
        // then. A timer with interval 0 would fire on each pass of the event loop, which is why
        // only a positive one is started.
        Timer2->setInterval(PollInterval);
        if (PollInterval > 0)
            Timer2->start();
    }
}

// Carries the clock along with the window. Moves before the window is visible, such as its first
// placing, are passed over.
void InputWindow::WMMove()
{
    if (isVisible() && Tag <= kEditWindowNo)
        AttachClock(true);
}

// Stores the window's state and returns true. Lists and fields are written when the whole program
// is closing and the window was set up; the condition form stores its place at any close; the
// histories are written by window 0.
bool InputWindow::FormCloseQuery()
{
    if (Tag >= kEditWindowNo) {
        IchiLbl->clear();
        Paint1->hide();
        Inslbl->hide();
    }
    const bool accepted = ClosingAccepted();
    const std::string sec = Section();
    if (accepted && Initialised) {
        QListWidget* lists[3] = {FreqBox, ModeBox, RmksBox};
        const char* keys[3] = {"FreqBox", "ModeBox", "RmksBox"};
        // A list without a current row leaves the row stored earlier untouched.
        for (int k = 0; k < 3; ++k)
            if (lists[k]->currentRow() >= 0)
                input_.WriteString(sec, keys[k], std::to_string(lists[k]->currentRow()));
        if (IsLogWindow()) {
            // The reports are encoded to code page 932 first and then cut, because the width of
            // the record's field counts bytes. An empty mode or QSL text is not written, so the
            // value stored before stays.
            LOG.PointFields();
            input_.WriteString(sec, "HisRST", cp932::cut(toCp932(HisEd->text()), LOG.Qso.FieldWidth[VHis]));
            input_.WriteString(sec, "MyRST", cp932::cut(toCp932(MyEd->text()), LOG.Qso.FieldWidth[VMy]));
            input_.WriteString(sec, "Freq", toCp932(FreqEd->text()));
            if (!ModeEd->text().isEmpty())
                input_.WriteString(sec, "Mode", toCp932(ModeEd->text()));
            if (!QslEd->text().isEmpty())
                input_.WriteString(sec, "QSL", toCp932(QslEd->text().left(1)));
            // Remarks that are not to be kept are written as empty text, so an older stored one
            // does not come back at the next start.
            input_.WriteString(sec, "Remarks1", KeepRemarks[0] ? toCp932(Rmk1Ed->text()) : std::string());
            input_.WriteString(sec, "Remarks2", KeepRemarks[1] ? toCp932(Rmk2Ed->text()) : std::string());
        }
    }
    if ((accepted && Initialised) || Tag == kConditionFormNo)
        input_.WriteString(sec, "XY", FormatWindowXY(StoredFrame(this).x(), StoredFrame(this).y(), XYFlags()));
    if (MainWindow::ClosePrevQsoList)
        MainWindow::ClosePrevQsoList(Tag);
    // A history never loaded in this run is not written over the stored one.
    if (accepted && Tag == 0 && HistoryLoaded) {
        // Entries of three characters or fewer are dropped, and n counts those that are kept, so
        // the stored numbers have no gaps. With 10 kept entries, 0 to 9 are written and the loop
        // below empties 10 to 63.
        int n = 0;
        for (int i = 0; i < CallBox->count(); ++i) {
            const QString e = CallBox->item(i)->text();
            if (e.trimmed().size() > 3)
                main_.WriteString("CallBox", std::to_string(n++), toCp932(e));
        }
        for (; n < 64; ++n)
            main_.WriteOrDelete("CallBox", std::to_string(n), "");
        // A hidden item holds no history, so an empty text is passed and its stored entry does not
        // stay behind.
        for (int i = 0; i < 5; ++i) {
            const QAction* a = Item(QStringLiteral("QT%1").arg(i).toLatin1().constData());
            main_.WriteOrDelete("QTHhis", std::to_string(10 + i), a->isVisible() ? toCp932(a->text()) : std::string());
        }
        for (auto& l : PanelLists)
            l.clear();
    }
    // The edit window and the condition form hand the active number back to window 0 when they
    // close.
    if (Tag >= kEditWindowNo && TheMainWindow)
        TheMainWindow->ActiveInputNo = 0;
    if (Tag == kEditWindowNo)
        EditWindowActive = 0;
    return true;
}

// Packs the check boxes and the insert mode of the fields into the word that FormCreate unpacks;
// the two must agree bit by bit. With field 4 in insert mode and Check1 ticked the result is
// 0x10010. Check2 is left out, as each clear unticks it.
std::uint32_t InputWindow::XYFlags() const
{
    std::uint32_t f = DxChk->isChecked() ? 1u : 0u;
    for (int n = 1; n <= 14; ++n)
        if (!Overwrite[static_cast<std::size_t>(n)])
            f |= 1u << n;
    if (CQchk->isChecked())
        f |= 1u << 15;
    if (Check1->isChecked())
        f |= 1u << 16;
    return f;
}

// ---------------------------------------------------------------- records

void InputWindow::StoreRecordFlags(QsoRecord& record) const
{
    // The whole word is replaced: a bit other than these four does not survive the store.
    record.Flags =
        static_cast<std::uint16_t>((DxChk->isChecked() ? kFlagDx : 0) | (CQchk->isChecked() ? kFlagCq : 0) |
                                   (Check1->isChecked() ? kFlagFree1 : 0) | (Check2->isChecked() ? kFlagFree2 : 0));
}

// Fills the fields and the four check boxes from a record. Trailing blanks are trimmed before
// decoding, so the padding of a fixed-width field does not end up as typed text.
void InputWindow::LoadFromRecord(const QsoRecord& record)
{
    for (int i = 1; i <= 14; ++i)
        Items[static_cast<std::size_t>(i)]->SetTextLimited(
            fromCp932(std::string(cp932::trimRight(ItemText(record, i)))));
    DxChk->setChecked(record.Flags & kFlagDx);
    CQchk->setChecked(record.Flags & kFlagCq);
    Check1->setChecked(record.Flags & kFlagFree1);
    Check2->setChecked(record.Flags & kFlagFree2);
}

// Reads the edit window's record into LOG and returns whether that worked; a number of 0 or less
// fails without asking the log. With refill false the record is read but the fields keep what was
// typed. RecordLoaded holds the outcome for later callers such as ClrBtnClick.
bool InputWindow::ReadEditRecord(bool refill)
{
    if (EditRecordNo > 0 && ZVK_read(&LOG, EditRecordNo, 3) == 0) {
        if (refill) {
            LoadFromRecord(LOG.Qso);
            ShownRecordNo = EditRecordNo;
        }
        RecordLoaded = true;
        return true;
    }
    // Record numbers start at 1, so 0 differs from any number that can be read, and the next
    // activation with a readable record refills the fields.
    ShownRecordNo = 0;
    // What another record left on screen must not be saved over this one.
    for (int i = 1; i <= 14; ++i)
        Items[static_cast<std::size_t>(i)]->clear();
    for (QCheckBox* c : {DxChk, CQchk, Check1, Check2})
        c->setChecked(false);
    RecordLoaded = false;
    return false;
}

// ---------------------------------------------------------------- focus and typing

void InputWindow::FocusItemAt(int item, int caret)
{
    // The item is forced into 1 to 14 and, further down, the caret into the text. Callers may pass
    // a caret beyond the end, as AdvanceField does with 6 for a date that may be shorter; it then
    // stands at the end.
    item = std::clamp(item, 1, 14);
    ByteLimitedEdit* e = Items[static_cast<std::size_t>(item)];
    // Set before the focus moves, because an inactive window gets no FocusIn event and TextEnter
    // would not set it then.
    FocusItem = item;
    e->setFocus(Qt::OtherFocusReason);
    e->setCursorPosition(std::clamp(caret, 0, static_cast<int>(e->text().size())));
}

// Fields 2, 3 and 10 and numbers outside 1 to 14 are ignored, so a caller can loop over all the
// fields without exceptions of its own.
void InputWindow::SetInsertMode(int item, bool insert)
{
    if (item == 2 || item == 3 || item == 10 || item < 1 || item > 14)
        return;
    Overwrite[static_cast<std::size_t>(item)] = !insert;
}

// Runs when a field receives the focus: it marks the button, notes the item, saves the text for
// Esc and sets the input method and the Ins label.
void InputWindow::TextEnter(int n)
{
    if (n < 1 || n > 14)
        return;
    // Only the button left and the button entered change: restyling all
    // fourteen would cost every Enter a relayout of the row.
    auto mark = [this](int i, bool on) {
        QPushButton* b = Qbtn[static_cast<std::size_t>(i)];
        QFont f = b->font();
        f.setBold(on);
        b->setFont(f);
        QPalette p = b->palette();
        p.setColor(QPalette::ButtonText, on ? StoredColour(HighlightColour) : palette().color(QPalette::WindowText));
        b->setPalette(p);
    };
    if (highlighted_ != n) {
        if (highlighted_ >= 1)
            mark(highlighted_, false);
        mark(n, true);
        highlighted_ = n;
    }
    FocusItem = n;
    // escapeKey puts this text back when Esc is pressed after a change, so it has to be taken
    // before typing starts.
    EnterText[static_cast<std::size_t>(n)] = Items[static_cast<std::size_t>(n)]->text();
    // Fields 11 to 14 use ImeOpen[1] to ImeOpen[4]; field 13, for example, reads ImeOpen[3]. With
    // DX ticked the input method stays closed unless KSet21 is set. Fields 1 to 10 keep the closed
    // state from FormCreate.
    if (n >= 11) {
        const bool open = ImeOpen[static_cast<std::size_t>(n - 10)] && (!DxChk->isChecked() || TheEnvSettings.KSet21);
        SetImeOpen(Items[static_cast<std::size_t>(n)], open);
    }
    Inslbl->setVisible(!Overwrite[static_cast<std::size_t>(n)]);
}

// Runs shortly after a field has lost the focus, queued by eventFilter, so the new field may
// already be active. It handles the callsign, checks date and time, and clears the entry if Tab is
// set to do that.
void InputWindow::TextExit(int n, bool byTab)
{
    const bool tabClear = TheEnvSettings.KSet7 && byTab;
    // CallEdits counts exits with a callsign in the field. At the first such exit of an entry, a
    // portable callsign empties the locator; later exits leave a locator typed since then alone.
    if (n == 1 && IsLogWindow()) {
        const std::string call = toCp932(CallsEd->text());
        if (CallEdits == 0 && !call.empty() && isPortable(call.c_str()) >= 0)
            GlEd->clear();
        if (!CallsEd->text().isEmpty())
            ++CallEdits;
    }
    // No check is made when the entry is about to be cleared anyway. The message box runs its own
    // event loop, in which another queued exit can arrive, and checkingDate_ keeps that one from
    // opening a second box.
    if ((n == 2 || n == 3) && Tag <= kEditWindowNo && !tabClear && !checkingDate_) {
        if (!DateTimeAcceptable(DateEd->text(), TimeEd->text())) {
            checkingDate_ = true;
            const QString pair = QStringLiteral("%1 %2").arg(DateEd->text(), 8).arg(TimeEd->text(), 6);
            hhMessageBox(QStringLiteral("不正な日付／時間です"), pair, MB_ICONERROR);
            FocusItemAt(n, 0);
            checkingDate_ = false;
            return;
        }
    }
    if (tabClear)
        QTimer::singleShot(0, this, [this] { ClrBtnClick(nullptr); });
}

// Takes text, caret and selection as a plain snapshot. The key rules work on such a copy, and
// applyState writes it back if they changed it. Without a selection, the two selection fields keep
// their defaults.
EditState InputWindow::StateOf(const ByteLimitedEdit* e)
{
    EditState s;
    s.Text = e->text();
    s.Caret = e->cursorPosition();
    if (e->hasSelectedText()) {
        s.SelStart = e->selectionStart();
        s.SelLength = static_cast<int>(e->selectedText().size());
    }
    return s;
}

// The text goes first because setText moves the caret to the end; the wanted position has to be
// set after it.
void InputWindow::applyState(ByteLimitedEdit* e, const EditState& s)
{
    e->setText(s.Text);
    e->setCursorPosition(s.Caret);
}

// Returns true when the key is used up and the line edit must not see it. A key that yields no
// character is passed on.
bool InputWindow::InputKeyPress(int item, QKeyEvent* key)
{
    if (key->text().isEmpty())
        return false;
    const QChar c = key->text().at(0);
    // With Ctrl, Alt or Meta held, Enter and Esc characters are swallowed and the rest goes to the
    // line edit, so its own key combinations go on working.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0x1B);
    ByteLimitedEdit* e = Items[static_cast<std::size_t>(item)];
    TypingContext ctx;
    ctx.Item = item;
    ctx.WindowNo = Tag;
    ctx.Overwrite = Overwrite[static_cast<std::size_t>(item)];
    ctx.Shift = key->modifiers() & Qt::ShiftModifier;
    ctx.SpaceToSlash = TheEnvSettings.QCount[1] & 0x04;
    ctx.ByteLimit = e->ByteLimit();
    EditState s = StateOf(e);
    const KeyOutcome r = TypeItemKey(ctx, s, c);
    // An outcome that is neither Changed nor Pass means the key was refused: the text stays as it
    // is and the key is swallowed. After a change, FreqChanged is raised by hand because a text
    // set by code sends no textEdited.
    if (r == KeyOutcome::Changed) {
        applyState(e, s);
        if (item == 6)
            FreqChanged = 1;
        if (item == 7)
            ModeEdChange();
    }
    return r != KeyOutcome::Pass;
}

// Reports true even when TypeDateKey changes nothing, so a character that does not fit the date
// does not reach the line edit and cannot be inserted there. eventFilter calls this for characters
// from the blank upward.
bool InputWindow::DateKeyPress(QKeyEvent* key)
{
    if (key->text().isEmpty())
        return false;
    EditState s = StateOf(DateEd);
    if (TypeDateKey(s, key->text().at(0)) == KeyOutcome::Changed)
        applyState(DateEd, s);
    return true;
}

// Works as DateKeyPress does, with the rules for the time.
bool InputWindow::TimeKeyPress(QKeyEvent* key)
{
    if (key->text().isEmpty())
        return false;
    EditState s = StateOf(TimeEd);
    if (TypeTimeKey(s, key->text().at(0)) == KeyOutcome::Changed)
        applyState(TimeEd, s);
    return true;
}

namespace {

// Tells whether the caret would stand on a separator: the slash at 2 or 5 in a date such as
// 24/05/01, or the colon at 2 in a time. A position outside the text gives false, so the arrow
// keys can ask before checking the range themselves.
bool isSeparatorAt(int item, const QString& text, int pos)
{
    if (pos < 0 || pos >= text.size())
        return false;
    return (item == 2 && (pos == 2 || pos == 5) && text.at(pos) == QLatin1Char('/')) ||
        (item == 3 && pos == 2 && text.at(pos) == QLatin1Char(':'));
}

} // namespace

// Handles the keys that move, clear or save. True means the key is used up; false hands it on to
// the typing functions or the line edit.
bool InputWindow::InputKeyDown(int item, QKeyEvent* key)
{
    // The mask leaves out the keypad flag, so Enter and the arrows of the numeric keypad count as
    // plain keys.
    const Qt::KeyboardModifiers mods =
        key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool plain = mods == Qt::NoModifier;
    const bool shift = mods & Qt::ShiftModifier;
    ByteLimitedEdit* e = Items[static_cast<std::size_t>(item)];
    switch (key->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        // Removing a character would shift the separators of the date or time, so the plain key is
        // swallowed.
        if (plain && (item == 2 || item == 3))
            return true;
        // The QSL field has three fixed columns, so a character is blanked rather than removed.
        // With JRN and the caret at 2, Backspace gives "J N" with the caret at 1, and Delete gives
        // "JR " with the caret still at 2. At either end nothing is blanked, yet the key is used
        // up.
        if (plain && item == 10 && !e->hasSelectedText() && Tag <= kEditWindowNo) {
            QString t = e->text().leftJustified(3, QLatin1Char(' '));
            int p = e->cursorPosition();
            if (key->key() == Qt::Key_Backspace)
                --p;
            if (p >= 0 && p < 3) {
                t[p] = QLatin1Char(' ');
                e->setText(t);
                e->setCursorPosition(p);
            }
            return true;
        }
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (item == 1 && IsLogWindow()) {
            callsignEnter(mods);
            return true;
        }
        if (item == 8 && mods == Qt::ShiftModifier) {
            FieldButtonAction(8, true);
            return true;
        }
        AdvanceField(true);
        return true;
    case Qt::Key_Escape:
        if (plain) {
            escapeKey(item);
            return true;
        }
        // Shift+Esc clears part of the entry: date, time, reports, frequency, mode and the first
        // QSL column stay, and the other fields are emptied.
        if (mods == Qt::ShiftModifier) {
            QslEd->setText(QslEd->text().left(1));
            for (int i : {1, 8, 9, 11, 12, 13, 14})
                Items[static_cast<std::size_t>(i)]->clear();
            return true;
        }
        return true;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        if (plain && Tag <= kEditWindowNo) {
            SwitchLogWindow(key->key() == Qt::Key_PageUp ? 1 : -1);
            return true;
        }
        return false;
    case Qt::Key_Left:
        // At the start of the text, the caret moves to the end of the previous field, and from
        // field 1 to field 14.
        if (plain && !e->hasSelectedText()) {
            int p = e->cursorPosition();
            if (p == 0) {
                const int prev = item == 1 ? 14 : item - 1;
                FocusItemAt(prev, static_cast<int>(Items[static_cast<std::size_t>(prev)]->text().size()));
                return true;
            }
            --p;
            // The caret steps over a separator in one go: from 3 in a date it would land on the
            // slash at 2, so it goes on to 1.
            if (isSeparatorAt(item, e->text(), p) && p > 0)
                --p;
            e->setCursorPosition(p);
            return true;
        }
        return false;
    case Qt::Key_Right:
        // At the end of the text, the key moves to the next field. Otherwise the separator is
        // skipped as for Left: from 1 the caret goes past the slash at 2 to 3.
        if (plain && !e->hasSelectedText()) {
            int p = e->cursorPosition();
            if (p >= e->text().size()) {
                AdvanceField(false);
                return true;
            }
            ++p;
            if (isSeparatorAt(item, e->text(), p))
                ++p;
            e->setCursorPosition(std::min(p, static_cast<int>(e->text().size())));
            return true;
        }
        return false;
    case Qt::Key_Up:
        if (item == 1) {
            if (Tag >= kEditWindowNo) {
                FocusItemAt(14, 0);
            } else if (plain) {
                // Up in a log window's callsign field shows the latest record. Source and number
                // are put into the edit window before it is shown, because its activation reads
                // them to choose the record.
                if (LOG.RecordCount() >= 2 && ZVK_btm(&LOG, 24) == 0) {
                    if (InputWindow* w = InputWindows[kEditWindowNo]) {
                        w->EditSource = 24;
                        w->EditRecordNo = LOG.RecordCount();
                    }
                    if (TheMainWindow)
                        TheMainWindow->ShowEditWindow(false);
                }
            } else if (shift) {
                FieldButtonAction(1, false);
            }
            return true;
        }
        if (plain) {
            // A result of 0 or less means that there is no earlier stop; the caret stays and the
            // key is still used up.
            if (const int prev = PreviousStopItem(item, EnterStops); prev > 0)
                FocusItemAt(prev, 0);
            return true;
        }
        if (mods == Qt::ShiftModifier && (item == ItRemarks1 || item == ItRemarks2)) {
            InsertRigAnt(item, false);
            return true;
        }
        return false;
    case Qt::Key_Down:
        if (item == 8 && (mods & (Qt::ShiftModifier | Qt::AltModifier))) {
            FieldButtonAction(8, true);
            return true;
        }
        FieldButtonAction(item, shift);
        return true;
    case Qt::Key_Insert:
        // The fields left out here are the ones that SetInsertMode refuses too, so their fixed
        // overwrite mode cannot be left by key either.
        if (plain && item != 2 && item != 3 && item != 10) {
            Overwrite[static_cast<std::size_t>(item)] = !Overwrite[static_cast<std::size_t>(item)];
            Inslbl->setVisible(!Overwrite[static_cast<std::size_t>(item)]);
            return true;
        }
        return false;
    default: return false;
    }
}

// Handles Enter in a log window's callsign field. The first Enter of an entry dates it and looks
// the callsign up; while Idle is 0, a further one just moves to the next field.
void InputWindow::callsignEnter(Qt::KeyboardModifiers mods)
{
    // Shift and Alt settle the DX tick before anything else, because the choice of the time rule
    // below depends on it. They also work on an entry already started.
    if (mods == Qt::ShiftModifier)
        DxChk->setChecked(true);
    else if (mods == Qt::AltModifier)
        DxChk->setChecked(false);
    if (Idle) {
        const QString call = CallsEd->text().trimmed().left(20);
        // Without a modifier the callsign decides. If no answer comes back, the tick stays as it
        // was.
        if (mods == Qt::NoModifier)
            if (const auto dx = DxFromCallsign(call, TheEnvSettings.Area2))
                DxChk->setChecked(*dx);
        // Ctrl+Enter only looks the callsign up: it returns before the entry is dated, and Idle is
        // not cleared here.
        if (mods & Qt::ControlModifier) {
            LookUpCallsign(true);
            return;
        }
        // Instead of the present time, the date and time texts 32 and 33 of the main window's
        // table can be used. That takes one of the two options, at least one record in the log and
        // both texts present.
        const bool lastTimes = (TheEnvSettings.KSet11 || (TheEnvSettings.QCount[1] & 0x40)) && LOG.RecordCount() > 0 &&
            TheMainWindow && TheMainWindow->TextTable[32] && TheMainWindow->TextTable[33];
        if (lastTimes) {
            DateEd->SetTextLimited(fromCp932(TheMainWindow->TextTable[32]));
            TimeEd->SetTextLimited(fromCp932(TheMainWindow->TextTable[33]));
        } else {
            // DX uses the time rule as set; other contacts use the rule one below it.
            FillDateTime(DxChk->isChecked() ? TimeZoneRule : TimeZoneRule - 1);
        }
        // From here on the entry counts as started: a second Enter will not date it again, and a
        // clear will keep its texts for undo. The default remarks further down are filled in when
        // the lookup returns false.
        Idle = 0;
        if (LookUpCallsign(true))
            return;
        if (!TheEnvSettings.Rmks1.empty())
            Rmk1Ed->SetTextLimited(fromCp932(TheEnvSettings.Rmks1));
        if (!TheEnvSettings.Rmks2.empty())
            Rmk2Ed->SetTextLimited(fromCp932(TheEnvSettings.Rmks2));
    }
    AdvanceField(true);
}

// Esc goes back one step, and how far depends on the window. The edit window reads its record
// again and rests on the scroll bar, the condition form closes, and a log window goes by the
// field.
void InputWindow::escapeKey(int item)
{
    if (Tag == kEditWindowNo) {
        ReadEditRecord();
        ScrBar1->setFocus();
        return;
    }
    if (Tag == kConditionFormNo) {
        close();
        return;
    }
    if (item == 1) {
        if (TheEnvSettings.KSet28) {
            close();
        } else if (TheMainWindow) {
            TheMainWindow->raise();
            TheMainWindow->activateWindow();
        }
        return;
    }
    ByteLimitedEdit* e = Items[static_cast<std::size_t>(item)];
    // The first Esc puts back the text the field had on entry. If nothing was changed, or after
    // that first press, Esc leads to the callsign.
    if (e->text() != EnterText[static_cast<std::size_t>(item)])
        e->SetTextLimited(EnterText[static_cast<std::size_t>(item)]);
    else
        FocusItemAt(1, 0);
}

// Moves to the next stop after the current field. A result of 15 or more means the end has been
// passed: the condition form starts over at field 1, and the other windows save.
void InputWindow::AdvanceField(bool skip)
{
    const int next = NextStopItem(std::clamp(FocusItem, 1, 14), EnterStops, skip);
    if (next >= 15) {
        if (Tag == kConditionFormNo)
            FocusItemAt(1, 0);
        else
            SaveBtnClick(SaveBtn);
        return;
    }
    const bool grey11 = TheEnvSettings.QCount[1] & 0x40;
    int caret = 0;
    // The caret skips the part likely to stay: 6 is behind the second slash of the date, 3 behind
    // the colon of the time, and 1 on the second character of a report.
    if (next == 2 && (TheEnvSettings.KSet11 || grey11))
        caret = 6;
    else if (next == 3 && grey11)
        caret = 3;
    else if ((next == 4 || next == 5) && ListOptions[7])
        caret = 1;
    FocusItemAt(next, caret);
}

// Looks for the next enabled log window in the direction of step, trying each slot at most once.
// The own slot comes last, and if it is the only one enabled nothing happens.
void InputWindow::SwitchLogWindow(int step)
{
    int i = std::clamp(Tag, 0, kLogWindows - 1);
    for (int n = 0; n < kLogWindows; ++n) {
        // Adding kLogWindows before the remainder keeps the value from going negative: from 0 with
        // a step of -1 the result is the last log window.
        i = (i + step + kLogWindows) % kLogWindows;
        InputWindow* w = InputWindows[static_cast<std::size_t>(i)];
        if (w && TheEnvSettings.InChk[static_cast<std::size_t>(i)]) {
            if (w != this) {
                w->show();
                w->raise();
                w->activateWindow();
                Beep();
            }
            return;
        }
    }
}

// In the edit window the date and time shown are converted, not replaced by the present, and texts
// that cannot be converted stay. Elsewhere the present time is filled in by the given rule.
void InputWindow::FillDateTime(int mode)
{
    if (Tag == kEditWindowNo) {
        if (const auto c = ConvertShownDateTime(DateEd->text(), TimeEd->text(), mode, TheEnvSettings.KSet10)) {
            DateEd->SetTextLimited(c->Date);
            TimeEd->SetTextLimited(c->Time);
        }
        return;
    }
    const DateTimeTexts t = NowDateTime(mode, TheEnvSettings.KSet10, Now());
    DateEd->SetTextLimited(t.Date);
    TimeEd->SetTextLimited(t.Time);
}

// Fits both reports to the mode, in log windows with KSet9 on. A pattern found for the mode is
// applied to the text already there; without one, the default report is used if KSet3 allows it.
void InputWindow::ModeEdChange()
{
    if (!IsLogWindow() || !TheEnvSettings.KSet9)
        return;
    if (const auto pattern = RstPatternFor(ModeEd->text(), TheEnvSettings.SetRST)) {
        HisEd->SetTextLimited(ApplyRstPattern(HisEd->text(), *pattern));
        MyEd->SetTextLimited(ApplyRstPattern(MyEd->text(), *pattern));
    } else if (TheEnvSettings.KSet3) {
        HisEd->SetTextLimited(fromCp932(TheEnvSettings.RST));
        MyEd->SetTextLimited(fromCp932(TheEnvSettings.RST));
    }
}

// Brings the window back to the state before an entry. The frequency and mode of a log window stay
// for the next contact, and the edit window shows its record again.
void InputWindow::ClrBtnClick(QObject* sender)
{
    // A press on button 15 that restored an entry is still followed by its click. That click
    // arrives here and would clear the entry at once, so it is used up by this flag.
    if (SkipNextClear) {
        SkipNextClear = false;
        return;
    }
    QToolTip::hideText();
    // Taken now because Idle is set back to 1 further down, before which the log view asks whether
    // an entry was under way.
    const bool started = !Idle;
    WatchMode = false;
    if (WatchDataLink::ResetSelection)
        WatchDataLink::ResetSelection();
    IchiLbl->clear();
    CallEdits = 0;
    Timer1->stop();
    Paint1->hide();
    if (Tag == kEditWindowNo) {
        ScrBar1->setFocus();
    } else if (Tag == kConditionFormNo) {
        for (int i = 1; i <= 14; ++i)
            Items[static_cast<std::size_t>(i)]->clear();
    } else {
        // The undo texts are taken from a started entry only. A second clear on the empty window
        // would otherwise write blanks over the texts that the double click needs.
        const bool keepUndo = !Idle && ClearTag == 0;
        for (int i = 1; i <= 14; ++i) {
            ByteLimitedEdit* e = Items[static_cast<std::size_t>(i)];
            if (keepUndo)
                UndoText[static_cast<std::size_t>(i)] = e->text();
            switch (i) {
            case 4:
            case 5:
                if (TheEnvSettings.KSet3)
                    e->SetTextLimited(fromCp932(TheEnvSettings.RST));
                break;
            case 6: break;
            // Comes after 4 and 5 in the loop, so the default report is in place before the
            // pattern for the kept mode is applied to it.
            case 7: ModeEdChange(); break;
            case 10:
                if (TheEnvSettings.KSet5)
                    e->SetTextLimited(fromCp932(TheEnvSettings.QSL));
                break;
            case 13:
            case 14:
                // Fields 13 and 14 use KeepRemarks[0] and KeepRemarks[1].
                if (!KeepRemarks[static_cast<std::size_t>(i - 13)])
                    e->clear();
                break;
            default: e->clear(); break;
            }
        }
    }
    (void)sender;
    if (IsLogWindow() && RigCode != 1 && TheInputSettingsDialog)
        TheInputSettingsDialog->StartRigQuery(*this);
    if (TheMainWindow && Tag != kConditionFormNo) {
        QAction* reload = TheMainWindow->findChild<QAction*>(QStringLiteral("R21"));
        // A save reloads the shared view itself and marks the reload item.
        if (SetDbsShare(0) && !(reload && reload->property("Tag").toInt() == 1))
            TheMainWindow->R21Click(false);
        // The mark counts for one clear, so the next one may reload again.
        if (reload)
            reload->setProperty("Tag", 0);
        if (started && IsLogWindow() && TheEnvSettings.KSet31 && TheMainWindow->VwrGrid1)
            TheMainWindow->VwrGrid1->SetRow(TheMainWindow->ViewerDescending ? 1
                                                                             : TheMainWindow->VwrGrid1->RowCount() - 1);
    }
    // Like SkipNextClear, ClearTag holds for one clear only.
    ClearTag = 0;
    // Date and time get their empty forms in all the windows, so this has to come before the edit
    // window reads its record back below.
    DateEd->setText(QString::fromLatin1(kEmptyDate));
    TimeEd->setText(QString::fromLatin1(kEmptyTime));
    Check2->setChecked(false);
    // The edit window's clear shows its record again, stamp and checks too,
    // read afresh: the log's current record may be another one by now.
    if (Tag == kEditWindowNo && RecordLoaded)
        ReadEditRecord(true);
    if (Tag != kEditWindowNo)
        FocusItemAt(1, 0);
    if (Tag != kConditionFormNo) {
        Idle = 1;
        FirstLbl->setText(QStringLiteral("ｺｰﾙｻｲﾝを入力しEnterを押して下さい"));
        if (!Title.isEmpty())
            setWindowTitle(Title);
    }
    if (CloseBandMatrix)
        CloseBandMatrix();
    ClearInfoPanels();
    if (MainWindow::ClosePrevQsoList)
        MainWindow::ClosePrevQsoList(Tag);
}

// ---------------------------------------------------------------- lists and undo

void InputWindow::Qbtn15MouseDown()
{
    // The time between presses is measured here. The first press starts the clock and cannot count
    // as second, since -1 stands for no earlier one. With a double-click interval of 400 ms,
    // presses at 0 and 300 count as a pair.
    const qint64 now = clickClock_.isValid() ? clickClock_.elapsed() : -1;
    const bool second = now >= 0 && now - lastClearPress_ <= QApplication::doubleClickInterval();
    if (!clickClock_.isValid())
        clickClock_.start();
    lastClearPress_ = clickClock_.elapsed();
    // The texts come back if the window is idle with an empty callsign, as it is after the first
    // click's clear, and a saved frequency shows that there is something to bring back.
    if (!second || !IsLogWindow() || !Idle || !CallsEd->text().isEmpty() || UndoText[6].isEmpty())
        return;
    for (int i = 1; i <= 14; ++i)
        Items[static_cast<std::size_t>(i)]->SetTextLimited(UndoText[static_cast<std::size_t>(i)]);
    FocusItemAt(1, 0);
    // The entry is back as it was: Enter must not date it anew.
    Idle = 0;
    SkipNextClear = true;
}

// Puts the chosen entry where it belongs: a callsign goes to field 1, a remark is inserted at the
// caret, and a frequency or mode replaces the text. Without a current row the field keeps its
// text.
void InputWindow::ListBoxPick(QListWidget* list)
{
    QListWidgetItem* picked = list->currentItem();
    const QString entry = picked ? picked->text() : QString();
    // Hiding the list moves the focus, and with it FocusItem.
    const int item = std::clamp(FocusItem, 1, 14);
    list->hide();
    if (list == CallBox) {
        if (!entry.isEmpty())
            CallsEd->SetTextLimited(entry);
        FocusItemAt(1, 0);
        return;
    }
    ByteLimitedEdit* e = Items[static_cast<std::size_t>(item)];
    if (list == RmksBox) {
        FocusItemAt(item, e->cursorPosition());
        if (!entry.isEmpty())
            e->InsertLimited(entry);
        return;
    }
    if (!entry.isEmpty()) {
        QString text = entry;
        if (list == FreqBox && entry.startsWith(QLatin1Char('.'))) {
            // ".025" keeps the MHz part: 7.000 becomes 7.025.
            const QString now = e->text();
            // Without a point, the text is cut at the first blank, and without either the entry is
            // added at the end: 14 becomes 14.025.
            int cut = static_cast<int>(now.indexOf(QLatin1Char('.')));
            if (cut < 0)
                cut = static_cast<int>(now.indexOf(QLatin1Char(' ')));
            text = cut < 0 ? now + entry : now.left(cut) + entry;
        }
        e->SetTextLimited(text);
        if (list == FreqBox)
            FreqChanged = 1;
    }
    FocusItemAt(item, static_cast<int>(e->text().size()));
}

// Handles focus and keys of the pull-down lists. True means the event is used up; for the rest,
// eventFilter asks the base class.
bool InputWindow::listEvent(QListWidget* list, QEvent* event)
{
    // A row is made current on entry, so Enter picks something at once and Delete has a row to act
    // on.
    if (event->type() == QEvent::FocusIn && list == CallBox && list->count() > 0 && !list->currentItem())
        list->setCurrentRow(0);
    // A list closes when the focus goes elsewhere in the window, but stays open when the whole
    // window loses it or a menu pops up.
    if (event->type() == QEvent::FocusOut && list->isVisible()) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            list->hide();
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: ListBoxPick(list); return true;
    case Qt::Key_Escape: {
        // Read before hiding, since hiding the list moves the focus and can change FocusItem.
        const int item = list == CallBox ? 1 : FocusItem;
        list->hide();
        FocusItemAt(item, 0);
        return true;
    }
    case Qt::Key_Delete:
        if (list == CallBox && list->currentItem()) {
            // takeItem hands the item over to the caller, so it must be deleted here. The
            // shortened history goes to the other windows right away.
            delete list->takeItem(list->currentRow());
            CopyCallHistory();
            return true;
        }
        return false;
    default: return false;
    }
}

// ---------------------------------------------------------------- hooks

void InputWindow::KQ1Click()
{
    // The array counts from 0 while the item numbers count from 1, hence the -1. Printing needs a
    // callsign that is not blank and a date whose first eight characters hold no blank; a date
    // such as "24/05/ 1" is turned down without a message.
    const QsoItems items = ItemBytes();
    const std::string& date = items[ItDate - 1];
    if (items[ItCall - 1].find_first_not_of(' ') == std::string::npos || date.size() < 8 ||
        date.substr(0, 8).find(' ') != std::string::npos)
        return;
    if (QuickQslPrint && QuickQslPrint(*this))
        QApplication::beep();
}

// Places the clock at the window's upper right corner or lets it go. It is let go only while it is
// attached to this window: another input window may have taken it over already, and must not lose
// it.
void InputWindow::AttachClock(bool show)
{
    if (!TheClockWindow)
        return;
    if (show)
        TheClockWindow->AttachClock(x() + width(), y(), this, ListOptions[8]);
    else if (TheClockWindow->Attached == this)
        TheClockWindow->AttachClock(0, 0, nullptr, false);
}
// A tick does nothing when RigCode is 1 or the settings dialog does not exist.
void InputWindow::PollRig()
{
    if (RigCode != 1 && TheInputSettingsDialog)
        TheInputSettingsDialog->PollRig(*this);
}
// The text arrives in code page 932 and is limited to the field's bytes after decoding.
void InputWindow::SetFreqEdText(const std::string& text) { FreqEd->SetTextLimited(fromCp932(text)); }
// A changed mode also reaches ModeEdChange through textChanged, so the reports can follow it.
void InputWindow::SetModeEdText(const std::string& text) { ModeEd->SetTextLimited(fromCp932(text)); }

// ---------------------------------------------------------------- events

bool InputWindow::eventFilter(QObject* watched, QEvent* event)
{
    // A real double click's second press comes as a double-click event.
    if (watched == Qbtn[15] &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        // The press is not used up, so the button still clicks; after a restore, ClrBtnClick skips
        // that click.
        Qbtn15MouseDown();
        return false;
    }
    // A button's mnemonic acts at once (Alt+A clears as F2 does, Alt+E goes
    // to Code, Alt+S saves): the animated click would act a moment later, so
    // the keys typed meanwhile would land in the field before or be wiped,
    // and the save's question would wait for nothing.
    if (event->type() == QEvent::Shortcut) {
        for (std::size_t i = 1; i <= 16; ++i)
            if (watched == Qbtn[i] && Qbtn[i]->isEnabled()) {
                Qbtn[i]->click();
                return true;
            }
        if (watched == SaveBtn && SaveBtn->isEnabled()) {
            SaveBtn->click();
            return true;
        }
    }
    if (auto* list = qobject_cast<QListWidget*>(watched))
        return listEvent(list, event) || QWidget::eventFilter(watched, event);
    const int item = itemOf(watched);
    if (item == 0)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Remembered because a move made by FocusItemAt carries another focus reason, and TextExit
        // needs to know that Tab was behind it.
        if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)
            tabHeld_ = true;
        if (InputKeyDown(item, key))
            return true;
        // Control characters below the blank go to the line edit, which leaves it its own keys
        // such as copy. The others go through the date rules, and likewise for the time below.
        if (item == 2)
            return !key->text().isEmpty() && key->text().at(0).unicode() >= 0x20 ? DateKeyPress(key) : false;
        if (item == 3)
            return !key->text().isEmpty() && key->text().at(0).unicode() >= 0x20 ? TimeKeyPress(key) : false;
        return InputKeyPress(item, key);
    }
    case QEvent::KeyRelease:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab)
            tabHeld_ = false;
        break;
    case QEvent::FocusIn: TextEnter(item); break;
    case QEvent::FocusOut: {
        // Losing the focus to another window or a popup is no exit from the field. A real exit is
        // queued until the focus change is complete, because TextExit may open a message box and
        // move the focus itself.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        const bool byTab = tabHeld_ || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
        // Reset here as well, since the release of Tab can go to the widget that got the focus.
        tabHeld_ = false;
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            QTimer::singleShot(0, this, [this, item, byTab] { TextExit(item, byTab); });
        break;
    }
    default: break;
    }
    return QWidget::eventFilter(watched, event);
}

void InputWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

void InputWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
        // The active number and the clock are set first; FormActivate then moves the focus and, in
        // the edit window, reads the record.
        WMNCActivate(isActiveWindow());
        if (isActiveWindow())
            FormActivate(this);
    }
}

void InputWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    WMMove();
}

void InputWindow::closeEvent(QCloseEvent* event)
{
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    event->accept();
    // Sent after FormCloseQuery, so a listener finds the settings already written.
    emit Closed();
}

} // namespace nubrix
