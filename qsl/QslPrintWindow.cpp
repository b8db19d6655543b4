// QslPrintWindow: the window's controls, its settings (section "QSL"), the
// QR library and the host side of card runs.
#include "qsl/QslPrintWindow.h"
#include "qsl/QslEditor.h"
#include "core/EnvSettings.h"

#include "core/EnvSettings.h"
#include "core/HelpersUi.h"
#include "core/MainWindow.h"
#include "core/SettingsStore.h"
#include "core/TextHelpers.h"
#include "engine/Nubrix50.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/TextCodec.h"
#include "qsl/PrinterSettings.h"
#include "qsl/RigAntTable.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

namespace nubrix {

namespace {

// Lets the operator choose how QSL cards are printed and acts as host for the card runs. The
// constructor links State_ to the log and shared tables; the first show loads the settings, keeps
// a copy of the printer's state and binds the QR library, and each show refreshes the fields that
// depend on the log. RunQslDefinition passes State_ to a QslInterpreter, which calls back through
// the QslHost overrides. Keys, closing and a change of definition are handled differently during a
// run, as State_.Running, inLoop_ and starting_ tell.
constexpr const char* kSection = "QSL";

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

// The parent owns the widget, so no caller deletes it. The name is copied, so a temporary buffer
// such as the one built for "jButton1" need only last through the call.
template <class W> W* named(QWidget* parent, const char* name)
{
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

} // namespace

// Links the window to its state and to the shared tables. The settings and the printer's saved
// state wait for FormShow, so a window that is never shown leaves both alone.
QslPrintWindow::QslPrintWindow(QWidget* parent, SettingsStore* ini)
    : QDialog(parent), Printer(QPrinter::HighResolution), printerPage_(Printer), ini_(ini)
{
    setObjectName(QStringLiteral("QslForm"));
    setWindowTitle(u("QSLカード印刷"));
    setModal(true);
    State = &State_;
    // The run resolves its names against this folder; the window's own ProgramDir, set below,
    // serves the definition list and the printer files. The two can differ when a main window
    // gives its own program path.
    State_.ProgramDir = QCoreApplication::applicationDirPath();
    State_.QrBmpPath = QrBitmapPath();
    State_.Log = &LOG;
    // A copied value: a later change of the setting does not reach this window, unlike Mirror and
    // MirrorOn below, which point at the live settings.
    State_.NonRcv = TheEnvSettings.NonRcv;
    ProgramDir = TheMainWindow ? QFileInfo(TheMainWindow->Options().ProgramPath).absolutePath()
                               : QCoreApplication::applicationDirPath();
    // Without a main window the list held by this object stands in, so Members is never left null
    // here.
    Members = TheMainWindow ? &TheMainWindow->MemberList : &ownMembers_;
    Prefixes = TheEnvSettings.Area2;
    Mirror = &TheEnvSettings.MirrorDbf;
    MirrorOn = &TheEnvSettings.RigComUse[11];
    WebBaseUrl = TheEnvSettings.WebBaseUrl;
    if (TheMainWindow)
        ReloadMembers = [] { TheMainWindow->LoadMemberList(); };
    buildControls();
}

QslPrintWindow::~QslPrintWindow()
{
    // An ADIF file still open from a run is closed here; the result is dropped because nobody is
    // left to tell.
    CloseAdif();
    QFile::remove(State_.QrBmpPath);
    // rmdir removes only an empty folder, so the bitmap has to go first. The same order is used
    // for the saved printer file below.
    QDir().rmdir(QFileInfo(State_.QrBmpPath).absolutePath());
    ReleaseQrLibrary(qr_);
    // FormDestroy: the printer as it was when the window opened.
    if (shown_ && !defPrintDev_.isEmpty()) {
        LoadPrinterSettings(Printer, defPrintDev_);
        QFile::remove(defPrintDev_);
        QDir().rmdir(QFileInfo(defPrintDev_).absolutePath());
    }
}

// Creates the controls and connects them. Their values come later from loadSettings and
// FormActivate, so what is set here is only the starting state for a window without a settings
// store.
void QslPrintWindow::buildControls()
{
    auto* g = new QGridLayout(this);
    const char* orders[] = {"JARL指定順", "JARL指定逆順", "入力順", "入力逆順"};
    // The buttons count from 1, the number that saveSettings writes as the print order, while
    // labels and grid columns count from 0.
    for (int i = 1; i <= 4; ++i) {
        jButton[i] = named<QRadioButton>(this, QStringLiteral("jButton%1").arg(i).toLatin1().constData());
        jButton[i]->setText(u(orders[i - 1]));
        g->addWidget(jButton[i], 0, i - 1);
    }
    jButton[2]->setChecked(true);
    Label1 = named<QLabel>(this, "Label1");
    Label1->setText(u("レコード番号(&R)"));
    Edit1 = named<QLineEdit>(this, "Edit1");
    Label1->setBuddy(Edit1);
    Label2 = named<QLabel>(this, "Label2");
    Label2->setText(u("から"));
    Edit2 = named<QLineEdit>(this, "Edit2");
    g->addWidget(Label1, 1, 0);
    g->addWidget(Edit1, 1, 1);
    g->addWidget(Label2, 1, 2);
    g->addWidget(Edit2, 1, 3);
    const char* boxes[] = {"Rig/Ant確認あり",
                           "連続印刷",
                           "未発行局を印刷",
                           "未受領局を印刷",
                           "試し印刷でもQSL発送ﾏｰｸする",
                           "Rig/Antの周波数無視",
                           "QSL発行マーク済みでも印刷→",
                           "受領局を印刷",
                           "選択して印刷",
                           "除外検索"};
    for (int i = 1; i <= 10; ++i) {
        QslC[i] = named<QCheckBox>(this, QStringLiteral("QslC%1").arg(i).toLatin1().constData());
        QslC[i]->setText(u(boxes[i - 1]));
        // Four boxes to a row from row 2: box 5 has (5 - 1) / 4 = 1 and lands at row 3, column 0,
        // and box 10 at row 4, column 1. Row 5 is therefore free for the search fields.
        g->addWidget(QslC[i], 2 + (i - 1) / 4, (i - 1) % 4);
    }
    connect(QslC[4], &QCheckBox::clicked, this, [this] { QslC3Click(QslC[4]); });
    connect(QslC[8], &QCheckBox::clicked, this, [this] { QslC3Click(QslC[8]); });
    Edit5 = named<QLineEdit>(this, "Edit5");
    g->addWidget(Edit5, 5, 0);
    Combo3 = named<QComboBox>(this, "Combo3");
    for (const char* t : {"検索なし", "Via Callsign", "To Radio", "Freq", "Mode", "His Name", "QTH", "Remarks"})
        Combo3->addItem(u(t));
    CoBox2 = named<QComboBox>(this, "CoBox2");
    CoBox2->setEditable(true);
    DxCmb2 = named<QComboBox>(this, "DxCmb2");
    for (const char* t : {"DXも国内も", "DX局のみ印刷", "国内局のみ"})
        DxCmb2->addItem(u(t));
    g->addWidget(Combo3, 5, 1);
    g->addWidget(CoBox2, 5, 2);
    g->addWidget(DxCmb2, 5, 3);
    Label3 = named<QLabel>(this, "Label3");
    Label3->setText(u("Q&SLﾏｰｸ文字"));
    Edit3 = named<QLineEdit>(this, "Edit3");
    Label3->setBuddy(Edit3);
    // One single-byte character: a double-byte mark cannot be stored.
    Edit3->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[\\x21-\\x7E\\x{FF61}-\\x{FF9F}]?")), Edit3));
    auto* l4 = new QLabel(u("印刷除外&QSL"), this);
    Edit4 = named<QLineEdit>(this, "Edit4");
    l4->setBuddy(Edit4);
    g->addWidget(Label3, 6, 0);
    g->addWidget(Edit3, 6, 1);
    g->addWidget(l4, 6, 2);
    g->addWidget(Edit4, 6, 3);
    auto* lc = new QLabel(u("コメント(&C)"), this);
    CoBox1 = named<QComboBox>(this, "CoBox1");
    CoBox1->setEditable(true);
    lc->setBuddy(CoBox1);
    DefCmb = named<QComboBox>(this, "DefCmb");
    DefCmb->setEditable(true);
    g->addWidget(lc, 7, 0);
    g->addWidget(CoBox1, 7, 1);
    g->addWidget(DefCmb, 7, 2, 1, 2);
    SpinX = named<QSpinBox>(this, "SpinX");
    SpinY = named<QSpinBox>(this, "SpinY");
    for (QSpinBox* s : {SpinX, SpinY})
        s->setRange(-999, 999);
    SpinX->setToolTip(u("印字位置補正 x, &y"));
    Spin1 = named<QSpinBox>(this, "Spin1");
    Spin1->setRange(0, 9999);
    Spin1->setToolTip(u("印刷データの小分け枚数"));
    g->addWidget(SpinX, 8, 0);
    g->addWidget(SpinY, 8, 1);
    g->addWidget(Spin1, 8, 2);
    CheckJ = named<QCheckBox>(this, "CheckJ");
    CheckJ->setText(QStringLiteral("JARL.mDAT"));
    JarlDat = named<QPushButton>(this, "JarlDat");
    JarlDat->setText(u("JARL.mDAT最新版の確認"));
    g->addWidget(CheckJ, 9, 0);
    g->addWidget(JarlDat, 9, 1);
    Button1 = named<QPushButton>(this, "Button1");
    Button6 = named<QPushButton>(this, "Button6");
    Button5 = named<QPushButton>(this, "Button5");
    Button5->setText(u("次へ(&N)"));
    // Button5, Button6 and Button7 share Button6Click, and Tag is the action number it receives: 1
    // here, 2 for Button7, and 100 or 0 for Button6 as SetIdleControls sets it.
    Button5->setProperty("Tag", 1);
    Button7 = named<QPushButton>(this, "Button7");
    Button7->setText(u("前へ(&B)"));
    Button7->setProperty("Tag", 2);
    Button2 = named<QPushButton>(this, "Button2");
    Button2->setText(u("編集(&E)"));
    Button8 = named<QPushButton>(this, "Button8");
    Button8->setText(u("イメージ"));
    Button3 = named<QPushButton>(this, "Button3");
    Button3->setText(u("Rig/&Ant"));
    Button4 = named<QPushButton>(this, "Button4");
    Button4->setText(u("定義ﾌｧｲﾙ(&F)"));
    BitBtn1 = named<QPushButton>(this, "BitBtn1");
    BitBtn1->setText(u("閉じる"));
    connect(Button2, &QPushButton::clicked, this, [this] { ShowEditor(false); });
    connect(Button8, &QPushButton::clicked, this, [this] { ShowEditor(true); });
    int col = 0;
    // Nine buttons fill rows 10 to 12: the last, BitBtn1, has col 8 and lands at row 12, column 0.
    // The status label and the bar follow from row 13.
    for (QPushButton* b : {Button1, Button6, Button5, Button7, Button2, Button8, Button3, Button4, BitBtn1})
        g->addWidget(b, 10 + col / 4, col % 4), ++col;
    Label4 = named<QLabel>(this, "Label4");
    ProgBar1 = named<QProgressBar>(this, "ProgBar1");
    g->addWidget(Label4, 13, 0, 1, 4);
    g->addWidget(ProgBar1, 14, 0, 1, 4);
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    const char* picks[][2] = {
        {"C1", "コールサインで検索"}, {"N2", "名前で検索"}, {"Q1", "QTHで検索"}, {"R1", "Remarksで検索"}};
    std::vector<QAction*> pickItems;
    for (int tag = 0; tag < 4; ++tag) {
        QAction* a = PopupMenu1->addAction(u(picks[tag][1]));
        a->setObjectName(QLatin1String(picks[tag][0]));
        // The tag is captured by value because the loop variable is gone when the item is picked.
        // It runs from 0 to 3 in the order of picks.
        connect(a, &QAction::triggered, this, [this, tag] { C1Click(tag); });
        pickItems.push_back(a);
    }
    // Picking a start record needs the main window's search, set at start-up.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [pickItems] {
        for (QAction* a : pickItems)
            a->setEnabled(bool(MainWindow::PickBySubstring));
    });
    PopupMenu1->addSeparator();
    QAction* n3 = PopupMenu1->addAction(u("プリンタ設定ファイルを開く(&O)"));
    n3->setObjectName(QStringLiteral("N3"));
    QAction* n4 = PopupMenu1->addAction(u("プリンタを設定し、名前を付けて保存(&S)"));
    n4->setObjectName(QStringLiteral("N4"));
    QAction* ni5 = PopupMenu1->addAction(u("プリンタ設定を元に戻す(&I)"));
    ni5->setObjectName(QStringLiteral("NI5"));
    // Off until FormShow has managed to load QslPrint.dev, the file this item reads again.
    ni5->setEnabled(false);
    connect(n3, &QAction::triggered, this, [this] {
        const QString f = QFileDialog::getOpenFileName(this, QString(), ProgramDir, QStringLiteral("*.dev"));
        if (!f.isEmpty() && LoadPrinterSettings(Printer, f))
            Button6->setToolTip(GetPaperNameText(Printer));
    });
    connect(n4, &QAction::triggered, this, [this] {
        // The action number of the idle Button6. It runs before the file name is asked for, so
        // that the saved file holds the printer state it leaves; cancelling the name saves
        // nothing.
        Button6Click(100);
        const QString f = QFileDialog::getSaveFileName(this, QString(), ProgramDir, QStringLiteral("*.dev"));
        if (!f.isEmpty())
            SavePrinterSettings(Printer, f);
    });
    connect(ni5, &QAction::triggered, this, [this] {
        // qslPrintDev_ is still empty when this is connected. The path is read at the click, after
        // FormShow has set it.
        if (LoadPrinterSettings(Printer, qslPrintDev_))
            Button6->setToolTip(GetPaperNameText(Printer));
    });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        // SetIdleControls keeps this property, so the menu opens only while no run is on and the
        // printer cannot be switched from it between two cards.
        if (property("PopupAttached").toBool())
            PopupMenu1->popup(mapToGlobal(p));
    });
    Timer1 = new QTimer(this);
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &QslPrintWindow::Timer1Timer);

    connect(Button1, &QPushButton::clicked, this, &QslPrintWindow::Button1Click);
    // Tag is read at the click and not when connecting, because Button6 changes its number between
    // idle and running.
    for (QPushButton* b : {Button6, Button5, Button7})
        connect(b, &QPushButton::clicked, this, [this, b] { Button6Click(b->property("Tag").toInt()); });
    connect(Button3, &QPushButton::clicked, this, [this] {
        if (TheRigAntTable)
            TheRigAntTable->ChooseRigAntRow(false);
    });
    connect(Button4, &QPushButton::clicked, this, &QslPrintWindow::Button4Click);
    connect(BitBtn1, &QPushButton::clicked, this, &QWidget::close);
    connect(JarlDat, &QPushButton::clicked, this, &QslPrintWindow::JarlDatClick);
    for (QLineEdit* e : {Edit1, Edit2}) {
        InstallNumericKeyFilter(e);
        connect(e, &QLineEdit::returnPressed, this, [this, e] { edit1KeyPress(e); });
    }
    // An editable combo box passes typing to its line edit, so both objects are watched;
    // eventFilter treats them as one control.
    for (QComboBox* c : {CoBox1, CoBox2, DefCmb}) {
        c->installEventFilter(this);
        if (c->lineEdit())
            c->lineEdit()->installEventFilter(this);
    }
    Button1->installEventFilter(this);
    // Called for each change of the text, picked or typed, unless a QSignalBlocker holds it back.
    // defBefore_ follows the accepted text so that a refused one can be undone.
    connect(DefCmb, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        // A run in progress takes the new definition, or keeps the old one.
        if (State_.Running && !text.isEmpty()) {
            // Read into a local list first, so that a failed load leaves State_.DefLines as the
            // run had it.
            std::vector<std::string> lines;
            const QString p = QDir(ProgramDir).absoluteFilePath(text);
            if (QFileInfo(p).isFile() && LoadDefinitionLines(p, lines)) {
                State_.DefLines = std::move(lines);
                State_.DefPath = p;
                defBefore_ = text;
            } else {
                // Putting the old name back is itself a change of text and would enter this
                // handler again.
                const QSignalBlocker b(DefCmb);
                DefCmb->setEditText(defBefore_);
            }
        } else {
            defBefore_ = text;
        }
    });
    // Must come last, since it touches nearly all the controls made above.
    SetIdleControls(true);
}

