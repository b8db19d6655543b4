// The FT8 link window: refresh from the decode file, grid, Enter and Reply.
#include "ft8/Ft8Window.h"
#include "platform/FramePlacement.h"

#include "ft8/Ft8GridModel.h"
#include "engine/Nubrix50.h"
#include "ft8/Ft8Files.h"
#include "ft8/Ft8Search.h"
#include "ft8/Ft8Settings.h"
#include "ft8/Ft8MonthSplit.h"
#include "platform/MessageBox.h"
#include "platform/SystemClock.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpressionValidator>
#include <QPushButton>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QTableView>
#include <QTimer>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>

namespace nubrix {

namespace {

// Keeps a grid of fixed length in step with a growing decode file and passes new QSOs from
// wsjtx.log to the host. A timer tick drives both: it first offers one log line, then, if the
// decode file's size has changed, reads its tail, makes rows of it, adds the Before and User texts
// and replaces Rows. Rows stays oldest first, and the Descending option is applied when a grid row
// is turned into an index. Filters and options change a member and then call Reread, which forces
// a tick; busy_ keeps ticks from rebuilding rows while other work is under way.
const unsigned kDefaultColours[6] = {0x0040FF40, 0x00FF9797, 0x000080FF, 0x00FFFF00, 0x00FF80FF, 0x0000FFFF};

// Accepts hexadecimal after a 0x prefix and decimal otherwise, so "0x000080FF" and "33023" give
// the same colour. Empty text, or a character left over after the number, gives def.
unsigned parseColour(const std::string& text, unsigned def)
{
    if (text.empty())
        return def;
    char* end = nullptr;
    // A bare "0x" is too short for the hexadecimal branch; the decimal parse stops at the x and
    // def is returned.
    unsigned long v = text.size() > 2 && (text[1] == 'x' || text[1] == 'X') ? std::strtoul(text.c_str() + 2, &end, 16)
                                                                            : std::strtoul(text.c_str(), &end, 10);
    return end && *end == '\0' ? static_cast<unsigned>(v) : def;
}

} // namespace

// Red sits in the lowest byte, as in a Windows COLORREF: 0x000080FF becomes red 255, green 128,
// blue 0.
QColor ToQColor(unsigned bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// Splits at commas outside quotes and drops the quotes: 1,"a,b",c gives 1 then a,b then c and two
// empty items. The result has at least five items, so callers may index 0 to 4 even for the empty
// text RowAt returns when no row is selected.
std::vector<std::string> SplitFt8Row(const std::string& row)
{
    std::vector<std::string> items;
    std::string cur;
    bool quoted = false;
    for (std::size_t i = 0; i < row.size(); ++i) {
        char c = row[i];
        // A quote opens an item only at its very start; one met later in an unquoted item is kept
        // as an ordinary character.
        if (c == '"' && (quoted || cur.empty())) {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            items.push_back(std::move(cur));
            // A moved-from string has an unspecified value, so it is cleared before the next item
            // is collected.
            cur.clear();
        } else {
            cur += c;
        }
    }
    items.push_back(std::move(cur));
    items.resize(std::max<std::size_t>(items.size(), 5));
    return items;
}

// --- Window --------------------------------------------------------------

Ft8Window::Ft8Window(Ft8Host& host, QWidget* parent) : QMainWindow(parent), host_(host)
{
    LocalNow = LocalClockNow;
    setObjectName("Ft8Win");
    // Rows holds kRows entries from the start, blank ones here, so grid rows map to indexes before
    // the first file is read.
    Rows.assign(kRows, ",,,,");
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    Panel1 = new QLabel(QString::fromUtf8("ＪＴ-Zad'o 停止中..."), central);
    Panel1->setObjectName("Panel1");
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->hide();
    layout->addWidget(Panel1);
    FtGrid1 = new QTableView(central);
    FtGrid1->setObjectName("FtGrid1");
    model_ = new Ft8GridModel(*this);
    FtGrid1->setModel(model_);
    FtGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    FtGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    FtGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FtGrid1->verticalHeader()->hide();
    // Saved widths are the operator's, however narrow.
    FtGrid1->horizontalHeader()->setMinimumSectionSize(0);
    FtGrid1->setWordWrap(false);
    // The filter sees Return and Escape before the table does; eventFilter passes them to
    // FtGrid1KeyPress.
    FtGrid1->installEventFilter(this);
    connect(FtGrid1, &QTableView::doubleClicked, this, [this] { FtGrid1DblClick(); });
    layout->addWidget(FtGrid1);
    auto* bottom = new QHBoxLayout;
    TimeChk = new QCheckBox(central);
    TimeChk->setObjectName("TimeChk");
    Speed2 = new QPushButton(QString::fromUtf8("　時刻同期"), central);
    Speed2->setObjectName("Speed2");
    Speed2->setToolTip(QString::fromUtf8("表示されている局と時刻を同期します。"));
    Speed2->setEnabled(false);
    // Ticking the box arms the button. Speed2Click disarms it again, so a clock change takes two
    // deliberate steps.
    connect(TimeChk, &QCheckBox::toggled, Speed2, &QPushButton::setEnabled);
    connect(Speed2, &QPushButton::clicked, this, [this] { Speed2Click(); });
    bottom->addWidget(TimeChk);
    bottom->addWidget(Speed2);
    bottom->addStretch();
    layout->addLayout(bottom);

    Group1 = new QGroupBox(QString::fromUtf8("表示モードとリンク設定"), central);
    Group1->setObjectName("Group1");
    auto* form = new QFormLayout(Group1);
    // The index is the check box's number. Null entries are numbers without a box here, and
    // ShowGroup1 and BitBtn1Click leave the same numbers out of their loops.
    const char* const checkTexts[11] = {nullptr,
                                        "選択セル行を選択したままスクロールしない",
                                        "Beforeの重複を表示しない",
                                        "交信結果を入力画面に転送する",
                                        nullptr,
                                        nullptr,
                                        "行番号を表示しない",
                                        "交信時刻は time_offを転送",
                                        "特定局－３を色分けする",
                                        "UDPを使う",
                                        "新しい順に表示する"};
    for (int i = 1; i <= 10; ++i) {
        if (!checkTexts[i])
            continue;
        auto* c = new QCheckBox(QString::fromUtf8(checkTexts[i]), Group1);
        c->setObjectName(QString("Check%1").arg(i));
        Checks[static_cast<std::size_t>(i)] = c;
        form->addRow(c);
    }
    Combo1 = new QComboBox(Group1);
    Combo1->setObjectName("Combo1");
    // ShowGroup1 and BitBtn1Click translate the item index into bits of Check (0 cut, 1 all
    // digits, 2 none), so the items must keep this order. The same holds for Combo2 below.
    Combo1->addItems({QString::fromUtf8("kHz未満をカットして転送"), QString::fromUtf8("周波数は全桁転送する"),
                      QString::fromUtf8("周波数は転送しない")});
    form->addRow(Combo1);
    Combo2 = new QComboBox(Group1);
    Combo2->setObjectName("Combo2");
    Combo2->addItems({QString::fromUtf8("入力ウインドウに転送のみ"), QString::fromUtf8("QSOデータ登録確認あり"),
                      QString::fromUtf8("即QSOデータを登録")});
    form->addRow(Combo2);
    auto edit = [&](const char* name, const char* label) {
        auto* e = new QLineEdit(Group1);
        e->setObjectName(name);
        e->installEventFilter(this);
        form->addRow(QString::fromUtf8(label), e);
        return e;
    };
    Edit2 = edit("Edit2", "Before 開始レコード");
    Edit3 = edit("Edit3", "Before 最大数");
    Edit5 = edit("Edit5", "更新間隔(0.1秒)");
    // The pattern also lets an empty field or a lone minus through; toInt makes 0 of these, and
    // ClampFt8Panel then raises it to the field's lowest value.
    for (auto* e : {Edit2, Edit3, Edit5})
        e->setValidator(new QRegularExpressionValidator(QRegularExpression("-?[0-9]*"), e));
    Edit4 = edit("Edit4", "モード");
    Edit1 = edit("Edit1", "特定局－３");
    Edit7 = edit("Edit7", "自局コール");
    Edit7->setValidator(new QRegularExpressionValidator(QRegularExpression("[A-Za-z0-9]*"), Edit7));
    ColourBtn = new QPushButton(QString::fromUtf8("色設定"), Group1);
    ColourBtn->setObjectName("ColourBtn");
    ColourBtn->setToolTip(QString::fromUtf8(
        "CQ局などの色を設定します。\rShiftキーを押しながらメニューを\rクリックすると初期値に戻ります。"));
    ColourMenu = new QMenu(ColourBtn);
    const char* const colourNames[6] = {"CQ1", "CQ2", "N2", "N7", "N8", "N10"};
    const char* const colourTexts[6] = {"CQメッセージ【B4】", "CQメッセージ【1st】", "自局あてメッセージ",
                                        "特定局を選択－１",   "特定局を選択－２",    "特定局を選択－３"};
    // The position i is also the slot in Colours and the number in the CQB4 key, so names, texts
    // and default colours must stay in the same order.
    for (int i = 0; i < 6; ++i) {
        auto* a = ColourMenu->addAction(QString::fromUtf8(colourTexts[i]), this, [this, i] {
            ColourClick(i, QApplication::keyboardModifiers() & Qt::ShiftModifier);
        });
        a->setObjectName(colourNames[i]);
        ColourItems[static_cast<std::size_t>(i)] = a;
    }
    ColourBtn->setMenu(ColourMenu);
    BitBtn1 = new QPushButton("OK", Group1);
    BitBtn1->setObjectName("BitBtn1");
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    form->addRow(ColourBtn, BitBtn1);
    Group1->hide();
    layout->addWidget(Group1);

    Group2 = new QGroupBox(QString::fromUtf8("Message検索"), central);
    Group2->setObjectName("Group2");
    auto* find = new QHBoxLayout(Group2);
    FindEdit = new QLineEdit(Group2);
    FindEdit->setObjectName("FindEdit");
    FindEdit->installEventFilter(this);
    FindUp = new QPushButton(QString::fromUtf8("↑検索"), Group2);
    FindUp->setObjectName("FindUp");
    FindDown = new QPushButton(QString::fromUtf8("↓検索"), Group2);
    FindDown->setObjectName("FindDown");
    FindClear = new QPushButton(QString::fromUtf8("クリア"), Group2);
    FindClear->setObjectName("FindClear");
    FindBack = new QPushButton(QString::fromUtf8("戻る"), Group2);
    FindBack->setObjectName("FindBack");
    connect(FindUp, &QPushButton::clicked, this, [this] { FindMessage(true); });
    connect(FindDown, &QPushButton::clicked, this, [this] { FindMessage(false); });
    connect(FindClear, &QPushButton::clicked, this, [this] {
        FindEdit->clear();
        // clear() emits no textEdited, so the connection below does not see it and the hit is
        // forgotten here.
        lastHit_ = -1;
    });
    connect(FindBack, &QPushButton::clicked, this, [this] { HideGroup2(); });
    // Typing a new text starts the search afresh from the newest or oldest row instead of next to
    // the old text's hit.
    connect(FindEdit, &QLineEdit::textEdited, this, [this] { lastHit_ = -1; });
    for (QWidget* w : {static_cast<QWidget*>(FindEdit), static_cast<QWidget*>(FindUp), static_cast<QWidget*>(FindDown),
                       static_cast<QWidget*>(FindClear), static_cast<QWidget*>(FindBack)})
        find->addWidget(w);
    Group2->hide();
    layout->addWidget(Group2);
    setCentralWidget(central);

    auto* file = menuBar()->addMenu(QString::fromUtf8("ファイル(&F)"));
    ALL2 = file->addAction(QString::fromUtf8("WSJT-X～ALL.txt を開く(&O)"), this, [this] { ALL2Click(false); });
    ALL2->setObjectName("ALL2");
    ALL3 = file->addAction(QString::fromUtf8("JTDX ～ALL.txtを開く(&J)"), this, [this] { ALL2Click(true); });
    ALL3->setObjectName("ALL3");
    file->addSeparator();
    // The ten actions are made once and only relabelled, shown or hidden by UpdateRecentMenu;
    // action i stands for RecentFiles[i].
    for (int i = 0; i < 10; ++i) {
        auto* a = file->addAction(QString(), this,
                                  [this, i] { FFClick(i, QApplication::keyboardModifiers() & Qt::ShiftModifier); });
        a->setObjectName(QString("FF%1").arg(i));
        FF[static_cast<std::size_t>(i)] = a;
    }
    file->addSeparator();
    ALLBUN = file->addAction(QString::fromUtf8("ALL.TXTを月ごとに分割する(&B)"), this, [this] { ALLBUNClick(); });
    ALLBUN->setObjectName("ALLBUN");
    file->addAction(QString::fromUtf8("閉じる(&X)"), this, [this] { close(); });

    auto* view = menuBar()->addMenu(QString::fromUtf8("表示(&V)"));
    auto* forced = view->addMenu(QString::fromUtf8("wsjtx.logから強制転送(&W)"));
    const char* const forcedTexts[5] = {"最新の交信(&W)", "一つ前の交信", "二つ前の交信", "三つ前の交信",
                                        "四つ前の交信"};
    for (int i = 0; i < 5; ++i) {
        auto* a = forced->addAction(QString::fromUtf8(forcedTexts[i]), this, [this, i] { ForcedTransfer(i); });
        a->setObjectName(QString("Forced%1").arg(i));
        ForcedItems[static_cast<std::size_t>(i)] = a;
    }
    ForcedItems[0]->setShortcut(host_.ForcedTransferKeys());
    N1 = view->addAction(QString::fromUtf8("特定局を選択－１　"), this,
                         [this] { N1Click(false, QApplication::keyboardModifiers() & Qt::ShiftModifier); });
    N1->setObjectName("N1");
    N1->setShortcut(Qt::Key_F3);
    N4 = view->addAction(QString::fromUtf8("特定局を選択－２　"), this,
                         [this] { N1Click(true, QApplication::keyboardModifiers() & Qt::ShiftModifier); });
    N4->setObjectName("N4");
    N4->setShortcut(Qt::Key_F4);
    Reload1 = view->addAction(QString::fromUtf8("再読み込み(&R)"), this, [this] { Reread(); });
    Reload1->setShortcut(Qt::Key_F5);
    Link1 = view->addAction(QString::fromUtf8("表示モードとリンク設定(&L)..."), this, [this] { ShowGroup1(); });
    Link1->setShortcut(Qt::Key_F6);
    Find1 = view->addAction(QString::fromUtf8("Message検索(&F)"), this, [this] { ShowGroup2(); });
    Find1->setObjectName("Find1");
    Find1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    GridLoc1 = view->addAction(QString::fromUtf8("グリッド・ロケーター計算(&G)"), this,
                               [this] { host_.GridLocatorFromClipboard(); });
    GridLoc1->setObjectName("GridLoc1");
    Top1 = menuBar()->addAction(QString::fromUtf8("先頭へ(&T)"), this, [this] { GoFirst(); });
    Bottom1 = menuBar()->addAction(QString::fromUtf8("最後へ(&B)"), this, [this] { GoLast(); });
    CQ3 = menuBar()->addAction(QString::fromUtf8("CQのみ(&C)"), this, [this] { ToggleCq(); });
    P3 = menuBar()->addAction(QString::fromUtf8("/Pのみ(&P)"), this, [this] { TogglePortable(); });
    BandN1 = menuBar()->addAction(QString::fromUtf8("Band(&N)"), this, [this] { BandN1Click(); });
    BandN1->setObjectName("BandN1");
    FreQ1 = menuBar()->addAction(QString::fromUtf8("Freq(&Q)"), this, [this] { FreQ1Click(); });
    FreQ1->setObjectName("FreQ1");

    Timer1 = new QTimer(this);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Udp = new Ft8UdpLink(this);
    // Has to come last: it sets the timer's interval and the grid's column widths, so both objects
    // must exist.
    LoadSettings();
}

Ft8Window::~Ft8Window() = default;

// Fills the members from the host's store, forcing numbers into range on the way, because the
// stored text need not have come from the settings panel. It neither opens the UDP link nor starts
// the timer; FormShow does that.
void Ft8Window::LoadSettings()
{
    auto read = [&](const char* key, const char* def) { return host_.ReadString(key, def); };
    // Counted in tenths of a second: 6 gives a 600 ms interval, and the limits 1 and 25 give 100
    // ms and 2.5 s.
    Polling = std::clamp(std::atoi(read("Polling", "6").c_str()), 1, 25);
    Timer1->setInterval(Polling * 100);
    ModeFilter = read("Mode", "FT8,FT4");
    LoadColours();
    const Ft8WindowBounds b = ParseFt8Window(read("Window", ""));
    if (b.hasBounds)
        PlaceFrame(this, b.left, b.top, b.width, b.height);
    // Column 0 is left out because its width follows the NoRowNumbers option; the stored widths
    // belong to columns 1 to 5.
    for (int i = 0; i < 5; ++i)
        FtGrid1->setColumnWidth(i + 1, b.widths[static_cast<std::size_t>(i)]);
    BandState = b.bandState;
    RecentFiles.clear();
    for (int i = 0; i < 10; ++i) {
        // Paths are stored as CP932 bytes. Empty slots are skipped, so the list closes up and a
        // file may move to a lower number.
        QString f = fromCp932(read(("Txt" + std::to_string(i)).c_str(), ""));
        if (!f.trimmed().isEmpty())
            RecentFiles << f;
    }
    MyCall = read("MyCall", "");
    if (MyCall.empty())
        MyCall = host_.OwnCall();
    Call3 = read("Call3", "");
    Check = std::atoi(read("Check", "204").c_str());
    std::string b4 = read("B4", "1,5");
    // One key holds both numbers: "3,20" gives first record 3, since atoi stops at the comma, and
    // maximum 20. Without a comma the maximum is 5.
    FirstRecord = std::max(1, std::atoi(b4.c_str()));
    auto comma = b4.find(',');
    BeforeMax = std::max(5, comma == std::string::npos ? 5 : std::atoi(b4.c_str() + comma + 1));
    UdpHost = QString::fromStdString(read("UDPhost", "127.0.0.1"));
    UdpPort = std::atoi(read("UDPport", "2237").c_str());
    WsjtClass = read("WsjtClass", "Qt5152QWindowIcon");
    JtdxClass = read("JtdxClass", "Qt5151QWindowIcon");
    AllTxtPath = fromCp932(read("AllTxt", ""));
    if (AllTxtPath.isEmpty())
        AllTxtPath = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/WSJT-X/All.txt";
}

void Ft8Window::SaveSettings()
{
    host_.WriteString("Check", std::to_string(Check));
    host_.WriteString("B4", std::to_string(FirstRecord) + "," + std::to_string(BeforeMax));
    host_.WriteString("Mode", ModeFilter);
    host_.WriteString("AllTxt", toCp932(AllTxtPath));
    host_.WriteString("Polling", std::to_string(Polling));
    host_.WriteString("MyCall", MyCall);
    host_.WriteString("Call3", Call3);
    // Writes all ten slots, empty ones too; otherwise an entry removed from a shortened list would
    // come back at the next load.
    for (int i = 0; i < 10; ++i)
        host_.WriteString("Txt" + std::to_string(i), i < RecentFiles.size() ? toCp932(RecentFiles[i]) : std::string());
    Ft8WindowBounds b;
    const QRect g = StoredFrame(this);
    b.left = g.x();
    b.top = g.y();
    b.width = g.width();
    b.height = g.height();
    for (int i = 0; i < 5; ++i)
        b.widths[static_cast<std::size_t>(i)] = FtGrid1->columnWidth(i + 1);
    b.bandState = BandState;
    host_.WriteString("Window", Ft8WindowText(b));
}

void Ft8Window::LoadColours()
{
    for (int i = 0; i < 6; ++i)
        Colours[static_cast<std::size_t>(i)] =
            parseColour(host_.ReadString("CQB4" + std::to_string(i), ""), kDefaultColours[i]);
}

// Shift resets all six colours, whichever item was clicked. Both ways write to the store first and
// then reload, so Colours always shows what a later start will read.
void Ft8Window::ColourClick(int n, bool shift)
{
    if (n < 0 || n > 5)
        return;
    if (shift) {
        for (int i = 0; i < 6; ++i)
            host_.WriteString("CQB4" + std::to_string(i), "");
    } else {
        const QColor old = ToQColor(Colours[static_cast<std::size_t>(n)]);
        // PickColour, when set, answers in place of the dialog. A cancelled dialog returns an
        // invalid colour, and nothing is written.
        const QColor c = PickColour ? PickColour(old) : QColorDialog::getColor(old, this);
        if (!c.isValid())
            return;
        // Packs the bytes in the order ToQColor unpacks them: red 255, green 128, blue 0 is stored
        // as 0x000080FF.
        const unsigned bgr = static_cast<unsigned>(c.red()) | (static_cast<unsigned>(c.green()) << 8) |
            (static_cast<unsigned>(c.blue()) << 16);
        host_.WriteString("CQB4" + std::to_string(n), QString::asprintf("0x%08X", bgr).toStdString());
    }
    LoadColours();
    FtGrid1->viewport()->update();
}

// Fills the controls from the members each time, so edits that were never confirmed with OK do not
// survive a reopening.
void Ft8Window::ShowGroup1()
{
    for (int i : {1, 2, 3, 6, 7, 8, 10}) {
        static const int bits[11] = {
            0, KeepSelected, NoDuplicates, TransferResults, 0, 0, NoRowNumbers, TimeOff, StationThree, 0, Descending};
        Checks[static_cast<std::size_t>(i)]->setChecked(Check & bits[i]);
    }
    // The bit says off while the box says use, hence the inversion here and again in BitBtn1Click.
    Checks[9]->setChecked(!(Check & UdpOff));
    // Should both bits be set, None wins over AllDigits, the same precedence TransferWsjtxLogQso
    // applies. Combo2 likewise puts saving at once before asking.
    Combo1->setCurrentIndex((Check & FreqNone) ? 2 : (Check & FreqAllDigits) ? 1 : 0);
    Combo2->setCurrentIndex((Check & SaveAtOnce) ? 2 : (Check & SaveAsking) ? 1 : 0);
    Edit1->setText(fromCp932(Call3));
    Edit2->setText(QString::number(FirstRecord));
    Edit3->setText(QString::number(BeforeMax));
    Edit4->setText(fromCp932(ModeFilter));
    Edit5->setText(QString::number(Polling));
    Edit7->setText(fromCp932(MyCall));
    Group1->show();
}

// Takes the panel's values through ClampFt8Panel, rebuilds Check from the controls, applies both,
// saves and rereads. The order matters at the end: ApplyUdp may set UdpOff, and SaveSettings must
// store that result.
void Ft8Window::BitBtn1Click()
{
    Ft8PanelValues v;
    v.firstRecord = Edit2->text().toInt();
    v.beforeMax = Edit3->text().toInt();
    v.polling = Edit5->text().toInt();
    v.call3 = toCp932(Edit1->text());
    v.myCall = toCp932(Edit7->text());
    v.stationThree = Checks[8]->isChecked();
    v = ClampFt8Panel(v, host_.OwnCall());
    FirstRecord = v.firstRecord;
    BeforeMax = v.beforeMax;
    Call3 = v.call3;
    MyCall = v.myCall;
    Polling = v.polling;
    Timer1->setInterval(Polling * 100);
    ModeFilter = toCp932(Edit4->text().trimmed());
    // ShowAtStart has no control in this panel, so it is carried over. Every other bit is rebuilt
    // from zero; a new bit without a control must be added to this mask or OK will erase it.
    int check = Check & ShowAtStart;
    // Entries 8 and 9 are zero because they are handled apart below: station three uses the
    // clamped value and UDP is inverted.
    static const int bits[11] = {0, KeepSelected, NoDuplicates, TransferResults, 0, 0, NoRowNumbers, TimeOff, 0,
                                 0, Descending};
    for (int i : {1, 2, 3, 6, 7, 10})
        if (Checks[static_cast<std::size_t>(i)]->isChecked())
            check |= bits[i];
    if (v.stationThree)
        check |= StationThree;
    if (!Checks[9]->isChecked())
        check |= UdpOff;
    check |= Combo1->currentIndex() == 1 ? FreqAllDigits : Combo1->currentIndex() == 2 ? FreqNone : 0;
    check |= Combo2->currentIndex() == 1 ? SaveAsking : Combo2->currentIndex() == 2 ? SaveAtOnce : 0;
    Check = check;
    // Shows the clamped result: a call under four bytes disappears from the field, and its box is
    // cleared with it.
    Edit1->setText(fromCp932(Call3));
    Checks[8]->setChecked(v.stationThree);
    // Width 0 hides the number column, which works because the header's minimum section size was
    // set to 0.
    FtGrid1->setColumnWidth(0, (Check & NoRowNumbers) ? 0 : FtGrid1->fontMetrics().horizontalAdvance("1,5") + 8);
    // ApplyUdp only ever opens the link, so switching it off needs its own call.
    if (Check & UdpOff)
        Udp->Close();
    else
        ApplyUdp();
    SaveSettings();
    Reread();
}

// Does nothing when the link is open already or when port or host is unusable, so FormShow and
// BitBtn1Click can both call it freely. After a failed open the UdpOff bit stops further attempts
// until the option is switched on again.
void Ft8Window::ApplyUdp()
{
    if (!(Check & UdpOff) && UdpPort > 0 && !UdpHost.trimmed().isEmpty() && !Udp->IsOpen()) {
        if (!Udp->Open(static_cast<quint16>(UdpPort), UdpHost)) {
            // Said, not silent: Replies would otherwise just never happen.
            Check |= UdpOff;
            hhMessageBox(QString::fromUtf8("UDPポート %1 を開けません！").arg(UdpPort), QString(),
                         MB_OK | MB_ICONWARNING);
        }
    }
}

// Brings the window to life at each show: month file, title, menu, UDP, first reading, timer. The
// month file is settled first because everything after it works with AllTxtPath.
void Ft8Window::FormShow()
{
    // The month is taken in UTC. On 1 May 2024 UTC a path ending in 202404_ALL.TXT becomes
    // 202405_All.txt in the same folder.
    const QString month = MonthDecodeFile(AllTxtPath, UtcNow().date());
    if (month != AllTxtPath) {
        AllTxtPath = month;
        QFile f(ResolveIgnoringCase(month));
        // An empty file is made when the new month has none yet, so the existence test further
        // down passes and no file dialog appears merely because nothing has been decoded this
        // month.
        if (!f.exists() && f.open(QIODevice::WriteOnly))
            f.close();
    }
    setWindowTitle(QString::fromUtf8("ＪＴ-Zad'o ～ ") + AllTxtPath);
    FtGrid1->setColumnWidth(0, (Check & NoRowNumbers) ? 0 : 40);
    UpdateRecentMenu();
    ApplyUdp();
    // The dialog opened here does not block; the reading and the timer below start at once, and
    // the chosen file arrives later through OpenDecodeFile.
    if (!QFileInfo::exists(ResolveIgnoringCase(AllTxtPath)))
        ALL2Click(false);
    Reread();
    Timer1->start();
}

// Undoes what FormShow started. The timer stops first, so no tick runs while the settings are
// saved and the link is closed.
bool Ft8Window::FormCloseQuery()
{
    Timer1->stop();
    SaveSettings();
    Udp->Close();
    return true;
}

void Ft8Window::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // Spontaneous show events come from the window system, such as a restore from the taskbar, and
    // must not repeat the start-up steps.
    if (!e->spontaneous())
        FormShow();
}

void Ft8Window::closeEvent(QCloseEvent* e)
{
    FormCloseQuery();
    // Ignoring the event and hiding keeps the object with its rows, filters and log position. With
    // result transfer on, QSOs logged while the window was hidden are therefore picked up after
    // the next show.
    e->ignore();
    hide();
}

void Ft8Window::OpenDecodeFile(const QString& path)
{
    AllTxtPath = path;
    // path may refer to an element of RecentFiles itself, as FFClick passes one. It must not be
    // used after this assignment; AllTxtPath already holds the text.
    RecentFiles = AddRecentDecodeFile(RecentFiles, path);
    UpdateRecentMenu();
    // Another folder's wsjtx.log: its QSOs so far are not transferred.
    logSeen_ = false;
    setWindowTitle(QString::fromUtf8("ＪＴ-Zad'o ～ ") + AllTxtPath);
    Reread();
}

void Ft8Window::ALL2Click(bool jtdx)
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + (jtdx ? "/JTDX" : "/WSJT-X");
    const QString title = QString::fromUtf8(jtdx ? "JTDX のALL.TXTファイルを開く" : "WSJT-XのALL.TXTファイルを開く");
    // PickDecodeFile, when set, replaces the dialog and answers immediately; an empty path means
    // nothing was chosen.
    if (PickDecodeFile) {
        const QString path = PickDecodeFile(title, folder);
        if (!path.isEmpty())
            OpenDecodeFile(path);
        return;
    }
    // Not a nested loop: the shown window keeps refreshing meanwhile.
    auto* d = new QFileDialog(this, title, folder, "All.txt (*.txt)");
    d->setObjectName("OpenDialog");
    // The dialog deletes itself on closing, so no pointer to it is kept.
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setFileMode(QFileDialog::ExistingFile);
    connect(d, &QFileDialog::fileSelected, this, [this](const QString& path) { OpenDecodeFile(path); });
    d->open();
}

