// The environment settings dialog: its eight tabs, showing the record,
// Save and the handlers of its buttons.
#include "core/EnvSettingsDialog.h"

#include "core/HelpersUi.h"
#include "core/InputWindow.h"
#include "engine/Nubrix50.h"
#include "platform/Help.h"
#include "platform/MessageBox.h"
#include "platform/SystemClock.h"
#include "platform/TextCodec.h"
#include "rig/PortList.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStorageInfo>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace nubrix {

namespace {

// Captions of KSet1..KSet31 (2, 6, 8 and 12 are the folder boxes).
const char* const kKSetCaptions[32] = {"",
                                       "前回の交信内容から氏名をコピーする",
                                       "コール・テキストのヒット",
                                       "このRSTを初期値とする=>",
                                       "システムフォントを使う",
                                       "QSL欄の初期値とする =>",
                                       "JCC/Gコードでテキスト表示",
                                       "[Tab]キーでクリア",
                                       "NUBRIX E-Mail QSLのヒット",
                                       "599形式指定:",
                                       "UTC表示は[01:23Z]形式",
                                       "最終データの日付時間をコピーする",
                                       "JPEG画像のヒット",
                                       "データ登録時確認あり",
                                       "｢QSL受領ﾏｰｸ｣では未受領ﾃﾞｰﾀのみ表示",
                                       "使用QSOデータ名を表示する",
                                       "起動中に入力ｳｲﾝﾄﾞｳ表示",
                                       "ｺｰﾙｻｲﾝは横ｽｸﾛｰﾙしない",
                                       "登録したﾃﾞｰﾀのWkd/Cfmﾁｪｯｸあり",
                                       "ワッチデータを使用する",
                                       "QSOデータの共有オープン",
                                       "DX局でも日本語IMEを起動する",
                                       "方位と距離を表示する",
                                       "方位の矢印を表示する",
                                       "年を４桁で表示",
                                       "QSL受領あきらめﾏｰｸはQSL未着で表示しない",
                                       "標準メッセージ",
                                       "ｺｰﾙｻｲﾝ･ﾒﾓは取込後クリアする",
                                       "ｺｰﾙｻｲﾝ欄で[Esc]を押すと閉じる",
                                       "Remarks欄の!文字列!表示",
                                       "バンド・モード別状況表示",
                                       "ﾒｲﾝｳｲﾝﾄﾞｳ上の前回QSOを表示"};

// KSet50..KSet56 and Kset57: QCount option bits 0x01-0x10, 0x80, 0x100, 0x200.
const char* const kOptionCaptions[8] = {"サフィックス検索はリストV・Wも対象",
                                        "サフィックス検索はコールサインのみ表示",
                                        "コールサイン欄の空白は\"/\"とする",
                                        "過去の交信からQTHをコピーする",
                                        "前回のQSL欄をコピーする",
                                        "一行おきに色を付ける",
                                        "英字の検索は大文字・小文字を区別する",
                                        "第２のWebサーバーを使う"};
// Bit i belongs to caption i. The gaps at 0x20 and 0x40 are deliberate: those two bits hold the
// half-ticked states of KSet1 and KSet11, so a new option must not take them.
const int kOptionBits[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x80, 0x100, 0x200};

// The index is the number in RigComUse. Entries 1 to 7 are the rig ports with a COM number beside
// them, 12 is shown on the first tab and 11 on the last.
const char* const kRigComCaptions[13] = {"モード情報はリグに送らない",
                                         "リグと接続　　COM",
                                         "リグと接続　　COM",
                                         "リグと接続　　COM",
                                         "リグと接続　　COM",
                                         "リグと接続　　COM",
                                         "リグと接続　　COM",
                                         "リグと接続　　COM",
                                         "終了時CAT-OFF",
                                         "ICOM CI-Ⅴ接続２とする",
                                         "確定後はリグから取得しない",
                                         "QSOデータの二重化",
                                         "↑新規作成する"};
// Entry 0 is a filler, because the rig ports count from 1.
const char* const kRigPortNames[8] = {"",       "ICOM CI-Ⅴ接続１", "KENWOOD-1", "KENWOOD-2",
                                      "FT-847", "FT-920",          "FT-1000MP", "JST-245"};
// The position in this list is the value kept in SrCom[7] and SrCom[8], so reordering or inserting
// a speed changes the meaning of settings already stored. FormShow clamps to 0..4 to match the
// five entries.
const char* const kSpeeds[5] = {"1200bps", "4800bps", "9600bps", "19200bps", "38400bps"};
// Bps7..Bps19: the groups of radio buttons and their captions.
const char* const kBpsCaptions[13] = {"4800bps",    "9600bps",    "38400bps",   "4800bps",    "9600bps",
                                      "1ｽﾄｯﾌﾟﾋﾞｯﾄ", "2ｽﾄｯﾌﾟﾋﾞｯﾄ", "1ｽﾄｯﾌﾟﾋﾞｯﾄ", "2ｽﾄｯﾌﾟﾋﾞｯﾄ", "モード名１",
                                      "モード名２", "モード名３", "38400bps"};
// The numbers are indexes into Bps and kBpsCaptions, and -1 pads a group that has two buttons.
// Index 12 belongs to the second group although it is numbered after the others.
const int kBpsGroups[5][3] = {{0, 1, 2}, {3, 4, 12}, {5, 6, -1}, {7, 8, -1}, {9, 10, 11}};
const char* const kBpsGroupTitles[5] = {"KENWOOD-2", "FT-847", "KENWOOD-1 ｽﾄｯﾌﾟﾋﾞｯﾄ", "KENWOOD-2 ｽﾄｯﾌﾟﾋﾞｯﾄ",
                                        "モードの表記"};

const char* const kKetaNames[8] = {"Call", "His", "My", "Freq", "Mode", "Name", "QTH", "Remarks"};
const int kKetaMin[8] = {10, 3, 3, 7, 4, 12, 28, 54};
const int kKetaMax[8] = {20, 12, 12, 16, 16, 64, 128, 254};

// The order must match the targets in gridColourOf. There are twelve items for eleven colours,
// since items 2 and 4 both set List.
const char* const kGridColourItems[12] = {
    "メインウインドウ",   "2nd-QSO一覧", "編集データ一覧", "JCC入力用",          "複合条件検索", "DXコード入力",
    "コールサイン・メモ", "QTHで検索",   "ユーザーリスト", "マスターデータ一覧", "Wkd/Cfm状況",  "ワッチデータ"};

// Entries of the shortcut lists, named after the items they go to.
const char* const kShortcutNames[kShortCuts] = {
    // PopUp 0-16
    "ﾊﾞｯｸｱｯﾌﾟ", "前回QSO一覧", "コールサイン・メモ", "JCC/JCG/DXコード入力", "<市>コード入力", "<郡>コード入力",
    "<区>コード入力", "<町>コード入力", "<村>コード入力", "QTH検索メニュー", "入力環境設定", "全項目をコピー",
    "全項目貼り付け", "貼り付け", "クイックQSL印刷", "コールサインをWebで検索", "バンド・モード別状況",
    // Input 17-37
    "登録", "ワッチデータ", "Callへジャンプ", "Dateへジャンプ", "Timeへジャンプ", "Hisへジャンプ", "Myへジャンプ",
    "Freqへジャンプ", "Modeへジャンプ", "Codeへジャンプ", "G･Lへジャンプ", "QSLへジャンプ", "Nameへジャンプ",
    "QTHへジャンプ", "Remarks1へジャンプ", "Remarks2へジャンプ", "リグの周波数を設定", "リグの周波数再読込",
    "VFOの切替え", "PTTの on/off", "最終データからQTHコピー",
    // Main 38-53
    "コールサインで検索", "JCC/JCGコードで検索", "レコード番号で検索", "文字列検索", "文字列検索（前へ）",
    "文字列検索（次へ）", "コールサインを含む", "氏名を含む", "QTHを含む", "Remarksを含む", "QSL受領マーク",
    "QSL未着一覧", "QSL受領・発行状況", "QSL未着一覧（コールサイン順）", "FT8へ渡す", "ワッチデータ一覧",
    // QthKey 54-75
    "QTH検索 市・郡", "QTH検索 市・郡（同じバンド）", "QTH検索 市・郡（同じモード）",
    "QTH検索 市・郡（同じバンド・モード）", "QTH検索 区・町・村", "QTH検索 区・町・村（同じバンド）",
    "QTH検索 区・町・村（同じモード）", "QTH検索 区・町・村（同じバンド・モード）", "メイン QTH検索 1",
    "メイン QTH検索 2", "メイン QTH検索 3", "メイン QTH検索 4", "メイン QTH検索 5", "メイン QTH検索 6",
    "メイン QTH検索 7", "メイン QTH検索 8", "メイン QTH検索 9", "メイン QTH検索 10", "メイン QTH検索 11",
    "メイン QTH検索 12", "メイン QTH検索 13", "メイン QTH検索 14"};

// Literals in this source are UTF-8, unlike the settings texts, which are CP932 and go through
// fromCp932 and toCp932.
QString u(const char* s) { return QString::fromUtf8(s); }

// The range also acts on loading: a stored value outside lo..hi is pulled to the nearer end when
// FormShow sets it, and the next Save writes the pulled value back.
QSpinBox* spin(const QString& name, int lo, int hi, QWidget* parent)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(lo, hi);
    return s;
}