// ---------------------------------------------------------------- settings

void QslPrintWindow::FormShow(bool placed)
{
    // Once per instance: the QR library bound once, the printer state of
    // the opening kept for the restore.
    if (shown_)
        return;
    shown_ = true;
    loadSettings();
    State_.Running = false;
    const QString tmp = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                            .filePath(QStringLiteral("nubrix-qsl-%1").arg(QCoreApplication::applicationPid()));
    QDir().mkpath(tmp);
    defPrintDev_ = QDir(tmp).filePath(QStringLiteral("DefPrint.dev"));
    qslPrintDev_ = QDir(ProgramDir).filePath(QStringLiteral("QslPrint.dev"));
    // Taken before QslPrint.dev is loaded below. In the other order the destructor would restore
    // the QSL printer settings instead of those found at the opening.
    SavePrinterSettings(Printer, defPrintDev_);
    QAction* ni5 = PopupMenu1->findChild<QAction*>(QStringLiteral("NI5"));
    // The load does two jobs: it puts the saved QSL settings on the printer, and its result
    // decides whether the menu can offer to restore them.
    if (ni5)
        ni5->setEnabled(LoadPrinterSettings(Printer, qslPrintDev_));
    Button6->setToolTip(GetPaperNameText(Printer));
    if (placed && ini_) {
        const QStringList xy =
            QString::fromStdString(ini_->ReadString(kSection, "XY", "0,0,400,400,0")).split(QLatin1Char(','));
        move(xy.value(0).trimmed().toInt(), xy.value(1).trimmed().toInt());
    }
    BindQrCode();
}