// Shift removes the entry instead of opening it. The removal reaches the store with the next
// SaveSettings.
void Ft8Window::FFClick(int i, bool shift)
{
    if (i < 0 || i >= RecentFiles.size())
        return;
    if (shift) {
        RecentFiles.removeAt(i);
        UpdateRecentMenu();
    } else {
        OpenDecodeFile(RecentFiles[i]);
    }
}

void Ft8Window::UpdateRecentMenu()
{
    for (int i = 0; i < 10; ++i) {
        QAction* a = FF[static_cast<std::size_t>(i)];
        // A file that is missing now is only hidden, not dropped from the list, so it reappears
        // once it exists again and the other entries keep their numbers.
        const bool there = i < RecentFiles.size() && QFileInfo::exists(ResolveIgnoringCase(RecentFiles[i]));
        a->setText(there ? QString("&%1 %2").arg(i).arg(RecentFiles[i]) : QString());
        a->setVisible(there);
    }
}

// The timer rests while searching, because lastHit_ is an index into Rows and a periodic refresh
// would move the messages under it. HideGroup2 starts it again.
void Ft8Window::ShowGroup2()
{
    Timer1->stop();
    Group2->show();
    FindEdit->setFocus();
}

void Ft8Window::HideGroup2()
{
    Group2->hide();
    Timer1->start();
}