QLineEdit* edit(const QString& name, QWidget* parent)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    return e;
}

QPushButton* button(const QString& name, const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

// The style sheet wants #rrggbb, so the stored value is converted first. The default row colour
// 13500365 is 0xCDFFCD, that is blue 205, green 255, red 205.
void paintButton(QPushButton* b, std::int32_t colour)
{
    b->setStyleSheet(QStringLiteral("background-color: %1").arg(StoredColour(colour).name()));
}

// Key codes of the store (virtual key + 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt) from a key sequence.
std::int16_t shortcutCode(const QKeySequence& keys)
{
    // An empty field means no shortcut, which the store keeps as 0.
    if (keys.isEmpty())
        return 0;
    // Just the first key press of the sequence counts; the edit field can record several, but a
    // stored code has room for one key with its modifiers.
    const int mods = (keys[0].keyboardModifiers() & Qt::ShiftModifier ? 0x2000 : 0) |
        (keys[0].keyboardModifiers() & Qt::ControlModifier ? 0x4000 : 0) |
        (keys[0].keyboardModifiers() & Qt::AltModifier ? 0x8000 : 0);
    // This inverts ShortCutToKeys by trying each virtual key until one gives the wanted sequence,
    // so the key table exists in one place. Ctrl+S is found at vk 0x53 as 0x4053. If two virtual
    // keys give the same sequence, the lower one is stored.
    for (int vk = 1; vk < 0x100; ++vk) {
        // Alt sets the top bit, so the value goes through the unsigned type before it becomes
        // negative. Alt with key 0x70 is 0x8070, which is stored as -32656.
        const auto code = static_cast<std::int16_t>(static_cast<std::uint16_t>(vk | mods));
        if (ShortCutToKeys(code) == QKeySequence(keys[0]))
            return code;
    }
    // A key without a virtual key in the table is stored like an empty field, so the entry loses
    // its shortcut.
    return 0;
}

} // namespace

QCheckBox* EnvSettingsDialog::box(const QString& name, const QString& text, QWidget* parent)
{
    auto* b = new QCheckBox(text, parent);
    b->setObjectName(name);
    return b;
}

// Builds the tabs, then the buttons and the clock timer, and fills the widgets last. The order of
// the build calls matters twice over: it fixes the tab indexes pageChanged relies on, and later
// pages use widgets made by earlier ones (buildPage3 needs KSet_[26], buildPage6 needs
// RigCom_[11]). The store and the record are held by reference and must outlive the dialog.
EnvSettingsDialog::EnvSettingsDialog(SettingsStore& store, EnvSettings& env, QWidget* parent)
    : QDialog(parent), store_(store), access_(store), env_(env)
{
    setObjectName(QStringLiteral("KForm"));
    setWindowTitle(u("環境設定"));
    auto* top = new QVBoxLayout(this);
    PageC1 = new QTabWidget(this);
    PageC1->setObjectName(QStringLiteral("PageC1"));
    top->addWidget(PageC1);
    buildPage1();
    buildPage2();
    buildPage3();
    buildPage4();
    buildPage5();
    buildKeysPage();
    buildPullDownPage();
    buildPage6();
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* save = button(QStringLiteral("SaveBtn"), u("保存(&S)"), this);
    auto* cancel = button(QStringLiteral("CanBtn1"), u("キャンセル"), this);
    row->addWidget(save);
    row->addWidget(cancel);
    top->addLayout(row);
    connect(save, &QPushButton::clicked, this, [this] { SaveBtnClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] { CanBtn1Click(); });
    // Connected after the pages are added, because adding the first tab already emits
    // currentChanged and pageChanged uses clockTimer_, which is created just below.
    connect(PageC1, &QTabWidget::currentChanged, this, [this](int i) { pageChanged(i); });
    clockTimer_ = new QTimer(this);
    // Five ticks a second keep the shown seconds close to the real ones. The timer is not started
    // here; pageChanged runs it while the clock tab is in front.
    clockTimer_->setInterval(200);
    connect(clockTimer_, &QTimer::timeout, this, [this] {
        ClockGroup_->setText(u("PCの時刻校正 ") + LocalClockNow().toString(QStringLiteral("HH:mm:ss")));
    });
    // This must come after every page is built, since it writes into widgets on all tabs and the
    // toggles it causes run updateStates.
    FormShow();
}

EnvSettingsDialog::~EnvSettingsDialog() = default;

// Lays out KSet1 to KSet16 with box n in row n - 1. Companion widgets follow the same rule, so
// Edit2 sits in row 2 beside KSet3 and Edit6 in row 8 beside KSet9.
void EnvSettingsDialog::buildPage1()
{
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    for (int n = 1; n <= 16; ++n) {
        KSet_[n] = box(QStringLiteral("KSet%1").arg(n), u(kKSetCaptions[n]), page);
        g->addWidget(KSet_[n], n - 1, 0);
    }
    // These two boxes have a third, half-ticked state. It is not kept in KSet, where it counts as
    // off, but in the QCount[1] bits 0x20 for KSet1 and 0x40 for KSet11.
    KSet_[1]->setTristate(true);
    KSet_[11]->setTristate(true);
    Edit_[2] = edit(QStringLiteral("Edit2"), page); // RST beside KSet3
    Edit_[7] = edit(QStringLiteral("Edit7"), page); // QSL beside KSet5
    Edit_[6] = edit(QStringLiteral("Edit6"), page); // SetRST beside KSet9
    g->addWidget(Edit_[2], 2, 1);
    g->addWidget(Edit_[7], 4, 1);
    g->addWidget(Edit_[6], 8, 1);
    // Filters the whole text, so pasted characters are caught as well: "5x9" becomes "59". The
    // signal textEdited is emitted for user input and not for setText, so the correction does not
    // call this again.
    connect(Edit_[2], &QLineEdit::textEdited, this, [this](const QString& t) {
        QString d;
        for (QChar c : t)
            if (AcceptsRstKey(c))
                d += c;
        if (d != t)
            Edit_[2]->setText(d);
    });
    // Folder boxes and their buttons (Speed19..Speed23 act as a click on the box).
    struct Folder {
        // Number of the KSet box; the row of the button is derived from it.
        int kset;
        // Ident in section Kankyo. chooseFolder also picks the matching member of the record by
        // this text.
        const char* key;
        const char* title;
        const char* speed;
    };
    const Folder folders[4] = {{12, "JpgPath", "JPEG画像のフォルダ", "Speed19"},
                               {2, "TxtPath", "TXTファイルのフォルダ", "Speed20"},
                               {6, "TxtPath2", "TXTファイルのフォルダ", "Speed21"},
                               {8, "nQSL", "nQSL画像のフォルダ", "Speed22"}};
    for (const Folder& f : folders) {
        QCheckBox* b = KSet_[f.kset];
        auto* sp = button(QString::fromLatin1(f.speed), QStringLiteral("..."), page);
        sp->setMaximumWidth(30);
        g->addWidget(sp, f.kset - 1, 2);
        const QString title = u(f.title);
        const char* key = f.key;
        // Uses clicked and not toggled, so that setChecked in FormShow or chooseFolder does not
        // open the folder choice. The key pointer refers to a literal and stays valid after the
        // local table is gone.
        connect(b, &QCheckBox::clicked, this, [this, b, key, title] { chooseFolder(b, key, title); });
        // The button toggles the box, so the folder choice opens when the box was off; when it was
        // on, the click turns it off.
        connect(sp, &QPushButton::clicked, this, [b] { b->click(); });
    }
    // Placed in row 1 beside KSet2, because updateStates enables it only while that box is ticked
    // and its folder is known.
    RigCom_[12] = box(QStringLiteral("RigCom12"), u(kRigComCaptions[12]), page);
    g->addWidget(RigCom_[12], 1, 1);
    auto* wins = new QHBoxLayout;
    // Box n stands for window 'A' + n, so the five boxes are LOG-B to LOG-F. InChk[0] has no box.
    for (int n = 1; n <= 5; ++n) {
        InChk_[n] = box(QStringLiteral("In_Chk%1").arg(n), QStringLiteral("LOG-%1").arg(QChar('A' + n)), page);
        wins->addWidget(InChk_[n]);
    }
    g->addLayout(wins, 16, 0, 1, 3);
    // updateStates touches widgets of later tabs, so no box with this connection may be toggled
    // before all pages are built.
    connect(KSet_[4], &QCheckBox::toggled, this, [this] { updateStates(); });
    PageC1->addTab(page, u("設定１"));
}