// Fills the controls that keep their contents while the window lives. The fields that each new
// show sets again are read in FormActivate.
void QslPrintWindow::loadSettings()
{
    if (!ini_)
        return;
    SettingsStore& s = *ini_;
    SpinX->setValue(s.ReadInteger(kSection, "PosX", 0));
    SpinY->setValue(s.ReadInteger(kSection, "PosY", 0));
    Edit3->setText(fromCp932(s.ReadString(kSection, "Mark", "*")).left(1));
    DefCmb->clear();
    for (int i = 0; i < 30; ++i) {
        // Only entry 0 has a default text, so a fresh settings store gives one entry in the list.
        // Empty entries are skipped, which closes the gaps saveSettings may leave.
        const QString v = fromCp932(s.ReadString(kSection, "Qsl" + std::to_string(i), i ? "" : toCp932(u("新規作成"))));
        if (!v.isEmpty())
            DefCmb->addItem(v);
        if (i == 0)
            DefCmb->setEditText(v);
    }
    CoBox1->clear();
    for (int i = 1; i <= 30; ++i)
        if (const QString v = fromCp932(s.ReadString(kSection, "Co" + std::to_string(i), "")); !v.isEmpty())
            CoBox1->addItem(v);
    // Co0 is the text last in use and Co1 to Co30 are the list, so the edit field is set apart
    // from the items.
    CoBox1->setEditText(fromCp932(s.ReadString(kSection, "Co0", "")));
    CoBox2->clear();
    for (int i = 0; i < 10; ++i)
        if (const QString v = fromCp932(s.ReadString(kSection, "RmStr" + std::to_string(i), "")); !v.isEmpty())
            CoBox2->addItem(v);
    // The first item added shows up in the edit field by itself; clearing it makes the window open
    // without a search text.
    CoBox2->setEditText(QString());
    Edit5->setText(fromCp932(s.ReadString(kSection, "eQsl", "E")).trimmed());
    Spin1->setValue(std::max(0, s.ReadInteger(kSection, "Renzoku", 0)));
}