// Translates the direction on screen into older or newer, searches, and selects the hit. A miss
// leaves both the last hit and the selection as they were.
bool Ft8Window::FindMessage(bool up)
{
    // The grid's up is older rows, except in descending order.
    const bool older = (Check & Descending) ? !up : up;
    const int hit = FindFt8Message(Rows, toCp932(FindEdit->text()), older, lastHit_);
    if (hit < 0)
        return false;
    lastHit_ = hit;
    const int n = static_cast<int>(Rows.size());
    // Turns the list index into a grid row counted from 1. With 100 rows, index 99, the newest, is
    // row 1 in descending order and row 100 otherwise.
    SelectRow((Check & Descending) ? n - hit : hit + 1);
    return true;
}

void Ft8Window::ForcedTransfer(int n)
{
    // A value that differs from the decode file's size makes the next tick rebuild the rows, so a
    // QSO saved by this transfer can appear in Before.
    lastSize_ = 100;
    TransferWsjtxLogQso(n);
}

// No file that passes the tick's minimum size has size 0, so the tick sees a change and reads. If
// that tick hands over a log line first, the rows follow at the next one.
void Ft8Window::Reread()
{
    lastSize_ = 0;
    Timer1Timer();
    GoLast();
}

QString Ft8Window::WsjtxLogPath() const
{
    return ResolveIgnoringCase(QFileInfo(AllTxtPath).absolutePath() + "/wsjtx.log");
}