// The left column holds KSet17 to KSet31 in row n - 17, while r counts the rows of the labelled
// fields on the right independently.
void EnvSettingsDialog::buildPage2()
{
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    for (int n = 17; n <= 31; ++n) {
        KSet_[n] = box(QStringLiteral("KSet%1").arg(n), u(kKSetCaptions[n]), page);
        g->addWidget(KSet_[n], n - 17, 0);
    }
    // The index is the number in Edit_, by which FormShow and CollectInput find the field.
    // Changing it here without them would put a text into another setting.
    const struct {
        int index;
        const char* label;
    } edits[] = {{1, "タイトル"},
                 {3, "Wkd/Cfm除外QSLマーク"},
                 {4, "QSL未着マーク"},
                 {8, "Ins"},
                 {10, "QSL不要のプリフィックス"}};
    int r = 0;
    for (const auto& e : edits) {
        Edit_[e.index] = edit(QStringLiteral("Edit%1").arg(e.index), page);
        g->addWidget(new QLabel(u(e.label), page), r, 1);
        g->addWidget(Edit_[e.index], r++, 2);
    }
    ExPref1_ = edit(QStringLiteral("ExPref1"), page);
    ExPref2_ = edit(QStringLiteral("ExPref2"), page);
    Rmks1_ = edit(QStringLiteral("Rmks1"), page);
    Rmks2_ = edit(QStringLiteral("Rmks2"), page);
    TkCall_ = edit(QStringLiteral("TkCall"), page);
    // Prefixes are kept in capitals. setText moves the cursor to the end, so its place is saved
    // and restored to let the user type in the middle of the text.
    for (QLineEdit* p : {ExPref1_, ExPref2_})
        connect(p, &QLineEdit::textEdited, p, [p](const QString& t) {
            if (t != t.toUpper()) {
                const int c = p->cursorPosition();
                p->setText(t.toUpper());
                p->setCursorPosition(c);
            }
        });
    const std::pair<const char*, QLineEdit*> more[] = {{"Area1 プリフィックス", ExPref1_},
                                                       {"Area2 プリフィックス", ExPref2_},
                                                       {"Remarks１初期値", Rmks1_},
                                                       {"Remarks２初期値", Rmks2_},
                                                       {"特定局のコールサイン", TkCall_}};
    for (const auto& [label, e] : more) {
        g->addWidget(new QLabel(u(label), page), r, 1);
        g->addWidget(e, r++, 2);
    }
    selColour_ = button(QStringLiteral("Speed7"), u("特定局の色"), page);
    g->addWidget(selColour_, r++, 2);
    // The colour goes into the dialog's own copy selCl_ and reaches the record through Save.
    connect(selColour_, &QPushButton::clicked, this, [this] { pickColour(selCl_, selColour_); });
    QCount_ = spin(QStringLiteral("QCount"), 0, 999999, page);
    g->addWidget(new QLabel(u("交信数のカウント"), page), r, 1);
    g->addWidget(QCount_, r++, 2);
    PageC1->addTab(page, u("設定２"));
}

void EnvSettingsDialog::buildPage3()
{
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    for (int i = 0; i < 8; ++i) {
        // The last box is named with a small s, Kset57, unlike the seven before it; a lookup by
        // object name must use that spelling.
        const QString name = i == 7 ? QStringLiteral("Kset57") : QStringLiteral("KSet%1").arg(50 + i);
        KSet5x_[i] = box(name, u(kOptionCaptions[i]), page);
        g->addWidget(KSet5x_[i], i, 0, 1, 2);
    }
    // Box 5 carries bit 0x80, the alternate row colour, and its button can be used only while it
    // is ticked.
    connect(KSet5x_[5], &QCheckBox::toggled, this, [this] { updateStates(); });
    auto* speed2 = button(QStringLiteral("Speed2"), u("ｸﾞﾘｯﾄﾞ色"), page);
    connect(speed2, &QPushButton::clicked, this, [this] { gridColourMenu(); });
    fontButton_ = button(QStringLiteral("Speed1"), u("グリッドのフォント"), page);
    connect(fontButton_, &QPushButton::clicked, this, [this] {
        bool ok = false;
        // Offers fixed-pitch fonts and starts from the font in use. A cancelled dialog leaves both
        // font_ and fontChosen_ as they were.
        const QFont f = QFontDialog::getFont(&ok, font_, this, u("フォント"), QFontDialog::MonospacedFonts);
        if (!ok)
            return;
        font_ = f;
        // Passed on as FontChosen, so that saving can tell a font picked here from the one that
        // was merely loaded.
        fontChosen_ = true;
    });
    historyColour_ = button(QStringLiteral("Speed8"), u("交信履歴の文字色"), page);
    connect(historyColour_, &QPushButton::clicked, this, [this] { pickColour(historyCl_, historyColour_); });
    altColour_ = button(QStringLiteral("Speed9"), u("一行おきの色"), page);
    connect(altColour_, &QPushButton::clicked, this, [this] { pickColour(altCl_, altColour_); });
    // Spin_ is shared between two tabs: 7 and 8 are line spacing and message font size, while 0 to
    // 6 are the position fields made by buildPage4.
    Spin_[7] = spin(QStringLiteral("Spin7"), -99, 999, page);
    Spin_[8] = spin(QStringLiteral("Spin8"), -99, 999, page);
    // The first eight rows are taken by the option boxes.
    int r = 8;
    for (QWidget* w : {static_cast<QWidget*>(speed2), static_cast<QWidget*>(fontButton_),
                       static_cast<QWidget*>(historyColour_), static_cast<QWidget*>(altColour_)})
        g->addWidget(w, r++, 0);
    g->addWidget(new QLabel(u("グリッドの行間"), page), r, 0);
    g->addWidget(Spin_[7], r++, 1);
    g->addWidget(new QLabel(u("メッセージのフォントサイズ"), page), r, 0);
    g->addWidget(Spin_[8], r++, 1);
    // KSet_[26] was created by buildPage2, which therefore has to run before this page.
    connect(KSet_[26], &QCheckBox::toggled, this, [this] { updateStates(); });
    PageC1->addTab(page, u("設定３"));
}