// Runs on each show, unlike FormShow. It sets the record range, the filters and the print order
// again from the settings and the log, so changes made to these fields before a hide are replaced
// by the stored values.
void QslPrintWindow::FormActivate()
{
    if (ini_) {
        SettingsStore& s = *ini_;
        Edit1->setText(fromCp932(s.ReadString(kSection, "Last", "1")));
        Edit4->setText(fromCp932(s.ReadString(kSection, "NoQSL", "N")));
        const QStringList xy =
            QString::fromStdString(s.ReadString(kSection, "XY", "0,0,400,400,0")).split(QLatin1Char(','));
        // Fields 2 and 3 of XY are the search kind and the print order. The default
        // "0,0,400,400,0" has 400 in both, which is outside either range, so the search falls back
        // to 0 and the order to 2. A missing field reads as 0 and ends the same way.
        const int combo = xy.value(2).trimmed().toInt(), order = xy.value(3).trimmed().toInt();
        Combo3->setCurrentIndex(combo >= 0 && combo <= 7 ? int(combo) : 0);
        jButton[order >= 1 && order <= 4 ? order : 2]->setChecked(true);
        // Box i is bit i - 1, so the default 4 checks only QslC[3]. Bits 1024 and 2048 lie above
        // the ten boxes and hold the DX choice: 1024 gives index 1, 2048 index 2, neither gives 0.
        // saveSettings packs them the same way.
        const int bits = s.ReadInteger(kSection, "QslC", 4);
        for (int i = 1; i <= 10; ++i)
            QslC[i]->setChecked(bits & (1 << (i - 1)));
        DxCmb2->setCurrentIndex(bits & 1024 ? 1 : bits & 2048 ? 2 : 0);
    }
    // The end of the range is not remembered: it is the last record of the log as it stands now.
    Edit2->setText(QString::number(State_.Log ? State_.Log->RecordCount() : 0));
    SetIdleControls(true);
    const QString rigPath = TheRigAntTable ? TheRigAntTable->property("FilePath").toString() : QString();
    Button3->setToolTip(u("リグ・アンテナの登録\r\r") + rigPath);
    if (!timerDone_) {
        timerDone_ = true;
        // With 0 ms the timer fires once control is back in the event loop, so Timer1Timer does
        // not run inside the show event. timerDone_ limits this to the first show.
        Timer1->start(0);
    }
}