// Works in two ways. For n from 0 to 4 it takes the complete line that many places before the
// newest, for the menu; for a greater n, such as the timer's 10, it takes the first line after
// logDone_. It returns true only when the host accepted the QSO.
bool Ft8Window::TransferWsjtxLogQso(int n)
{
    // Checks first: a line that arrives while the log is busy waits.
    if (host_.Paused())
        return false;
    QFile f(WsjtxLogPath());
    const bool exists = f.exists();
    const qint64 size = f.size();
    if (n > 4 && (!exists || size < logDone_)) {
        // No log yet, or one begun anew: every line it gets from now on is
        // a new QSO, the first one included.
        logSeen_ = true;
        logDone_ = 0;
    }
    // A missing log reports size 0 and ends here too, after the reset above has been noted.
    if (size <= 9)
        return false;
    const FreqTransfer freq = (Check & FreqNone) ? FreqTransfer::None
        : (Check & FreqAllDigits)                ? FreqTransfer::AllDigits
                                                 : FreqTransfer::CutBelowKhz;
    int choice = (Check & SaveAtOnce) ? 2 : (Check & SaveAsking) ? 1 : 0;
    std::optional<std::string> line;
    qint64 after = logDone_;
    if (n >= 0 && n <= 4) {
        // A menu transfer never saves unasked.
        choice = std::min(choice, 1);
        // The last 64 KiB are enough for the five newest lines. A line cut at the start of that
        // block does no harm, since counting runs from the end.
        if (!f.open(QIODevice::ReadOnly) || !f.seek(std::max<qint64>(0, size - 65536)))
            return false;
        QByteArray tail = f.read(65536);
        line = CompleteLineFromEnd(std::string_view(tail.constData(), static_cast<std::size_t>(tail.size())), n);
    } else {
        if (!logSeen_) {
            // The first look: what the log holds was transferred before.
            logSeen_ = true;
            logDone_ = size;
            return false;
        }
        // An unchanged size means nothing new. A shrunken log was reset above, so otherwise there
        // are bytes after logDone_ to read.
        if (size == logDone_ || !f.open(QIODevice::ReadOnly) || !f.seek(logDone_))
            return false;
        QByteArray rest = f.read(65536);
        // Takes one line per call; if several are waiting, they go to the host on successive ticks
        // in the order they were logged.
        auto first = FirstCompleteLine(std::string_view(rest.constData(), static_cast<std::size_t>(rest.size())));
        if (!first)
            return false; // the line is still being written
        line = first->first;
        // Points just past the line feed: from position 1000, a line of 80 bytes including its end
        // gives 1080, where the next read begins.
        after = logDone_ + static_cast<qint64>(first->second);
    }
    if (!line)
        return false;
    // A blank line is stepped over without asking the host. For a menu transfer after still equals
    // logDone_, so the position does not move.
    if (line->find_first_not_of(" \t") == std::string::npos) {
        logDone_ = after;
        return false;
    }
    // When the host refuses, logDone_ stays put and the timer offers the same line again at its
    // next tick.
    if (!host_.TransferQso(ParseWsjtxLogLine(*line, Check & TimeOff, freq), choice))
        return false;
    // Menu transfers leave the position alone, so the timer still hands over new lines in their
    // order.
    if (n > 4)
        logDone_ = after;
    return true;
}