// Holds three independent parts: setting the PC clock, the station position with its locator, and
// the widths of the input fields. The clock button and the width button act at once; the position
// waits for Save.
void EnvSettingsDialog::buildPage4()
{
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    ClockGroup_ = new QLabel(u("PCの時刻校正"), page);
    ClockGroup_->setObjectName(QStringLiteral("GroupBox4"));
    g->addWidget(ClockGroup_, 0, 0, 1, 4);
    Spin01_ = spin(QStringLiteral("Spin01"), 0, 23, page);
    Spin02_ = spin(QStringLiteral("Spin02"), 0, 59, page);
    Spin03_ = spin(QStringLiteral("Spin03"), 0, 59, page);
    auto* apply = button(QStringLiteral("Speed3"), u("適用"), page);
    g->addWidget(Spin01_, 1, 0);
    g->addWidget(Spin02_, 1, 1);
    g->addWidget(Spin03_, 1, 2);
    g->addWidget(apply, 1, 3);
    connect(apply, &QPushButton::clicked, this, [this] {
        // The date is taken from the running clock and just the time of day is replaced.
        QDateTime t = LocalClockNow();
        t.setTime(QTime(Spin01_->value(), Spin02_->value(), Spin03_->value()));
        // When the clock cannot be set, the fields return to the present time so that they do not
        // show a time that was never applied.
        if (!SetSystemLocalTime(t)) {
            hhMessageBox(u("不正な時刻、又は権限がありません！"), windowTitle(), MB_ICONERROR);
            const QTime now = LocalClockNow().time();
            Spin01_->setValue(now.hour());
            Spin02_->setValue(now.minute());
            Spin03_->setValue(now.second());
        }
    });

    const char* const posLabels[7] = {"東経（度）", "分", "秒", "北緯（度）", "分", "秒", "エリア"};
    // Degrees, minutes and seconds each have a range on both sides of zero, so a western or
    // southern position can be entered with negative numbers. The seventh field is the call area,
    // 0 to 9.
    const int lo[7] = {-180, -59, -59, -90, -59, -59, 0};
    const int hi[7] = {180, 59, 59, 90, 59, 59, 9};
    for (int i = 0; i < 7; ++i) {
        Spin_[i] = spin(QStringLiteral("Spin%1").arg(i), lo[i], hi[i], page);
        // Fields go three to a line, each line taking a label row and a value row. Field 4, the
        // minutes of latitude, has its label in row 4 and its value in row 5, column 1.
        g->addWidget(new QLabel(u(posLabels[i]), page), 2 + (i / 3) * 2, i % 3);
        g->addWidget(Spin_[i], 3 + (i / 3) * 2, i % 3);
    }
    // Stepping up from 9 continues at 0.
    Spin_[6]->setWrapping(true);
    Edit_[9] = edit(QStringLiteral("Edit9"), page);
    g->addWidget(Edit_[9], 7, 1, 1, 2);
    GlLabel_ = new QLabel(QStringLiteral("GL:"), page);
    GlLabel_->setObjectName(QStringLiteral("GlLabel"));
    g->addWidget(GlLabel_, 7, 0);
    auto* b4 = button(QStringLiteral("Button4"), u("&G･L計算"), page);
    auto* s14 = button(QStringLiteral("Speed14"), u("Google Mapから"), page);
    auto* b5 = button(QStringLiteral("Button5"), u("緯度経度待避"), page);
    auto* b6 = button(QStringLiteral("Button6"), u("復帰"), page);
    Combo1_ = new QComboBox(page);
    Combo1_->setObjectName(QStringLiteral("Combo1"));
    g->addWidget(b4, 8, 0);
    g->addWidget(s14, 8, 1);
    g->addWidget(b5, 8, 2);
    g->addWidget(Combo1_, 9, 0, 1, 2);
    g->addWidget(b6, 9, 2);
    connect(b4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(b5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(b6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(s14, &QPushButton::clicked, this, [this] {
        std::string six;
        // Without a usable position on the clipboard the fields keep their values.
        if (!GridLocatorFromClipboard(&six))
            return;
        IntListReader r(six);
        // The clipboard gives latitude first.
        const int lat[3] = {r.Next(), r.Next(), r.Next()};
        // Braced initialisers are evaluated left to right, so the six calls take the numbers in
        // list order. From 35,40,0,139,45,0 the latitude becomes 35/40/0 and the longitude
        // 139/45/0. Passing the calls as function arguments would not guarantee that order.
        const int lon[3] = {r.Next(), r.Next(), r.Next()};
        for (int i = 0; i < 3; ++i) {
            Spin_[i]->setValue(lon[i]);
            Spin_[3 + i]->setValue(lat[i]);
        }
        // Setting the spin boxes does not refresh the locator by itself.
        Button4Click();
    });

    for (int i = 0; i < 8; ++i) {
        // The wide range is intended: it lets any number be typed, and ClampInputDigits then turns
        // a width outside the limits into the minimum. A narrow spin range would pull it to the
        // nearest limit instead.
        Keta_[i] = spin(QStringLiteral("Keta%1").arg(i), -9999, 9999, page);
        // Four fields to a line with label and value rows: field 5 has its label in row 12 and its
        // value in row 13, column 1.
        g->addWidget(new QLabel(QString::fromLatin1(kKetaNames[i]), page), 10 + i / 4 * 2, i % 4);
        g->addWidget(Keta_[i], 11 + i / 4 * 2, i % 4);
        QSpinBox* k = Keta_[i];
        connect(k, &QSpinBox::editingFinished, this, [k, i] { k->setValue(ClampInputDigits(i, k->value())); });
    }
    auto* s4 = button(QStringLiteral("Speed4"), u("入力欄の表示桁数変更"), page);
    auto* s5 = button(QStringLiteral("Speed5"), u("入力可能な桁数の変更"), page);
    g->addWidget(s4, 14, 0, 1, 2);
    g->addWidget(s5, 14, 2, 1, 2);
    // Puts the widths into the live record before asking for the new layout. The store is not
    // touched here; the widths get there through Save.
    connect(s4, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < 8; ++i) {
            Keta_[i]->setValue(ClampInputDigits(i, Keta_[i]->value()));
            env_.InKeta[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(Keta_[i]->value());
        }
        if (RelayoutInput)
            RelayoutInput();
    });
    connect(s5, &QPushButton::clicked, this, [this] {
        // After a successful run the dialog closes as if cancelled, so unsaved changes in the
        // other fields are dropped.
        if (RunFieldWidthTool && RunFieldWidthTool())
            reject();
    });
    PageC1->addTab(page, u("設定４"));
}

// Holds the rig connections. Port i uses RigComUse[i] but SrCom[i - 1], because the COM numbers
// are stored from index 0; FormShow, CollectInput and CheckRigPort all apply the same shift.
void EnvSettingsDialog::buildPage5()
{
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    for (int i = 1; i <= 7; ++i) {
        RigCom_[i] = box(QStringLiteral("RigCom%1").arg(i), u(kRigComCaptions[i]), page);
        SrCom_[i] = spin(QStringLiteral("SrCom%1").arg(i), -999, 999, page);
        g->addWidget(new QLabel(u(kRigPortNames[i]), page), i - 1, 0);
        g->addWidget(RigCom_[i], i - 1, 1);
        g->addWidget(SrCom_[i], i - 1, 2);
        // With clicked, the setChecked(false) that CheckRigPort does on a clash does not start
        // another check.
        connect(RigCom_[i], &QCheckBox::clicked, this, [this, i] { CheckRigPort(i); });
        // valueChanged is emitted for changes by code too, which is why FormShow blocks the
        // signals of these boxes while it loads.
        connect(SrCom_[i], &QSpinBox::valueChanged, this, [this, i] { CheckRigPort(i); });
    }
    // The speed lists of ports 1 and 2, named SrCom8 and SrCom9. They store the list position, not
    // the speed itself.
    for (int i : {1, 2}) {
        auto* c = new QComboBox(page);
        c->setObjectName(QStringLiteral("SrCom%1").arg(7 + i));
        for (const char* s : kSpeeds)
            c->addItem(QString::fromLatin1(s));
        g->addWidget(c, i - 1, 3);
        (i == 1 ? SrCom8_ : SrCom9_) = c;
    }
    // The remaining boxes: 0 goes to row 7, and 8, 9 and 10 to the rows of the same number. Box 11
    // is created here without a place in this layout, and buildPage6 moves it to its own tab.
    for (int i : {0, 8, 9, 10, 11}) {
        RigCom_[i] = box(QStringLiteral("RigCom%1").arg(i), u(kRigComCaptions[i]), page);
        if (i == 11)
            continue; // the mirror box sits on tab 設定６
        g->addWidget(RigCom_[i], 7 + (i == 0 ? 0 : i - 7), 0, 1, 2);
    }
    connect(RigCom_[9], &QCheckBox::toggled, this, [this] { updateStates(); });
    // Each group has its own group box as parent, which is what makes the radio buttons exclude
    // one another within a group and not across groups.
    for (int grp = 0; grp < 5; ++grp) {
        auto* gb = new QGroupBox(u(kBpsGroupTitles[grp]), page);
        auto* l = new QHBoxLayout(gb);
        for (int k = 0; k < 3; ++k) {
            const int b = kBpsGroups[grp][k];
            if (b < 0)
                continue;
            Bps_[b] = new QRadioButton(u(kBpsCaptions[b]), gb);
            // Object names run from Bps7, so index 12 is named Bps19.
            Bps_[b]->setObjectName(QStringLiteral("Bps%1").arg(7 + b));
            l->addWidget(Bps_[b]);
        }
        g->addWidget(gb, 11 + grp, 0, 1, 4);
    }
    Edit_[5] = edit(QStringLiteral("Edit5"), page);
    g->addWidget(new QLabel(QStringLiteral("F1B/FSK"), page), 16, 0);
    g->addWidget(Edit_[5], 16, 1);
    // Both buttons show the same list of ports.
    for (int i : {1, 2}) {
        auto* b = button(QStringLiteral("ComBtn%1").arg(i), QStringLiteral("COM"), page);
        g->addWidget(b, 16, 1 + i);
        connect(b, &QPushButton::clicked, this, [this] {
            std::vector<std::string> list;
            if (EnumComPorts(list) == 0) {
                hhMessageBox(u("このパソコンはCOMポートが見つかりません！"), windowTitle(), MB_ICONWARNING);
                return;
            }
            QString text = u("このパソコンのCOMポートは次のとおりです。");
            for (const auto& l : list)
                text += QStringLiteral("\r") + fromCp932(l);
            hhMessageBox(text, windowTitle(), MB_ICONINFORMATION);
        });
    }
    PageC1->addTab(page, u("設定５"));
}

// The 76 entries are split at kShortMain: rows 0 to 37 of the left list are entries 0 to 37, and
// row r of the right list is entry 38 + r. Edits go into shortCuts_, a copy that reaches the
// record through Save.
void EnvSettingsDialog::buildKeysPage()
{
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    ListBox1_ = new QListWidget(page);
    ListBox1_->setObjectName(QStringLiteral("ListBox1"));
    ListBox2_ = new QListWidget(page);
    ListBox2_->setObjectName(QStringLiteral("ListBox2"));
    HotKey1_ = new QKeySequenceEdit(page);
    HotKey1_->setObjectName(QStringLiteral("HotKey1"));
    HotKey2_ = new QKeySequenceEdit(page);
    HotKey2_->setObjectName(QStringLiteral("HotKey2"));
    auto* set = button(QStringLiteral("Button2"), u("設定"), page);
    auto* defaults = button(QStringLiteral("Button3"), u("ﾃﾞﾌｫﾙﾄ"), page);
    g->addWidget(ListBox1_, 0, 0);
    g->addWidget(ListBox2_, 0, 1);
    g->addWidget(HotKey1_, 1, 0);
    g->addWidget(HotKey2_, 1, 1);
    g->addWidget(set, 2, 0);
    g->addWidget(defaults, 2, 1);
    for (int i = 0; i < kShortCuts; ++i)
        (i < kShortMain ? ListBox1_ : ListBox2_)->addItem(u(kShortcutNames[i]));
    // The row is -1 when nothing is selected and must not be used as an index.
    connect(ListBox1_, &QListWidget::currentRowChanged, this, [this](int r) {
        if (r >= 0)
            HotKey1_->setKeySequence(ShortCutToKeys(shortCuts_[static_cast<std::size_t>(r)]));
    });
    connect(ListBox2_, &QListWidget::currentRowChanged, this, [this](int r) {
        if (r >= 0)
            HotKey2_->setKeySequence(ShortCutToKeys(shortCuts_[static_cast<std::size_t>(kShortMain + r)]));
    });
    // One button serves both lists: the selected entry of each takes the key in the field below
    // it, even if just one of them was edited. A list without a selection is skipped.
    connect(set, &QPushButton::clicked, this, [this] {
        if (int r = ListBox1_->currentRow(); r >= 0)
            shortCuts_[static_cast<std::size_t>(r)] = shortcutCode(HotKey1_->keySequence());
        if (int r = ListBox2_->currentRow(); r >= 0)
            shortCuts_[static_cast<std::size_t>(kShortMain + r)] = shortcutCode(HotKey2_->keySequence());
        shortcutsChanged_ = true;
    });
    // Unlike the other edits on this tab, the reset works on the store and the live record at
    // once, and Cancel does not bring the old keys back.
    connect(defaults, &QPushButton::clicked, this, [this] {
        if (hhMessageBox(u("ショートカットキーを初期値に戻しますか？"), windowTitle(),
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
            return;
        // The section has to go first, so that the loader finds no stored keys and falls back to
        // its defaults.
        store_.EraseSection("ShortCut");
        LoadShortcutKeys(access_, env_);
        shortCuts_ = env_.ShortCut;
        // Store, record and dialog now hold the same keys, so there is nothing left for Save to
        // write unless an entry is set again.
        shortcutsChanged_ = false;
        if (Reapply)
            Reapply();
    });
    PageC1->addTab(page, u("キー割当"));
}

// A table of 99 rows whose column 0 is just the row number and is not saved. Columns 1 to 3 are
// three independent lists, not records, so moving cells in one column leaves its neighbours alone.
void EnvSettingsDialog::buildPullDownPage()
{
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    FreqBx_ = new QTableWidget(kPullDowns, 4, page);
    FreqBx_->setObjectName(QStringLiteral("FreqBx"));
    FreqBx_->setHorizontalHeaderLabels(
        {QStringLiteral("No"), QStringLiteral("Freq"), QStringLiteral("Mode"), u("Remarks１・２")});
    FreqBx_->verticalHeader()->hide();
    for (int r = 0; r < kPullDowns; ++r) {
        auto* no = new QTableWidgetItem(QString::number(r + 1));
        // With the enabled flag alone the number can be neither edited nor selected.
        no->setFlags(Qt::ItemIsEnabled);
        FreqBx_->setItem(r, 0, no);
    }
    // Keeps the Mode column to capitals and digits, so "ssb-1" becomes "SSB1". The correcting
    // setText calls this handler again, and that second pass ends because the text already
    // matches.
    connect(FreqBx_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* it) {
        if (it->column() != 2)
            return;
        QString t;
        for (QChar c : it->text().toUpper())
            if (c.isDigit() || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
                t += c;
        if (t != it->text())
            it->setText(t);
    });
    // Lets eventFilter see Ctrl+Ins and Ctrl+Del before the table does.
    FreqBx_->installEventFilter(this);
    auto* s12 = button(QStringLiteral("Speed12"), u("→Remarks１"), page);
    auto* s13 = button(QStringLiteral("Speed13"), u("→Remarks２"), page);
    g->addWidget(FreqBx_, 0, 0, 1, 2);
    g->addWidget(s12, 1, 0);
    g->addWidget(s13, 1, 1);
    // The buttons copy the remark of the current row into one of the two default remark fields on
    // the second tab. Without a current row item() gives null and nothing is copied.
    for (auto [b, target] : {std::pair{s12, &Rmks1_}, std::pair{s13, &Rmks2_}})
        connect(b, &QPushButton::clicked, this, [this, target = target] {
            if (auto* it = FreqBx_->item(FreqBx_->currentRow(), 3))
                (*target)->setText(it->text());
        });
    PageC1->addTab(page, u("ﾌﾟﾙﾀﾞｳﾝ"));
}

void EnvSettingsDialog::buildPage6()
{
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    UrGrid1_ = new QTableWidget(kUserLinks, 2, page);
    UrGrid1_->setObjectName(QStringLiteral("UrGrid1"));
    UrGrid1_->setHorizontalHeaderLabels({u("ホームページ名"), u("アドレス（URL）")});
    g->addWidget(UrGrid1_, 0, 0, 1, 3);
    auto* s6 = button(QStringLiteral("Speed6"), u("↑を初期化"), page);
    g->addWidget(s6, 1, 0);
    // Puts the preset links into the table; the record keeps the old ones until Save.
    connect(s6, &QPushButton::clicked, this, [this] { fillLinks(true); });
    connect(UrGrid1_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { chooseLinkFile(row); });
    UrGrid1_->installEventFilter(this);
    // The box was created by buildPage5, so that page has to be built first.
    RigCom_[11]->setParent(page);
    g->addWidget(RigCom_[11], 2, 0, 1, 2);
    connect(RigCom_[11], &QCheckBox::clicked, this, [this] { mirrorBoxClicked(); });
    auto* s11 = button(QStringLiteral("Speed11"), u("リネーム"), page);
    g->addWidget(new QLabel(u("JPEG画像のファイル名をコールサイン_番号.jpgにする"), page), 3, 0, 1, 2);
    g->addWidget(s11, 3, 2);
    connect(s11, &QPushButton::clicked, this, [this] { Speed11Click(); });
    PageC1->addTab(page, u("設定６"));
}

// Starts in the folder of the present entry, or in the program's folder if there is none. A
// cancelled choice gives an empty name and leaves the cell unchanged. Reached by a double click on
// either column or by F3, and it replaces the address, not the caption.
void EnvSettingsDialog::chooseLinkFile(int row)
{
    const QString old = UrGrid1_->item(row, 1) ? UrGrid1_->item(row, 1)->text() : QString();
    const QString dir = old.isEmpty() ? QCoreApplication::applicationDirPath() : QFileInfo(old).absolutePath();
    const QString f = QFileDialog::getOpenFileName(
        this, u("ファイルを登録する"), dir,
        u("プログラム (*)\nスプレッドシート (*.xls *.xlsx *.ods *.csv)\n文書 (*.doc *.docx *.odt *.txt)\nPDF "
          "(*.pdf)\nすべてのファイル (*)"));
    if (!f.isEmpty())
        UrGrid1_->setItem(row, 1, new QTableWidgetItem(f));
}

// Inserts or removes one cell in the current column by moving the texts below it. The list length
// is fixed, so an insert loses the last text and a removal leaves the last cell empty.
void EnvSettingsDialog::shiftPullDownColumn(bool insert)
{
    const int col = FreqBx_->currentColumn();
    const int row = FreqBx_->currentRow();
    // Column 0 holds the row numbers and must not move; row or column is -1 when no cell is
    // current.
    if (col < 1 || col > 3 || row < 0)
        return;
    const auto text = [this, col](int r) {
        const QTableWidgetItem* it = FreqBx_->item(r, col);
        return it ? it->text() : QString();
    };
    // Moving cells must not run the Mode filter of itemChanged on every one of them.
    const QSignalBlocker block(FreqBx_);
    if (insert) {
        // Goes from the bottom up so that each text is read before its cell is overwritten.
        // Inserting at row 3 copies 97 to 98 and so on down to 3 to 4, then clears row 3.
        for (int r = kPullDowns - 1; r > row; --r)
            FreqBx_->setItem(r, col, new QTableWidgetItem(text(r - 1)));
        FreqBx_->setItem(row, col, new QTableWidgetItem(QString()));
    } else {
        // Goes from the top down for the same reason: each cell takes the text below it before
        // that one is replaced.
        for (int r = row; r < kPullDowns - 1; ++r)
            FreqBx_->setItem(r, col, new QTableWidgetItem(text(r + 1)));
        FreqBx_->setItem(kPullDowns - 1, col, new QTableWidgetItem(QString()));
    }
}

// Sees the keys of the two tables before they do. Returning true keeps a handled key from the
// table, which could otherwise act on it as well; everything else takes the normal way.
bool EnvSettingsDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* k = static_cast<QKeyEvent*>(event);
        if (watched == FreqBx_ && (k->modifiers() & Qt::ControlModifier) &&
            (k->key() == Qt::Key_Insert || k->key() == Qt::Key_Delete)) {
            shiftPullDownColumn(k->key() == Qt::Key_Insert);
            return true;
        }
        if (watched == UrGrid1_ && k->key() == Qt::Key_F3 && UrGrid1_->currentRow() >= 0) {
            chooseLinkFile(UrGrid1_->currentRow());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Fills the link table either from the record or with the presets. The presets come from running
// the normal loader on an empty store into a local record, so they cannot differ from the defaults
// of a first start and env_ stays as it is.
void EnvSettingsDialog::fillLinks(bool presets)
{
    EnvSettings defaults;
    if (presets) {
        // The loader's defaults: a store without the URL keys.
        SettingsStore empty(QString(), false);
        SettingsStoreAccess a(empty);
        // Called without setDbsShare, so the engine is not told about these temporary settings.
        LoadEnvironmentSettings(a, defaults);
    }
    const EnvSettings& src = presets ? defaults : env_;
    for (int r = 0; r < kUserLinks; ++r) {
        // The order is crossed: the caption in column 0 is URL2 and the address in column 1 is
        // URL1. CollectInput reads them back the same way.
        UrGrid1_->setItem(r, 0, new QTableWidgetItem(fromCp932(src.URL2[static_cast<std::size_t>(r)])));
        UrGrid1_->setItem(r, 1, new QTableWidgetItem(fromCp932(src.URL1[static_cast<std::size_t>(r)])));
    }
    if (presets) {
        UrGrid1_->setColumnWidth(0, 218);
        UrGrid1_->setColumnWidth(1, 282);
    }
}

// Copies the record into the widgets and is the counterpart of CollectInput: a setting added to
// one needs the other as well. Lists, colours and keys are copied into members of the dialog, so
// that editing them does not change the record before Save.
void EnvSettingsDialog::FormShow()
{
    const EnvSettings& e = env_;
    for (int n = 1; n <= 31; ++n)
        KSet_[n]->setChecked(e.KSet(n));
    // Has to follow the loop above, which has just set the box to plain on or off.
    if (e.QCount[1] & 0x20)
        KSet_[1]->setCheckState(Qt::PartiallyChecked);
    if (e.QCount[1] & 0x40)
        KSet_[11]->setCheckState(Qt::PartiallyChecked);
    for (int i = 0; i < 8; ++i)
        KSet5x_[i]->setChecked(e.QCount[1] & kOptionBits[i]);
    for (int n = 1; n <= 5; ++n)
        InChk_[n]->setChecked(e.InChk[static_cast<std::size_t>(n)]);
    // setChecked emits toggled but not clicked, so neither the port check nor the folder question
    // of the mirror box runs while loading.
    for (int i = 0; i < 13; ++i)
        RigCom_[i]->setChecked(e.RigComUse[static_cast<std::size_t>(i)]);
    for (int i = 1; i <= 7; ++i) {
        // Without this, CheckRigPort would run with some ports loaded and others not, and could
        // untick a port over a clash that does not exist.
        const QSignalBlocker b(SrCom_[i]);
        SrCom_[i]->setValue(e.SrCom[static_cast<std::size_t>(i - 1)]);
    }
    // A stored number outside the five speeds is pulled to the nearest one rather than leaving the
    // list without a selection.
    SrCom8_->setCurrentIndex(std::clamp<int>(e.SrCom[7], 0, 4));
    SrCom9_->setCurrentIndex(std::clamp<int>(e.SrCom[8], 0, 4));
    // The buttons of a group exclude one another, so if the record marks two of them, the one with
    // the higher index stays on.
    for (int i = 0; i < 13; ++i)
        Bps_[i]->setChecked(e.Bps[static_cast<std::size_t>(i)]);
    const std::pair<int, const std::string*> texts[] = {
        {1, &e.Caption}, {2, &e.RST}, {3, &e.NoWkd}, {4, &e.NonRcvText}, {5, &e.FSK},
        {6, &e.SetRST},  {7, &e.QSL}, {8, &e.Ins},   {9, &e.GlidText},   {10, &e.NoQSL}};
    // The not-received mark may be stored as blanks; field 4 then shows empty, while the other
    // texts keep their blanks.
    for (const auto& [i, t] : texts)
        Edit_[i]->setText(fromCp932(*t).trimmed().isEmpty() && i == 4 ? QString() : fromCp932(*t));
    ExPref1_->setText(fromCp932(e.Area1));
    ExPref2_->setText(fromCp932(e.Area2));
    Rmks1_->setText(fromCp932(e.Rmks1));
    Rmks2_->setText(fromCp932(e.Rmks2));
    TkCall_->setText(fromCp932(e.SelCall));
    QCount_->setValue(e.QCount[0]);
    for (int i = 0; i < 7; ++i)
        Spin_[i]->setValue(e.Glid[static_cast<std::size_t>(i)]);
    Spin_[7]->setValue(e.LSpace);
    Spin_[8]->setValue(e.MessageFontSize);
    for (int i = 0; i < 8; ++i)
        Keta_[i]->setValue(e.InKeta[static_cast<std::size_t>(i)]);
    positions_.clear();
    Combo1_->clear();
    // Up to 50 saved positions are read. Empty ones are skipped in both lists together, so an
    // index in Combo1_ is the same entry in positions_, which Button6Click depends on.
    for (int i = 0; i < 50; ++i) {
        const std::string p = access_.ReadString("Glid", "IdoKei" + std::to_string(i), "");
        if (!p.empty()) {
            positions_.push_back(p);
            Combo1_->addItem(fromCp932(p));
        }
    }
    {
        // Keeps the Mode filter from running on the stored texts while they are loaded.
        const QSignalBlocker b(FreqBx_);
        for (int r = 0; r < kPullDowns; ++r) {
            const auto at = static_cast<std::size_t>(r);
            FreqBx_->setItem(r, 1, new QTableWidgetItem(fromCp932(e.PulDown.FreqBox[at])));
            FreqBx_->setItem(r, 2, new QTableWidgetItem(fromCp932(e.PulDown.ModeBox[at])));
            FreqBx_->setItem(r, 3, new QTableWidgetItem(fromCp932(e.PulDown.RmksBox[at])));
        }
    }
    fillLinks(false);
    shortCuts_ = e.ShortCut;
    colours_ = LoadGridColors(access_, env_);
    selCl_ = e.SelCl;
    historyCl_ = e.QCount[2];
    altCl_ = e.AltRowColor;
    paintButton(selColour_, selCl_);
    paintButton(historyColour_, historyCl_);
    paintButton(altColour_, altCl_);
    font_ = e.GridFont;
    fontColour_ = e.GridFontColor;
    // Cleared after loading, so from here on the flags mean a change made by the user.
    coloursChanged_ = shortcutsChanged_ = fontChosen_ = false;
    // Folder boxes show their folder as the hint.
    KSet_[12]->setToolTip(fromCp932(e.JpgPath));
    KSet_[2]->setToolTip(fromCp932(e.TxtPath));
    KSet_[6]->setToolTip(fromCp932(e.TxtPath2));
    KSet_[8]->setToolTip(fromCp932(e.nQSL));
    RigCom_[11]->setToolTip(fromCp932(e.QDB2));
    // Shows the locator that belongs to the loaded position.
    Button4Click();
    updateStates();
    KSet_[1]->setFocus(); // the first option, where the keyboard starts
}

// Derives which widgets can be used from the present state of the boxes. It changes no values and
// may be called after any change. The folder for TxtPath is read from env_, so chooseFolder has to
// store it before calling this.
void EnvSettingsDialog::updateStates()
{
    fontButton_->setEnabled(!KSet_[4]->isChecked());
    Spin_[8]->setEnabled(!KSet_[26]->isChecked());
    altColour_->setEnabled(KSet5x_[5]->isChecked());
    RigCom_[12]->setEnabled(KSet_[2]->isChecked() && !env_.TxtPath.empty());
    // Connection 2 of CI-V has one stop bit: port 2's choice goes.
    for (int b : {5, 6})
        Bps_[b]->setEnabled(!RigCom_[9]->isChecked());
}

// Digits pass, and so does the backspace character, code 8.
bool EnvSettingsDialog::AcceptsRstKey(QChar c) { return c.isDigit() || c == QChar(8); }

// Gathers all tabs into one value for checking and saving, without changing env_ or the store, so
// a refused save leaves no trace.
EnvSaveInput EnvSettingsDialog::CollectInput() const
{
    EnvSaveInput in;
    EnvSettings& e = in.env;
    // Starting from the present record keeps the members that have no widget here, such as the
    // folder paths and the web hosts.
    e = env_;
    const auto cp = [](const QLineEdit* l) { return toCp932(l->text()); };
    e.Ins = cp(Edit_[8]);
    e.NoQSL = cp(Edit_[10]);
    for (int i = 0; i < 8; ++i)
        e.InKeta[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(Keta_[i]->value());
    e.Area1 = cp(ExPref1_);
    e.Area2 = cp(ExPref2_);
    e.Caption = cp(Edit_[1]);
    e.RST = cp(Edit_[2]);
    e.NoWkd = cp(Edit_[3]);
    e.NonRcvText = cp(Edit_[4]);
    e.FSK = cp(Edit_[5]);
    e.SetRST = cp(Edit_[6]);
    e.QSL = cp(Edit_[7]);
    e.Rmks1 = cp(Rmks1_);
    e.Rmks2 = cp(Rmks2_);
    e.SelCall = cp(TkCall_);
    e.SelCl = selCl_;
    e.LSpace = Spin_[7]->value();
    e.MessageFontSize = Spin_[8]->value();
    // The half-ticked state counts as off here and is kept in the option bits below.
    for (int n = 1; n <= 31; ++n)
        e.KSet(n) = KSet_[n]->checkState() == Qt::Checked;
    if (e.RST.empty())
        e.KSet9 = false;
    // The bits are built from zero. With boxes 50 and 52 ticked and KSet1 half ticked the result
    // is 0x01 + 0x04 + 0x20 = 0x25. A bit without a box here would be lost on every save.
    int bits = 0;
    for (int i = 0; i < 8; ++i)
        if (KSet5x_[i]->isChecked())
            bits |= kOptionBits[i];
    if (KSet_[1]->checkState() == Qt::PartiallyChecked)
        bits |= 0x20;
    if (KSet_[11]->checkState() == Qt::PartiallyChecked)
        bits |= 0x40;
    e.QCount[0] = QCount_->value();
    e.QCount[1] = bits;
    e.QCount[2] = historyCl_;
    // With the alternate row colour off, the default of the record is saved and a colour picked
    // earlier is dropped.
    e.AltRowColor = (bits & 0x80) ? altCl_ : 13500365;
    for (int i = 0; i < 13; ++i)
        e.RigComUse[static_cast<std::size_t>(i)] = RigCom_[i]->isChecked();
    for (int i = 1; i <= 7; ++i)
        e.SrCom[static_cast<std::size_t>(i - 1)] = static_cast<std::int16_t>(SrCom_[i]->value());
    e.SrCom[7] = static_cast<std::int16_t>(SrCom8_->currentIndex());
    e.SrCom[8] = static_cast<std::int16_t>(SrCom9_->currentIndex());
    for (int i = 0; i < 13; ++i)
        e.Bps[static_cast<std::size_t>(i)] = Bps_[i]->isChecked();
    for (int n = 1; n <= 5; ++n)
        e.InChk[static_cast<std::size_t>(n)] = InChk_[n]->isChecked();
    for (int i = 0; i < 7; ++i)
        e.Glid[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(Spin_[i]->value());
    e.GlidText = cp(Edit_[9]);
    // A cell without an item counts as an empty text.
    const auto cell = [](const QTableWidget* t, int r, int c) {
        const QTableWidgetItem* it = t->item(r, c);
        return it ? toCp932(it->text()) : std::string();
    };
    for (int r = 0; r < kPullDowns; ++r) {
        const auto at = static_cast<std::size_t>(r);
        e.PulDown.FreqBox[at] = cell(FreqBx_, r, 1);
        e.PulDown.ModeBox[at] = cell(FreqBx_, r, 2);
        e.PulDown.RmksBox[at] = cell(FreqBx_, r, 3);
    }
    for (int r = 0; r < kUserLinks; ++r) {
        e.URL2[static_cast<std::size_t>(r)] = cell(UrGrid1_, r, 0);
        e.URL1[static_cast<std::size_t>(r)] = cell(UrGrid1_, r, 1);
    }
    e.ShortCut = shortCuts_;
    in.FontChosen = fontChosen_;
    in.FontName = toCp932(font_.family());
    // Qt gives -1 here for a font whose size was set in pixels.
    in.FontSize = font_.pointSize();
    in.FontColour = fontColour_;
    // Bold is 1, italic 2, underline 4 and strike-out 8, so bold with underline gives 5.
    in.FontStyle =
        (font_.bold() ? 1 : 0) | (font_.italic() ? 2 : 0) | (font_.underline() ? 4 : 0) | (font_.strikeOut() ? 8 : 0);
    in.GridColorsChanged = coloursChanged_;
    in.Colors = colours_;
    in.ShortcutsChanged = shortcutsChanged_;
    in.Positions = positions_;
    return in;
}

// Checks the input, writes it, then loads everything again from the store and applies it. Returns
// true when the dialog was closed, and false when the input was refused or the file could not be
// written; in both of those cases the dialog stays open.
bool EnvSettingsDialog::SaveBtnClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const EnvSaveInput in = CollectInput();
    // A value here is the message saying why the input was refused. Nothing has been written yet,
    // and the wait cursor has to go before the message box waits for the user.
    if (const auto refused = CheckEnvSave(in)) {
        QApplication::restoreOverrideCursor();
        hhMessageBox(*refused, windowTitle(), MB_ICONWARNING);
        return false;
    }
    WriteEnvSettings(access_, in);
    // The result is kept for later, because the reload and reapply below take place even if the
    // file could not be written: the store object already holds the new values.
    const bool written = store_.UpdateFile();
    // What shows now is what the next start reads.
    LoadEnvironmentSettings(access_, env_, &SetDbsShare);
    ApplyHelperOptions(env_);
    // The returned colours are not needed here; the call is made for what it loads into env_.
    LoadGridColors(access_, env_);
    if (Reapply)
        Reapply();
    QApplication::restoreOverrideCursor();
    if (!written)
        return false;
    accept();
    return true;
}

void EnvSettingsDialog::pageChanged(int index)
{
    // One help number per tab in the order the constructor builds them; moving a tab means moving
    // its number too.
    static const int kHelp[8] = {76, 77, 93, 49, 109, 78, 85, 80};
    if (index >= 0 && index < 8)
        SetHelpContext(this, kHelp[index]);
    // Index 3 is the tab with the clock. Its fields start at the present time on every visit, and
    // the timer runs just while the tab is in front.
    if (index == 3) {
        const QTime now = LocalClockNow().time();
        Spin01_->setValue(now.hour());
        Spin02_->setValue(now.minute());
        Spin03_->setValue(now.second());
        clockTimer_->start();
    } else {
        clockTimer_->stop();
    }
}

// Handles a click on a folder box. Ticking it asks for a folder, and without an answer the box
// goes off again. The path is written to the store and the record at once and survives Cancel,
// while the tick itself is saved by Save.
void EnvSettingsDialog::chooseFolder(QCheckBox* b, const char* key, const QString& title)
{
    // Ignores clicks that arrive while the folder dialog is still open.
    if (choosingFolder_)
        return;
    // Unticking keeps the stored path, so the next choice starts from it.
    if (!b->isChecked()) {
        updateStates();
        return;
    }
    choosingFolder_ = true;
    QString folder = fromCp932(access_.ReadString("Kankyo", key, ""));
    const bool ok = BrowseForFolder(title, folder);
    choosingFolder_ = false;
    if (!ok || folder.isEmpty()) {
        b->setChecked(false);
        updateStates();
        return;
    }
    access_.WriteString("Kankyo", key, toCp932(folder));
    std::string* target = std::string(key) == "JpgPath" ? &env_.JpgPath
        : std::string(key) == "TxtPath"                 ? &env_.TxtPath
        : std::string(key) == "TxtPath2"                ? &env_.TxtPath2
                                                        : &env_.nQSL;
    *target = toCp932(folder);
    b->setToolTip(folder);
    updateStates();
}

// Handles a click on the mirror box. The mirror in use is closed first in either direction, so the
// old one is never open beside a new folder. If the user then gives up, the box stays off and the
// mirror stays closed.
void EnvSettingsDialog::mirrorBoxClicked()
{
    if (CloseMirror)
        CloseMirror();
    if (!RigCom_[11]->isChecked())
        return;
    QString folder = fromCp932(env_.QDB2);
    if (!BrowseForFolder(u("二重化QSOデータのフォルダ"), folder) || folder.isEmpty()) {
        RigCom_[11]->setChecked(false);
        return;
    }
    // Warns when both copies would lie on the same drive, which needs a known data folder. It is
    // advice: OK goes on, but Cancel is the default button.
    if (!DataFolder.isEmpty() && QStorageInfo(folder).device() == QStorageInfo(DataFolder).device() &&
        hhMessageBox(u("実QSOデータと二重化QSOデータは、なるべく別のドライブに置きましょう"), folder,
                     MB_OKCANCEL | MB_ICONWARNING | MB_DEFBUTTON2) != IDOK) {
        RigCom_[11]->setChecked(false);
        return;
    }
    env_.QDB2 = toCp932(folder);
    access_.WriteString("Kankyo", "QDB2", env_.QDB2);
    RigCom_[11]->setToolTip(folder);
    // The box stays ticked only if a handler is set and reports that the mirror was opened. The
    // chosen folder is remembered either way.
    RigCom_[11]->setChecked(OpenMirror && OpenMirror(env_.QDB2));
}

void EnvSettingsDialog::gridColourMenu()
{
    QMenu menu(this);
    for (int i = 0; i < 12; ++i)
        menu.addAction(u(kGridColourItems[i]), this, [this, i] {
            std::int32_t* t = gridColourOf(i);
            const QColor c = QColorDialog::getColor(StoredColour(*t), this);
            // A cancelled colour dialog gives an invalid colour.
            if (c.isValid())
                SetGridColour(i, c);
        });
    menu.exec(mapToGlobal(QPoint(280, 120)));
}

// Maps a menu item to its colour in the order of kGridColourItems. Items 2 and 4 share List, so
// setting one changes both. Numbers outside 0..11 are pulled to the nearest end, and the pointer
// refers to a member of this dialog.
std::int32_t* EnvSettingsDialog::gridColourOf(int item)
{
    std::int32_t* targets[12] = {&colours_.Main,   &colours_.Dup,     &colours_.List, &colours_.Jcc,
                                 &colours_.List,   &colours_.Jk,      &colours_.Memp, &colours_.QTH,
                                 &colours_.UsList, &colours_.MasList, &colours_.Cfm,  &colours_.Watch};
    return targets[std::clamp(item, 0, 11)];
}

// Pure black stands for the system colour of button faces and is stored as kColorBtnFace. Other
// colours are packed with red lowest: red 255, green 128, blue 0 gives 0x0080FF, or 33023. The
// preview shows the colours before they are saved, and done() takes them back on Cancel.
void EnvSettingsDialog::SetGridColour(int item, const QColor& c)
{
    *gridColourOf(item) = c.rgb() == qRgb(0, 0, 0) ? kColorBtnFace : (c.red() | (c.green() << 8) | (c.blue() << 16));
    coloursChanged_ = true;
    if (PreviewColours)
        PreviewColours(colours_);
}

// Sets a single colour held by the dialog. Black is stored here as 0, without the special meaning
// it has in SetGridColour.
void EnvSettingsDialog::pickColour(std::int32_t& target, QPushButton* b)
{
    const QColor c = QColorDialog::getColor(StoredColour(target), this);
    if (!c.isValid())
        return;
    target = c.red() | (c.green() << 8) | (c.blue() << 16);
    paintButton(b, target);
}

// Works out the locator from the position fields and shows it; nothing is stored. Code that sets
// those fields has to call this afterwards.
void EnvSettingsDialog::Button4Click()
{
    const double lon = DegreesOf(Spin_[0]->value(), Spin_[1]->value(), Spin_[2]->value());
    const double lat = DegreesOf(Spin_[3]->value(), Spin_[4]->value(), Spin_[5]->value());
    GlLabel_->setText(QStringLiteral("GL:") + QString::fromStdString(GridLocatorOf(lon, lat)));
}

// Saves the six position fields and the text as an entry of the list; the call area is left out
// and stays 0. The entries reach the store with Save.
void EnvSettingsDialog::Button5Click()
{
    std::array<std::int16_t, 7> g{};
    for (int i = 0; i < 6; ++i)
        g[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(Spin_[i]->value());
    AddPosition(positions_, PositionEntry(g, toCp932(Edit_[9]->text())));
    // The list is rebuilt as a whole so that its indexes match positions_ whatever AddPosition did
    // to the entries.
    Combo1_->clear();
    for (const auto& p : positions_)
        Combo1_->addItem(fromCp932(p));
    Combo1_->setCurrentIndex(Combo1_->count() - 1);
}

// Puts the selected entry back into the fields. An entry that cannot be parsed changes nothing,
// and the call area keeps its value because entries are saved without one.
void EnvSettingsDialog::Button6Click()
{
    const int i = Combo1_->currentIndex();
    if (i < 0 || i >= static_cast<int>(positions_.size()))
        return;
    std::array<std::int16_t, 7> g{};
    std::string text;
    if (!ParsePositionEntry(positions_[static_cast<std::size_t>(i)], g, text))
        return;
    for (int k = 0; k < 6; ++k)
        Spin_[k]->setValue(g[static_cast<std::size_t>(k)]);
    Edit_[9]->setText(fromCp932(text));
    Button4Click();
}

// Renames the pictures in the folder of the live record at once, without waiting for Save, and
// Cancel does not undo it.
void EnvSettingsDialog::Speed11Click()
{
    const QString folder = fromCp932(env_.JpgPath);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        hhMessageBox(folder + u("\r\rリネームすべきJPEG画像は見つかりませんでした。"), windowTitle(),
                     MB_ICONINFORMATION);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const JpegRenameResult r = RenameJpegFiles(folder);
    QApplication::restoreOverrideCursor();
    hhMessageBox(JpegRenameMessage(folder, r), windowTitle(), r.Failure.isEmpty() ? MB_ICONINFORMATION : MB_ICONERROR);
}

// Tests the ports as the widgets show them now, using a temporary record, since env_ still has the
// saved ones. On a clash the port just changed is turned off; its COM number stays as typed.
void EnvSettingsDialog::CheckRigPort(int port)
{
    EnvSettings e;
    for (int i = 1; i <= 7; ++i) {
        e.RigComUse[static_cast<std::size_t>(i)] = RigCom_[i]->isChecked();
        e.SrCom[static_cast<std::size_t>(i - 1)] = static_cast<std::int16_t>(SrCom_[i]->value());
    }
    if (!ClashingRigPort(e, port))
        return;
    RigCom_[port]->setChecked(false);
    hhMessageBox(u("COM番号が他のリグと重複しています"), windowTitle(), MB_ICONWARNING);
}

// Both accept and reject end here, so whatever has to happen on every close belongs in this
// method.
void EnvSettingsDialog::done(int r)
{
    clockTimer_->stop();
    // Colours shown but not saved go back to the stored ones.
    if (r == Rejected && coloursChanged_ && Reapply)
        Reapply();
    store_.UpdateFile(); // folder choices are stored at once
    QDialog::done(r);
}

} // namespace nubrix