// Writes what loadSettings and FormActivate read back, under the same keys. FormCloseQuery calls
// it after commitHistory, so that texts just typed are already in the lists.
void QslPrintWindow::saveSettings()
{
    if (!ini_)
        return;
    SettingsStore& s = *ini_;
    int order = 2;
    for (int i = 1; i <= 4; ++i)
        if (jButton[i]->isChecked())
            order = i;
    char xy[64];
    // Position, search kind and order share one key. Readers take fields 0 to 3 and do not look at
    // a fifth.
    std::snprintf(xy, sizeof xy, "%d,%d,%d,%d", x(), y(), Combo3->currentIndex(), order);
    s.WriteString(kSection, "XY", xy);
    s.WriteInteger(kSection, "PosX", SpinX->value());
    s.WriteInteger(kSection, "PosY", SpinY->value());
    s.WriteString(kSection, "Mark", toCp932(Edit3->text().left(1)));
    // All 30 slots are written, the unused ones as empty text, so that names from a longer earlier
    // list do not come back. A name whose file no longer exists is dropped in the same way.
    for (int i = 0; i < 30; ++i) {
        QString v = i < DefCmb->count() ? DefCmb->itemText(i) : QString();
        if (!v.isEmpty() && !QFileInfo(QDir(ProgramDir).absoluteFilePath(v)).isFile())
            v.clear();
        s.WriteString(kSection, "Qsl" + std::to_string(i), toCp932(v));
    }
    s.WriteString(kSection, "Co0", toCp932(CoBox1->currentText()));
    for (int i = 1; i <= 30; ++i)
        s.WriteString(kSection, "Co" + std::to_string(i),
                      toCp932(i <= CoBox1->count() ? CoBox1->itemText(i - 1) : QString()));
    for (int i = 0; i < 10; ++i)
        s.WriteString(kSection, "RmStr" + std::to_string(i),
                      toCp932(i < CoBox2->count() ? CoBox2->itemText(i) : QString()));
    s.WriteString(kSection, "eQsl", toCp932(Edit5->text().trimmed()));
    s.WriteInteger(kSection, "Renzoku", Spin1->value());
    s.WriteString(kSection, "Last", toCp932(Edit1->text()));
    s.WriteString(kSection, "NoQSL", toCp932(Edit4->text()));
    int bits = 0;
    for (int i = 1; i <= 10; ++i)
        bits |= QslC[i]->isChecked() ? 1 << (i - 1) : 0;
    bits |= DxCmb2->currentIndex() == 1 ? 1024 : DxCmb2->currentIndex() == 2 ? 2048 : 0;
    s.WriteInteger(kSection, "QslC", bits);
}