// Corrects the local clock by the time offset of the selected decode: CorrectedClock moves the
// current time back for a positive offset and forward for a negative one.
void Ft8Window::Speed2Click()
{
    const auto items = SplitFt8Row(RowAt(SelectedRow()));
    // With no row selected, or a blank one, items[1] is empty and holds no number, so the click
    // ends here.
    const auto dt = DtMillis(items[1]);
    if (!dt)
        return;
    // The row keeps its old offset after the clock has moved; a second click would apply the same
    // correction twice.
    Speed2->setEnabled(false);
    if (*dt == 0)
        return;
    const bool ok = SetLocalTime(CorrectedClock(LocalNow(), *dt));
    TimeChk->setChecked(false);
    Speed2->setEnabled(false);
    std::string shown = DtText(items[1]);
    // Pads to four characters so signs and digits line up: "0.3" gets one blank in front, "-0.3"
    // stays as it is.
    if (shown.size() < 4)
        shown.insert(0, 4 - shown.size(), ' ');
    if (ok)
        hhMessageBox(QString::fromStdString(shown) +
                         QString::fromUtf8(" 秒校正しました。\r\r次の受信シーケンスで確認してください。"),
                     QString(), MB_OK | MB_ICONINFORMATION);
    else
        hhMessageBox(QString::fromUtf8("時刻の変更ができません！\r管理者権限で動作させてみてください。"), QString(),
                     MB_OK | MB_ICONWARNING);
}