// Decides whether the window may close and, if so, ends the run, stores the settings and removes
// the QR picture. False means that the window has to stay for now.
bool QslPrintWindow::FormCloseQuery()
{
    if (inLoop_) {
        // The run's loop is still pumping: it stops after its card, then the window closes.
        Go = false;
        State_.Running = false;
        closeAfterRun_ = true;
        // The loop still runs on this object further down the call stack, so the window must not
        // go away under it.
        return false;
    }
    // Here a run is active but its loop is not, so it can be ended at once.
    if (State_.Running)
        Interrupt();
    printerPage_.AbortDoc();
    // The current texts must enter the lists before saveSettings reads them.
    commitHistory(CoBox1, 50);
    commitHistory(CoBox2, 10);
    commitHistory(DefCmb, 30);
    saveSettings();
    QFile::remove(State_.QrBmpPath);
    return true;
}

void QslPrintWindow::closeEvent(QCloseEvent* event)
{
    if (FormCloseQuery())
        event->accept();
    else
        event->ignore();
}

// FormShow returns at once after its first call, while FormActivate does its work each time. The
// order matters: FormShow fills the lists and FormActivate then sets the values for this show.
void QslPrintWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow(true);
    FormActivate();
}

// Moves the current text to the top of its list and cuts the list to max entries. With A, B, C in
// the list and B in the field the result is B, A, C. Empty text changes nothing.
void QslPrintWindow::commitHistory(QComboBox* box, int max)
{
    const QString text = box->currentText();
    if (text.isEmpty())
        return;
    // Removing and inserting items alters the current text for a moment. For DefCmb during a run,
    // that would be taken as a new definition.
    const QSignalBlocker b(box);
    // Counts down so that removing an entry does not shift those still to be checked.
    for (int i = box->count() - 1; i >= 0; --i)
        if (box->itemText(i) == text)
            box->removeItem(i);
    box->insertItem(0, text);
    while (box->count() > max)
        box->removeItem(box->count() - 1);
    box->setCurrentIndex(0);
}

// Puts a chosen definition at the top of the list and makes it current. Older entries of the same
// name go whatever their case, while commitHistory compares exactly.
void QslPrintWindow::AddDefinitionToHistory(const QString& path)
{
    QString p = path;
    // The closing slash makes the match end at a folder name: with /a/qsl as the folder,
    // /a/qsl/x.def becomes x.def but /a/qsl2/x.def stays whole. definitionPath adds the folder
    // again.
    const QString dir = QDir(ProgramDir).absolutePath() + QLatin1Char('/');
    if (p.startsWith(dir))
        p = p.mid(dir.size());
    const QSignalBlocker b(DefCmb);
    for (int i = DefCmb->count() - 1; i >= 0; --i)
        if (DefCmb->itemText(i).compare(p, Qt::CaseInsensitive) == 0)
            DefCmb->removeItem(i);
    DefCmb->insertItem(0, p);
    DefCmb->setCurrentIndex(0);
    DefCmb->setEditText(p);
    // The blocker also silences the handler that normally keeps defBefore_, so it is set by hand.
    defBefore_ = p;
}

void QslPrintWindow::C1Click(int tag)
{
    if (!MainWindow::PickBySubstring)
        return;
    // A result of 0 or less leaves the start record as it was.
    if (const int recNo = MainWindow::PickBySubstring(tag); recNo > 0) {
        Edit1->setText(QString::number(recNo));
        Edit1->setFocus();
    }
}

void QslPrintWindow::Button4Click()
{
    // Quiet runs open no dialog, since nobody would be there to answer it.
    if (Quiet)
        return;
    const QString f = QFileDialog::getOpenFileName(
        this, u("QSL印刷定義ファイル"), QFileInfo(definitionPath()).absolutePath(), u("QSL定義ファイル(*.qsl)"));
    if (!f.isEmpty())
        AddDefinitionToHistory(f);
}

void QslPrintWindow::ShowEditor(bool previewFirst)
{
    // Declared before the editor and so destroyed after it; the editor is given only the plain
    // pointer. Without a settings store that pointer is null.
    std::unique_ptr<SettingsStoreAccess> access;
    if (ini_)
        access = std::make_unique<SettingsStoreAccess>(*ini_);
    QslEditor editor(this, access.get(), this);
    editor.PreviewFirst = previewFirst;
    // Set only while exec blocks here, so an empty EditorPath means that no editor is open.
    State_.EditorPath = definitionPath();
    editor.exec();
    State_.EditorPath.clear();
}

// Full path of the definition in the field. Backslashes become slashes, an absolute name is kept,
// and an empty field gives an empty path instead of the program folder.
QString QslPrintWindow::definitionPath() const
{
    const QString t = DefCmb->currentText();
    return t.isEmpty() ? QString()
                       : QDir(ProgramDir).absoluteFilePath(QString(t).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

// Connected to clicked, which setChecked does not raise, so clearing the other box does not lead
// back here.
void QslPrintWindow::QslC3Click(QCheckBox* box)
{
    // Not received and received exclude each other.
    if (box == QslC[4] && QslC[4]->isChecked())
        QslC[8]->setChecked(false);
    if (box == QslC[8] && QslC[8]->isChecked())
        QslC[4]->setChecked(false);
}

// Switches the whole window between waiting and running. It changes what the buttons do as well as
// how they look: Button6 sets up the printer when idle and prints when a run is on, through the
// Tag that Button6Click receives.
void QslPrintWindow::SetIdleControls(bool idle)
{
    Button1->setText(idle ? u("開始(&G)") : u("中断(&Z)"));
    Button1->setProperty("Tag", idle ? 0 : 1);
    Button6->setText(idle ? u("ﾌﾟﾘﾝﾀ設定") : u("印刷(&P)"));
    Button6->setProperty("Tag", idle ? 100 : 0);
    for (QWidget* w : std::initializer_list<QWidget*>{QslC[1], QslC[2], QslC[3], QslC[4], QslC[8], Edit4, Edit5,
                                                      Button3, jButton[1], jButton[2], jButton[3], jButton[4]})
        w->setEnabled(idle);
    for (QWidget* w : std::initializer_list<QWidget*>{QslC[5], QslC[6], QslC[7], QslC[9], DxCmb2, Edit5, Label3, Spin1,
                                                      BitBtn1, Label1, Label2, Edit1, Edit2, CheckJ, JarlDat})
        w->setVisible(idle);
    // Next and back make sense only while a run has a current card.
    Button5->setEnabled(!idle);
    Button7->setEnabled(!idle);
    ProgBar1->setVisible(!idle);
    if (idle)
        Label4->clear();
    setProperty("PopupAttached", idle);
}

// Return in a record field brings the number into the log's range and moves on. With 250 records
// "0" becomes 1, while "900" or a text that is no number becomes 250.
void QslPrintWindow::edit1KeyPress(QLineEdit* edit)
{
    const int count = State_.Log ? State_.Log->RecordCount() : 0;
    bool ok = false;
    long long n = edit->text().trimmed().toLongLong(&ok);
    if (!ok)
        n = count;
    // An empty log would make the upper bound 0, below the lower one, which std::clamp does not
    // allow; the inner max keeps the range at 1 to 1.
    n = std::clamp<long long>(n, 1, std::max(count, 1));
    edit->setText(QString::number(n));
    // The main window's grid shows LOG, so the number is passed on only when this window works on
    // that same log.
    if (TheMainWindow && State_.Log == &LOG)
        TheMainWindow->VwrGrid1DblClick(int(n), 0);
    (edit == Edit1 ? static_cast<QWidget*>(Edit2) : Button1)->setFocus();
}

// Sees keys and loss of focus for the combo boxes and Button1 before they do. Returning true
// swallows the key; false lets the control, and after it the dialog, handle it.
bool QslPrintWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (inLoop_ || starting_) {
            // Esc seen while a run pumps: the run stops after its card.
            if (key->key() == Qt::Key_Escape) {
                escSeen_ = true;
                // Before the loop has begun there is nothing to interrupt yet, so only escSeen_
                // records the key.
                if (inLoop_)
                    Interrupt();
                return true;
            }
            // Other keys reach the control as usual, but the history handling in comboKey is left
            // out while the loop pumps.
            return false;
        }
        // A run that is waiting between cards. In CoBox2 and DefCmb, Esc goes on to comboKey
        // instead and only moves the focus.
        if (key->key() == Qt::Key_Escape && State_.Running &&
            (watched == Button1 || watched == CoBox1 || watched == CoBox1->lineEdit())) {
            Interrupt();
            return true;
        }
        for (QComboBox* box : {CoBox1, CoBox2, DefCmb})
            if (watched == box || watched == box->lineEdit()) {
                return comboKey(box, key);
            }
    }
    if (event->type() == QEvent::FocusOut)
        for (QComboBox* box : {CoBox1, CoBox2, DefCmb})
            if (watched == box->lineEdit() && !box->currentText().isEmpty())
                commitHistory(box, box == CoBox1 ? 50 : 30);
    return QDialog::eventFilter(watched, event);
}