void Ft8Window::ALLBUNClick()
{
    // Message boxes run their own event loop, so timer ticks still arrive. The flag keeps them
    // from reading the decode file while it is being split; log transfers come before that test
    // and go on.
    busy_ = true;
    const std::string yymm = UtcNow().toString("yyMM").toStdString();
    const QString path = ResolveIgnoringCase(AllTxtPath);
    if (!AllTxtSplitNeeded(path, yymm)) {
        hhMessageBox(QString::fromUtf8("分割する必要はありません。"), QString(), MB_OK | MB_ICONINFORMATION);
    } else if (hhMessageBox(QString::fromUtf8("ALL.TXTファイルから前月分までのデータを分割します。\rよろしいですか？"),
                            QString(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        AllTxtSplit r = SplitAllTxtByMonth(path, yymm);
        QApplication::restoreOverrideCursor();
        if (r.kind == AllTxtSplit::WriteFailed)
            hhMessageBox(QString::fromUtf8("以下のファイルが書き込めません！\r") + r.failed.join("\r"), QString(),
                         MB_OK | MB_ICONWARNING);
        else if (r.kind == AllTxtSplit::Split)
            hhMessageBox(QString::fromUtf8("ALL.TXTファイルを %1個に分割しました。").arg(r.files), QString(),
                         MB_OK | MB_ICONINFORMATION);
    }
    busy_ = false;
    // The split may have changed the file, so the rows are built again whatever was answered.
    Reread();
}

// Returns the Before text for a padded call key, walking the log only when the cache has none.
// Band state, band and options are not part of the key, so Timer1Timer must clear the cache
// whenever one of them changes.
std::string Ft8Window::BeforeOf(const std::string& key)
{
    if (auto it = beforeCache_.find(key); it != beforeCache_.end())
        return it->second;
    BeforeBuilder b(BandState, Band, Check & NoDuplicates, BeforeMax, ModeFilter);
    // The builder's answer goes back to the host: false means the text is complete and no further
    // QSOs are wanted.
    host_.Before(key, FirstRecord, [&](const Ft8Qso& q) { return b.Add(q.freq, q.mode, q.qslReceived, q.date); });
    // Bounds the memory in a long session; texts dropped here are simply built again when needed.
    if (beforeCache_.size() > 50000)
        beforeCache_.clear();
    return beforeCache_.emplace(key, b.Text()).first->second;
}

// One refresh step. Cheap tests come first, so a tick with nothing new ends early; after that the
// rows are built completely in local variables and swapped into Rows at the end.
void Ft8Window::Timer1Timer()
{
    // A transferred QSO ends the tick. Further log lines and the grid wait for the next one, a
    // fraction of a second later.
    if ((Check & TransferResults) && TransferWsjtxLogQso(10))
        return;
    if (busy_)
        return;
    if (host_.Paused()) {
        Panel1->show();
        return;
    }
    Panel1->hide();
    const QString path = ResolveIgnoringCase(AllTxtPath);
    const qint64 size = QFileInfo(path).size();
    // The size alone marks a change, so a file rewritten to exactly the same length is noticed
    // only through Reread.
    if (size == lastSize_ || size < 10)
        return;
    auto text = ReadDecodeTail(path, size);
    // lastSize_ is not updated yet, so a failed read is tried again at the next tick.
    if (!text)
        return;
    busy_ = true;
    lastSize_ = size;
    std::string kept;
    // Remembers the row by its text, because new decodes shift the row numbers.
    if (Check & KeepSelected)
        kept = RowAt(SelectedRow());

    // The views point into text, which therefore has to stay alive and unchanged until the rows
    // are made. Empty lines are left out.
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text->size();) {
        auto nl = text->find('\n', start);
        std::size_t end = nl == std::string::npos ? text->size() : nl;
        if (end > start)
            lines.emplace_back(std::string_view(*text).substr(start, end - start));
        // Without a final line feed this lands beyond the end of the text, which ends the loop.
        start = end + 1;
    }
    const AllTxtLayout layout = lines.empty() ? AllTxtLayout::SixDigit : DetectAllTxtLayout(lines.front());
    // Splitting by month is offered only for the six-digit layout.
    ALLBUN->setEnabled(layout == AllTxtLayout::SixDigit);
    // State 0 does not limit Before to a band, so the menu keeps its plain caption; with no lines
    // the band last seen stays in force.
    if (BandState != 0 && !lines.empty()) {
        std::string f = CurrentBandText(*text, layout);
        Band = FreqPCheck(f.c_str());
        BandN1->setText(QString::fromStdString(f) + "(&N)");
    }
    // A station's Before is walked once, not again at each refresh, until
    // the log or the settings that shape it change.
    const auto stamp = host_.LogStamp();
    const std::string beforeKey = stamp ? *stamp + "|" + std::to_string(BandState) + "," + std::to_string(Band) + "," +
            std::to_string(Check & NoDuplicates) + "," + std::to_string(BeforeMax) + "," + std::to_string(FirstRecord) +
            "," + ModeFilter
                                        : std::string();
    // Without a stamp a change in the log cannot be noticed, so the cache is dropped at each
    // refresh. It then still spares repeated walks for a station that appears in several rows.
    if (!stamp || beforeKey != beforeStamp_)
        beforeCache_.clear();
    beforeStamp_ = beforeKey;
    AllTxtRowMaker maker(layout, {CqOnly, PortableOnly, FreqFilter});
    std::vector<AllTxtRow> made;
    // One maker takes the lines in file order, because it remembers the band from line to line to
    // place the separator rows.
    for (auto l : lines)
        maker.Take(l, made);
    std::vector<std::string> rows;
    rows.reserve(made.size());
    for (auto& r : made) {
        if (!r.separator && !r.call.empty()) {
            // Portable suffixes are removed before the lookup: K1ABC/P is looked up as K1ABC,
            // padded to 12 characters. Separators and messages without a callsign get neither
            // Before nor User text.
            std::string key = CallKey(BaseCall(r.call));
            r.text += BeforeOf(key);
            r.text += host_.UserMarks(key);
        }
        if (r.text.size() > 512)
            r.text.resize(512);
        rows.push_back(std::move(r.text));
    }
    // Keeps the newest kRows rows by dropping from the front. Shorter results are filled up at the
    // front below, so the newest row is always the last element, which RowAt, GoFirst and GoLast
    // rely on.
    if (rows.size() > static_cast<std::size_t>(kRows))
        rows.erase(rows.begin(), rows.end() - kRows);
    rows.insert(rows.begin(), kRows - rows.size(), ",,,,");
    Rows = std::move(rows);
    model_->Reset();
    if (Check & KeepSelected) {
        // The first row with the same text wins. If the row has scrolled out, or its Before text
        // has changed, nothing matches and no row is selected here.
        for (int r = 1; r <= kRows && !kept.empty(); ++r)
            if (RowAt(r) == kept) {
                SelectRow(r);
                break;
            }
    }
    busy_ = false;
}

// Converts a grid row counted from 1 into an element of Rows, reversed for descending order. Row
// 0, meaning no selection, gives an empty text. The reference is good only until the next refresh
// replaces Rows, so keep a copy beyond that.
const std::string& Ft8Window::RowAt(int row) const
{
    static const std::string none;
    if (row < 1 || row > static_cast<int>(Rows.size()))
        return none;
    std::size_t i =
        (Check & Descending) ? Rows.size() - static_cast<std::size_t>(row) : static_cast<std::size_t>(row - 1);
    return Rows[i];
}

int Ft8Window::SelectedRow() const
{
    auto idx = FtGrid1->currentIndex();
    return idx.isValid() ? idx.row() + 1 : 0;
}

void Ft8Window::SelectRow(int row)
{
    if (row < 1 || row > model_->rowCount())
        return;
    // Column 1 is made current, since column 0 has no width when row numbers are hidden.
    FtGrid1->setCurrentIndex(model_->index(row - 1, 1));
    FtGrid1->scrollTo(model_->index(row - 1, 1));
}

void Ft8Window::GoFirst()
{
    for (int r = 1; r <= kRows; ++r)
        if (RowAt(r).size() > 7) {
            SelectRow(r);
            return;
        }
}

// Goes to the newest decode, row 1 in descending order. Called from Reread, it also replaces the
// selection that KeepSelected has just restored.
void Ft8Window::GoLast() { SelectRow((Check & Descending) ? 1 : kRows); }

std::string Ft8Window::SelectedCall() const
{
    auto items = SplitFt8Row(RowAt(SelectedRow()));
    std::string call;
    return ParseCallFromMessage(items[2], call) ? call : std::string();
}

// Shared by the event filter and the double click. A paused host gets no callsign, and neither
// does a row whose message names no station.
void Ft8Window::FtGrid1KeyPress(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        std::string call = SelectedCall();
        if (!call.empty() && !host_.Paused())
            host_.HandCall(call);
    } else if (key == Qt::Key_Escape) {
        host_.FocusInput();
    }
}

void Ft8Window::FtGrid1DblClick()
{
    auto items = SplitFt8Row(RowAt(SelectedRow()));
    // The decoder to the front; where the desktop allows none, nothing more.
    const ForeignWindowQuery decoder = DecoderWindowQuery(Udp->ClientOf(items[1], items[2]), WsjtClass, JtdxClass);
    if (!decoder.classes.empty())
        BringForeignWindowToFront(decoder);
    // With the link open the reply goes to the decoder over UDP; without it the double click acts
    // like Return and hands the callsign to the input.
    if (!Udp->IsOpen()) {
        FtGrid1KeyPress(Qt::Key_Return);
        return;
    }
    Udp->ReplyToDecode(items[1], items[2]);
}

// Serves both station slots by choosing references to the members. Shift, or a row without a
// callsign, empties the slot, which is marked by the word Check; a callsign can occupy just one
// slot, so choosing it here empties the other if it held the same.
void Ft8Window::N1Click(bool second, bool shift)
{
    std::string& mine = second ? Station2 : Station1;
    std::string& other = second ? Station1 : Station2;
    QAction* action = second ? N4 : N1;
    const QString caption = QString::fromUtf8(second ? "特定局を選択－２　" : "特定局を選択－１　");
    std::string call = shift ? std::string() : SelectedCall();
    if (call.empty()) {
        mine = "Check";
        action->setText(caption);
    } else {
        mine = call;
        action->setText(caption + fromCp932(call));
        if (other == mine) {
            other = "Check";
            (second ? N1 : N4)->setText(QString::fromUtf8(second ? "特定局を選択－１　" : "特定局を選択－２　"));
        }
    }
    // The stations do not enter into the row texts, so a repaint is enough and no reread is
    // needed.
    FtGrid1->viewport()->update();
}