// Handles Return, Esc and small letters in the combo boxes. Only a letter turned into a capital
// counts as used up; the other keys also go on to the control.
bool QslPrintWindow::comboKey(QComboBox* box, QKeyEvent* key)
{
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        const QString t = box->currentText();
        // A text already at the top is not added twice. An equal entry further down stays until
        // commitHistory removes it.
        if (!t.isEmpty() && (box->count() == 0 || box->itemText(0) != t)) {
            const QSignalBlocker b(box);
            box->insertItem(0, t);
            if (box == CoBox1 && box->count() > 50)
                box->removeItem(box->count() - 1);
            box->setEditText(t);
        }
    } else if (key->key() == Qt::Key_Escape && box != CoBox1) {
        Button1->setFocus();
    } else if (box == CoBox2 && key->text().size() == 1 && key->text()[0] >= QLatin1Char('a') &&
               key->text()[0] <= QLatin1Char('z') &&
               (Combo3->currentIndex() == kFilterVia || Combo3->currentIndex() == kFilterToRadio ||
                Combo3->currentIndex() == kFilterMode)) {
        // Inserting through the line edit respects the cursor and a selection. The key is then
        // swallowed, or the small letter would follow the capital.
        box->lineEdit()->insert(key->text().toUpper());
        return true;
    }
    return false;
}

void QslPrintWindow::keyPressEvent(QKeyEvent* event)
{
    // Esc closes the dialog only when idle; while running it interrupts.
    if (event->key() == Qt::Key_Escape && State_.Running) {
        Interrupt();
        return;
    }
    QDialog::keyPressEvent(event);
}

// ---------------------------------------------------------------- the host

void QslPrintWindow::BindQrCode(const QStringList& dirs)
{
    ReleaseQrLibrary(qr_);
    QStringList all{QCoreApplication::applicationDirPath()};
    all += dirs;
    qr_ = BindQrLibrary(all);
    State_.QrFunc = qr_.Func;
    if (!qr_.Error.empty())
        ShowMessage(qr_.Error, std::string(), MB_ICONERROR);
}

// The interpreter lives for this call only. What must last from card to card, such as variables,
// font and output count, is kept in State_.
bool QslPrintWindow::RunQslDefinition(bool print, bool quick)
{
    QslInterpreter run(State_, *this, &printerPage_, &Image0);
    return run.Run(print, quick);
}

int QslPrintWindow::FindDefCommand(std::string_view name, int* line) const
{
    // The qualification is needed: without it the name would mean this member and not the function
    // of the language.
    return nubrix::FindDefCommand(State_.DefLines, name, line);
}

// The message comes first, so the line is selected once the operator has answered it. line is
// 0-based.
void QslPrintWindow::ShowDefinitionError(const std::string& text, int line)
{
    ShowMessage(text, std::string(), MB_ICONERROR);
    SelectDefinitionLine(line);
}

void QslPrintWindow::PreparePreviewImage(int w, int h)
{
    QslInterpreter run(State_, *this, &printerPage_, &Image0);
    run.PreparePreviewImage(w, h);
}

// The printer is asked for its resolution at each call because other settings may have been loaded
// since. Its X and Y values can differ, so each axis has its own method, while the screen has one
// value for both.
int QslPrintWindow::TenthMmToDevX(bool onPrinter, int n) const
{
    return TenthMmToDev(onPrinter ? Printer.logicalDpiX() : ScreenDpi(), onPrinter, n);
}

int QslPrintWindow::TenthMmToDevY(bool onPrinter, int n) const
{
    return TenthMmToDev(onPrinter ? Printer.logicalDpiY() : ScreenDpi(), onPrinter, n);
}

// Closing nothing counts as success, so the call can be repeated. False means that the last
// buffered data may not have reached the disk.
bool QslPrintWindow::CloseAdif()
{
    if (!State_.AdifFile)
        return true;
    const bool ok = std::fclose(State_.AdifFile) == 0;
    // Cleared after a failure too: fclose ends the stream either way, and a second close of it
    // would be undefined.
    State_.AdifFile = nullptr;
    return ok;
}

// Each text is recorded before anything is shown, so Messages is complete in quiet runs too, where
// QuietAnswer stands for the button pressed.
int QslPrintWindow::ShowMessage(const std::string& text, const std::string& caption, unsigned flags)
{
    Messages.push_back(text);
    if (Quiet)
        return QuietAnswer;
    return hhMessageBox(fromCp932(text), fromCp932(caption), flags);
}

// Qt stacks override cursors, so each call with true needs one with false, or the wait cursor
// stays.
void QslPrintWindow::SetBusy(bool busy)
{
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

int QslPrintWindow::ChooseRigAntRow(bool choose)
{
    return TheRigAntTable ? TheRigAntTable->ChooseRigAntRow(choose) : QslHost::ChooseRigAntRow(choose);
}

// State_.Rig points into the form itself, so pass null here before the form is destroyed. Both
// pointers are changed together to keep the table and the chooser in step.
void QslPrintWindow::SetRigWindow(RigAntTable* form11)
{
    TheRigAntTable = form11;
    State_.Rig = form11 ? &form11->Table : nullptr;
}

void QslPrintWindow::SetLandscape(bool landscape)
{
    Printer.setPageOrientation(landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

} // namespace nubrix