// Cycles 0, 1, 2 and back to 0. Only state 0 sets the caption here; in the others Timer1Timer
// writes the current band into it. The reread is needed because Before depends on the state.
void Ft8Window::BandN1Click()
{
    BandState = (BandState + 1) % 3;
    if (BandState == 0)
        BandN1->setText(QString::fromUtf8("Band(&N)"));
    Reread();
}

void Ft8Window::FreQ1Click()
{
    if (FreqFilter == 0) {
        auto items = SplitFt8Row(RowAt(SelectedRow()));
        int af = AudioFrequency(items[1]);
        // 0 means no filter and -1 means the row has no frequency, so neither can be switched on.
        if (af <= 0)
            return;
        FreqFilter = af;
        FreQ1->setText(QString::asprintf("%d(&Q)", af));
    } else {
        FreqFilter = 0;
        FreQ1->setText(QString::fromUtf8("Freq(&Q)"));
    }
    Reread();
}

void Ft8Window::ToggleCq()
{
    CqOnly = !CqOnly;
    CQ3->setText(QString::fromUtf8(CqOnly ? "CQ(&C)" : "CQのみ(&C)"));
    // Filtered lines never reach Rows, so switching the filter either way has to read the file
    // again.
    Reread();
}

void Ft8Window::TogglePortable()
{
    PortableOnly = !PortableOnly;
    P3->setText(QString::fromUtf8(PortableOnly ? "/P(&P)" : "/Pのみ(&P)"));
    Reread();
}

bool Ft8Window::eventFilter(QObject* o, QEvent* e)
{
    if (o == FindEdit && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
            // Return searches upwards on screen, Shift+Return downwards.
            FindMessage(!(k->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    if ((o == Edit1 || o == Edit7) && e->type() == QEvent::KeyPress) {
        int key = static_cast<QKeyEvent*>(e)->key();
        // These keys are swallowed in the two callsign fields, so they neither act on the field
        // nor travel on to the window.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)
            return true;
    }
    if (o == FtGrid1 && e->type() == QEvent::KeyPress) {
        int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            FtGrid1KeyPress(key);
            // Returning true keeps the table from handling the key a second time.
            return true;
        }
    }
    return QMainWindow::eventFilter(o, e);
}

void Ft8Window::SetLookupCallsign(const std::string&) { }

} // namespace nubrix
