// The per-window settings dialog's two tabs: building them, showing a
// window's settings, Save, "同じ内容で設定" and the font and colour buttons.
#include "core/InputSettingsDialog.h"

#include "core/ByteLimitedEdit.h"
#include "core/HelpersUi.h"
#include "core/InputWindow.h"
#include "core/MainWindow.h"
#include "core/SettingsStore.h"
#include "platform/Help.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace nubrix {

namespace {

QString ui8(const char* s) { return QString::fromUtf8(s); }

// The index is the item number, the same one used for Check_ and EnterStops. Items 0 and 1 have no
// box, hence the blanks.
const char* const kStopCaptions[15] = {"",     "",    "Date", "Time", "His", "My",        "Freq",     "Mode",
                                       "Code", "G･L", "QSL",  "NAME", "QTH", "Remarks１", "Remarks２"};
const char* const kImeCaptions[5] = {"頭文字", "NAME", "QTH", "Remarks１", "Remarks２"};
// Check15..Check18: list options 6..9.
const char* const kWindowOptionCaptions[4] = {"移動局は登録済みﾃﾞｰﾀからQTHを取り込まない", "RST欄はS位置",
                                              "入力ｳｲﾝﾄﾞｳ右上の時計はUTC", "G･Lを取込む"};
// The position is the button number that RigButtonOf and RigCodeOf exchange with a rig code. Other
// code here tests 1 and 2 for CI-V and 3 and 4 for Kenwood, so the order must stay.
const char* const kRigCaptions[kRigButtons] = {"非使用", "ICOM CI-Ⅴ接続１", "ICOM CI-Ⅴ接続２", "KENWOOD-1", "KENWOOD-2",
                                               "FT-847", "FT-920",          "FT-1000MP",       "JST-245"};

// Red sits in the lowest byte and blue in the third: red 255, green 128, blue 0 gives 0x0080FF.
// Alpha is dropped.
std::int32_t storedOf(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

// A QFont carries no colour, so the caller passes it in. The style is a sum of bits: bold and
// underlined gives 1 + 4 = 5.
StoredFont storedFontOf(const QFont& f, std::int32_t colour)
{
    StoredFont s;
    s.Name = toCp932(f.family());
    // pointSize() is -1 for a font sized in pixels; 14 is stored then.
    s.Size = f.pointSize() > 0 ? f.pointSize() : 14;
    s.Colour = colour;
    s.Style = (f.bold() ? 1 : 0) | (f.italic() ? 2 : 0) | (f.underline() ? 4 : 0) | (f.strikeOut() ? 8 : 0);
    s.Charset = 128; // the Japanese character set
    return s;
}

// Each palette is copied and only its Base role changed, so the text and other colours of an item
// stay as they were. Slot 0 of Items is not used.
void colourEdits(InputWindow& w, std::int32_t colour)
{
    for (int i = 1; i <= 14; ++i) {
        ByteLimitedEdit* e = w.Items[static_cast<std::size_t>(i)];
        QPalette p = e->palette();
        p.setColor(QPalette::Base, StoredColour(colour));
        e->setPalette(p);
    }
}

} // namespace

// Page1 must exist before the two page builders run, because each adds its tab to it. Called once,
// from the constructor, and it leaves the controls without a window's values until FormActivate
// fills them.
void InputSettingsDialog::buildUi()
{
    auto* top = new QVBoxLayout(this);
    Page1 = new QTabWidget(this);
    Page1->setObjectName(QStringLiteral("Page1"));
    top->addWidget(Page1);
    buildLogPage();
    buildRigPage();
    auto* row = new QHBoxLayout;
    Button1_ = new QPushButton(ui8("同じ内容で設定"), this);
    Button1_->setObjectName(QStringLiteral("Button1"));
    auto* save = new QPushButton(ui8("保存(&S)"), this);
    save->setObjectName(QStringLiteral("SaveBtn"));
    auto* cancel = new QPushButton(ui8("キャンセル"), this);
    cancel->setObjectName(QStringLiteral("BitBtn3"));
    row->addWidget(Button1_);
    row->addStretch();
    row->addWidget(save);
    row->addWidget(cancel);
    top->addLayout(row);
    connect(Button1_, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(save, &QPushButton::clicked, this, [this] { SaveBtnClick(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(Page1, &QTabWidget::currentChanged, this, [this](int i) { SetHelpContext(this, i == 0 ? 45 : 108); });
    // Adding the tabs happened before currentChanged was connected, so the help number of the
    // first tab has to be set by hand.
    SetHelpContext(this, 45);
}

void InputSettingsDialog::buildLogPage()
{
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    auto* stops = new QGroupBox(ui8("[Enter]で止まる項目"), page);
    auto* sl = new QGridLayout(stops);
    for (int i = 2; i <= 14; ++i) {
        Check_[i] = new QCheckBox(ui8(kStopCaptions[i]), stops);
        Check_[i]->setObjectName(QStringLiteral("Check%1").arg(i));
        // Five boxes to a row: item 6 lands in row 0, column 4 and item 7 in row 1, column 0.
        sl->addWidget(Check_[i], (i - 2) / 5, (i - 2) % 5);
    }
    g->addWidget(stops, 0, 0, 1, 2);
    auto* ime = new QGroupBox(ui8("日本語IMEを起動する項目"), page);
    auto* il = new QHBoxLayout(ime);
    for (int i = 0; i < 5; ++i) {
        Ime_[i] = new QCheckBox(ui8(kImeCaptions[i]), ime);
        Ime_[i]->setObjectName(QStringLiteral("Ime%1").arg(i));
        il->addWidget(Ime_[i]);
    }
    g->addWidget(ime, 1, 0, 1, 2);
    auto* lists = new QGroupBox(ui8("取り込み"), page);
    auto* ll = new QGridLayout(lists);
    const char* const listCaptions[3] = {"ﾕｰｻﾞｰﾘｽﾄ(U)", "ﾃｷｽﾄﾃﾞｰﾀ(V)", "ﾃｷｽﾄﾃﾞｰﾀ(W)"};
    for (int i = 0; i < 3; ++i) {
        ListOpt_[i] = new QCheckBox(ui8(listCaptions[i]), lists);
        ListOpt_[i]->setObjectName(QStringLiteral("ListOpt%1").arg(i));
        ll->addWidget(ListOpt_[i], 0, i);
        RCheck_[i] = new QRadioButton(lists);
        RCheck_[i]->setObjectName(QStringLiteral("RCheck%1").arg(i));
        ll->addWidget(RCheck_[i], 1, i);
        // clicked comes from the user and not from setChecked, so code that checks one of these
        // buttons must call RCheck0Click itself. Sharing the parent makes the three buttons
        // exclude each other.
        connect(RCheck_[i], &QRadioButton::clicked, this, [this] { RCheck0Click(); });
    }
    // The third state is kept as an option of its own: a partial check of box 1 is list option 4,
    // of box 2 list option 5.
    for (int i : {1, 2}) {
        ListOpt_[i]->setTristate(true);
        ListOpt_[i]->setToolTip(ui8("淡色チェックマークでは、QTH個々がタイトル"));
    }
    for (int i = 15; i <= 18; ++i) {
        Check_[i] = new QCheckBox(ui8(kWindowOptionCaptions[i - 15]), lists);
        Check_[i]->setObjectName(QStringLiteral("Check%1").arg(i));
        ll->addWidget(Check_[i], 2 + (i - 15), 0, 1, 3);
    }
    g->addWidget(lists, 2, 0, 1, 2);
    TimeZone_ = new QComboBox(page);
    TimeZone_->setObjectName(QStringLiteral("ComboBox1"));
    TimeZone_->addItems({ui8("すべてJST"), ui8("DX局はUTC"), ui8("すべてUTC")});
    g->addWidget(TimeZone_, 3, 0);
    Keep1_ = new QCheckBox(ui8("Remarks１保存"), page);
    Keep1_->setObjectName(QStringLiteral("RmkChk1"));
    Keep2_ = new QCheckBox(ui8("Remarks２保存"), page);
    Keep2_->setObjectName(QStringLiteral("RmkChk2"));
    g->addWidget(Keep1_, 4, 0);
    g->addWidget(Keep2_, 4, 1);
    auto* fonts = new QHBoxLayout;
    fNameBtn_ = new QPushButton(ui8("フォント"), page);
    fNameBtn_->setObjectName(QStringLiteral("fNameBtn"));
    fNameBtn_->setToolTip(
        ui8("Shift＋クリックでコールサインのフォント設定\rCtrl＋クリックで日付～QSL欄のフォント設定"));
    auto* fClr = new QPushButton(ui8("入力欄の色"), page);
    fClr->setObjectName(QStringLiteral("fClrBtn"));
    auto* fBtnClr = new QPushButton(ui8("項目名の色"), page);
    fBtnClr->setObjectName(QStringLiteral("fBtnClr"));
    auto* fColor = new QPushButton(ui8("ウインドウの色"), page);
    fColor->setObjectName(QStringLiteral("fColorBtn"));
    for (QPushButton* b : {fNameBtn_, fClr, fBtnClr, fColor})
        fonts->addWidget(b);
    g->addLayout(fonts, 5, 0, 1, 2);
    connect(fNameBtn_, &QPushButton::clicked, this, [this] { fontButtonClicked(); });
    // An invalid colour means the dialog was cancelled, and then nothing is set. The handlers
    // below capture pick by value because this local is gone by the time a button is clicked.
    const auto pick = [this](std::int32_t current, const std::function<void(std::int32_t)>& set) {
        const QColor c = QColorDialog::getColor(StoredColour(current), this);
        if (c.isValid())
            set(storedOf(c));
    };
    connect(fClr, &QPushButton::clicked, this,
            [this, pick] { pick(editColour_, [this](std::int32_t c) { SetEditColour(c); }); });
    connect(fBtnClr, &QPushButton::clicked, this,
            [this, pick] { pick(highlightColour_, [this](std::int32_t c) { SetHighlightColour(c); }); });
    connect(fColor, &QPushButton::clicked, this,
            [this, pick] { pick(formColour_, [this](std::int32_t c) { SetWindowColour(c); }); });
    Page1->addTab(page, ui8("ログ入力設定"));
}

void InputSettingsDialog::buildRigPage()
{
    auto* page = new QWidget;
    auto* g = new QGridLayout(page);
    auto* rigs = new QGroupBox(ui8("リグ"), page);
    auto* rl = new QGridLayout(rigs);
    for (int b = 0; b < kRigButtons; ++b) {
        Rig_[b] = new QRadioButton(ui8(kRigCaptions[b]), rigs);
        // Object names run three ahead of the button number: button 0 is "Rig3", button 8 is
        // "Rig11".
        Rig_[b]->setObjectName(QStringLiteral("Rig%1").arg(b + 3));
        rl->addWidget(Rig_[b], b / 3, b % 3);
        // toggled also fires from setChecked, and for the button losing its mark too. Rig5Click
        // uses Ft2000_, which is made further down, so no rig button may be checked while the page
        // is being built.
        connect(Rig_[b], &QRadioButton::toggled, this, [this] { Rig5Click(); });
    }
    g->addWidget(rigs, 0, 0, 1, 4);
    Edit1_ = new QLineEdit(page);
    Edit1_->setObjectName(QStringLiteral("Edit1"));
    Edit1_->setMaxLength(2);
    // textEdited is not emitted by setText, so the correction below does not call this handler
    // again, and the text FormActivate sets does not pass through it. Typing "3c" gives "3C"; "g1"
    // gives "1".
    connect(Edit1_, &QLineEdit::textEdited, this, [this](const QString& t) {
        // Only 0-9 and A-F; lower case is raised as typed.
        QString d;
        for (QChar c : t.toUpper())
            if (c.isDigit() || (c >= QLatin1Char('A') && c <= QLatin1Char('F')))
                d += c;
        if (d != t)
            Edit1_->setText(d);
    });
    g->addWidget(new QLabel(ui8("CI-Vアドレス(Hex)"), page), 1, 0);
    g->addWidget(Edit1_, 1, 1);
    RigMemo_ = new QLineEdit(page);
    RigMemo_->setObjectName(QStringLiteral("Edit2"));
    g->addWidget(new QLabel(ui8("リグのメモ"), page), 2, 0);
    g->addWidget(RigMemo_, 2, 1, 1, 3);
    Spin2_ = new QSpinBox(page);
    Spin2_->setObjectName(QStringLiteral("Spin2"));
    // Negative values can be entered; collect turns anything below 1 into an interval of 0.
    Spin2_->setRange(-9999, 9999);
    g->addWidget(new QLabel(ui8("周波数読込間隔(×100ms)"), page), 3, 0);
    g->addWidget(Spin2_, 3, 1);
    Spin1_ = new QSpinBox(page);
    Spin1_->setObjectName(QStringLiteral("Spin1"));
    Spin1_->setRange(-999999, 999999);
    g->addWidget(new QLabel(ui8("トランスバーター(MHz)"), page), 4, 0);
    g->addWidget(Spin1_, 4, 1);
    Fetch_ = new QComboBox(page);
    Fetch_->setObjectName(QStringLiteral("ComboBox2"));
    Fetch_->addItems({ui8("取得しない"), ui8("１kHz単位"), ui8("kHz四捨五入"), ui8("全桁を取得")});
    g->addWidget(Fetch_, 5, 0);
    Extended_ = new QCheckBox(ui8("拡張機能"), page);
    Extended_->setObjectName(QStringLiteral("Check19"));
    g->addWidget(Extended_, 5, 1);
    Ft2000_ = new QCheckBox(QStringLiteral("FT-2000/9000"), page);
    Ft2000_->setObjectName(QStringLiteral("Check20"));
    Ft2000_->setTristate(true);
    Ft2000_->setToolTip(ui8("FT-2000とFT-9000が使用できます。\r黒色チェックでVFO-Aが対象\r淡色チェックでVFO-Bが対象"));
    g->addWidget(Ft2000_, 5, 2);
    Page1->addTab(page, ui8("リグ接続設定"));
}

// Null comes back for an index out of range and also for a slot whose window is not there, so
// callers have to test the result.
InputWindow* InputSettingsDialog::window(int index) const
{
    if (index < 0 || index >= kInputWindowCount)
        return nullptr;
    return InputWindows[static_cast<std::size_t>(index)];
}

// The controls are filled before exec(), which returns once the dialog has been closed.
void InputSettingsDialog::ShowFor(int index)
{
    FormActivate(index);
    exec();
}

// Copies the live values of the window into the controls, the reverse of collect; a control added
// to one needs its counterpart in the other. Without a window it stops early and the controls keep
// what they last showed.
void InputSettingsDialog::FormActivate(int index)
{
    RefreshRigSettings();
    // Set before anything else uses it: Rig5Click and the colour and font setters find their
    // window through WindowIndex.
    WindowIndex = index;
    InputWindow* w = window(index);
    if (!w)
        return;
    const bool log = w->IsLogWindow();
    Button1_->setEnabled(log);
    setWindowTitle(ui8("入力環境設定（") + w->windowTitle() + ui8("）"));
    for (int i = 2; i <= 14; ++i) {
        Check_[i]->setEnabled(log);
        Check_[i]->setChecked(w->EnterStops[static_cast<std::size_t>(i)]);
    }
    // Windows other than log windows still get these controls filled but not enabled, and collect
    // then skips their values.
    for (QWidget* c : std::initializer_list<QWidget*>{RCheck_[0], RCheck_[1], RCheck_[2], Edit1_, RigMemo_, Spin1_,
                                                      Spin2_, Extended_, Fetch_, Keep1_, Keep2_})
        c->setEnabled(log);
    for (QRadioButton* r : Rig_)
        r->setEnabled(log);
    const int button = RigButtonOf(w->RigCode);
    Rig_[button]->setChecked(true);
    // Only the two CI-V buttons have an address; for the others the field is emptied so that no
    // address of a previously shown window remains.
    Edit1_->setText(button == 1 || button == 2 ? QString::fromStdString(CivAddressOf(w->RigCode)) : QString());
    RigMemo_->setText(w->RigMemo);
    // The window keeps milliseconds and the control tenths of a second: 500 shows as 5, and
    // collect multiplies it back to 500.
    Spin2_->setValue(w->PollInterval / 100);
    Spin1_->setValue(w->TransverterOffset);
    Fetch_->setCurrentIndex(FetchIndexOf(w->RigFlags));
    Extended_->setChecked(w->RigFlags & 0x04);
    // Bit 0x40 is looked at first, so it decides when 0x20 is set as well.
    Ft2000_->setCheckState((w->RigFlags & 0x40)       ? Qt::Checked
                               : (w->RigFlags & 0x20) ? Qt::PartiallyChecked
                                                      : Qt::Unchecked);
    // Called even though toggled is connected: checking a button that is already checked emits
    // nothing, yet the window may now be of another kind.
    Rig5Click();
    for (int i = 0; i < 5; ++i)
        Ime_[i]->setChecked(w->ImeOpen[static_cast<std::size_t>(i)]);
    // A stored rule outside the three entries is brought to the nearest one, 5 to 2 for instance,
    // so the box does not end up without a selection.
    TimeZone_->setCurrentIndex(std::clamp(w->TimeZoneRule, 0, 2));
    Keep1_->setChecked(w->KeepRemarks[0]);
    Keep2_->setChecked(w->KeepRemarks[1]);
    const auto& o = w->ListOptions;
    ListOpt_[0]->setChecked(o[0]);
    // Options 1 and 4 share this box, and 4 takes precedence. The next box does the same with
    // options 2 and 5.
    ListOpt_[1]->setCheckState(o[4] ? Qt::PartiallyChecked : o[1] ? Qt::Checked : Qt::Unchecked);
    ListOpt_[2]->setCheckState(o[5] ? Qt::PartiallyChecked : o[2] ? Qt::Checked : Qt::Unchecked);
    for (int i = 15; i <= 18; ++i)
        Check_[i]->setChecked(o[static_cast<std::size_t>(i - 9)]);
    RCheck_[std::clamp(w->LookupOrder, 0, 2)]->setChecked(true);
    RCheck0Click();
    // Starting colours for the pickers, and also what collect stores when no colour is picked.
    // FontChanges starts again at 0, so it gathers just the fonts chosen in this showing.
    editColour_ = w->Settings.EditColor;
    highlightColour_ = w->HighlightColour;
    formColour_ = w->Settings.FormColor;
    FontChanges = 0;
    // The focus has to go to an enabled box, and the stop boxes are disabled outside log windows;
    // there the first IME box takes it.
    Page1->setCurrentIndex(0);
    (log ? static_cast<QWidget*>(Check_[2]) : static_cast<QWidget*>(Ime_[0]))->setFocus();
}

// Starts from a copy of the window's settings, so fields without a control here keep their values.
// Nothing is changed in the window; index decides whether the values specific to log windows are
// read.
InputWindowSettings InputSettingsDialog::collect(int index) const
{
    InputWindow* w = window(index);
    InputWindowSettings s = w ? w->Settings : InputWindowSettings{};
    for (int i = 0; i < 5; ++i)
        s.ImeOpen[static_cast<std::size_t>(i)] = Ime_[i]->isChecked();
    // Items without a box, and all items of a window that is not a log window, count as stops.
    s.EnterStops.fill(true);
    if (index < kLogWindows) {
        for (int i = 2; i <= 14; ++i)
            s.EnterStops[static_cast<std::size_t>(i)] = Check_[i]->isChecked();
        s.KeepRemarks = {Keep1_->isChecked(), Keep2_->isChecked()};
        s.LookupOrder = RCheck_[1]->isChecked() ? 1 : RCheck_[2]->isChecked() ? 2 : 0;
        s.TransverterOffset = Spin1_->value();
        int button = 0;
        for (int b = 0; b < kRigButtons; ++b)
            if (Rig_[b]->isChecked())
                button = b;
        s.RigCode = RigCodeOf(button, Edit1_->text().toStdString());
        // 7 becomes 700 ms; 0 and negative entries become 0.
        s.PollInterval = Spin2_->value() < 1 ? 0 : Spin2_->value() * 100;
        const bool kenwood = button == 3 || button == 4;
        // Checked gives 1, partially checked 2, unchecked 0. RigFlagsOf also receives the present
        // flags of the window and whether a Kenwood button is chosen, since the box can keep its
        // mark while disabled.
        const int ft = Ft2000_->checkState() == Qt::Checked ? 1 : Ft2000_->checkState() == Qt::PartiallyChecked ? 2 : 0;
        s.RigFlags = RigFlagsOf(w ? w->RigFlags : 0, Fetch_->currentIndex(), Extended_->isChecked(), ft, kenwood);
        s.RigMemo = s.RigCode == 1 ? std::string() : toCp932(RigMemo_->text());
    }
    s.TimeZoneRule = TimeZone_->currentIndex();
    // Clearing first gives option 3, which has no control here, a definite false. Boxes 15-18 fill
    // options 6-9.
    s.ListOptions.fill(false);
    s.ListOptions[0] = ListOpt_[0]->isChecked();
    s.ListOptions[1] = ListOpt_[1]->checkState() == Qt::Checked;
    s.ListOptions[2] = ListOpt_[2]->checkState() == Qt::Checked;
    s.ListOptions[4] = ListOpt_[1]->checkState() == Qt::PartiallyChecked;
    s.ListOptions[5] = ListOpt_[2]->checkState() == Qt::PartiallyChecked;
    for (int i = 15; i <= 18; ++i)
        s.ListOptions[static_cast<std::size_t>(i - 9)] = Check_[i]->isChecked();
    s.FormColor = formColour_;
    s.HighlightColour = highlightColour_;
    s.EditColor = editColour_;
    // Chosen fonts are already on the widgets, so they are read from there. The colour is taken
    // from the old stored font before that is overwritten; a callsign or date font not stored yet
    // inherits the window font's colour, or 0 without one.
    if (w) {
        const std::int32_t colour = s.WindowFont ? s.WindowFont->Colour : 0;
        s.WindowFont = storedFontOf(w->font(), colour);
        s.CallFont = storedFontOf(w->CallsEd->font(), s.CallFont ? s.CallFont->Colour : colour);
        s.DateFont = storedFontOf(w->DateEd->font(), s.DateFont ? s.DateFont->Colour : colour);
    }
    return s;
}

// The values are checked before anything is written, so a refusal leaves both store and window
// settings as they were. With a store the values go out through the section and come back through
// the loader; otherwise some are copied directly.
bool InputSettingsDialog::SaveInputWindowSettings(int index, bool write)
{
    InputWindow* w = window(index);
    if (!w)
        return false;
    const InputWindowSettings s = collect(index);
    if (const auto refused = CheckInputWindowSave(s, Edit1_->text().toStdString())) {
        hhMessageBox(*refused, windowTitle(), MB_ICONWARNING);
        return false;
    }
    // Without writing, these seven fields go straight to the window. The rig code, rig flags, poll
    // interval, memo, colours and fonts in s are not copied here.
    if (!write || !Input) {
        w->ImeOpen = s.ImeOpen;
        w->EnterStops = s.EnterStops;
        w->KeepRemarks = s.KeepRemarks;
        w->LookupOrder = s.LookupOrder;
        w->TransverterOffset = s.TransverterOffset;
        w->TimeZoneRule = s.TimeZoneRule;
        w->ListOptions = s.ListOptions;
        return true;
    }
    WriteInputWindowSettings(*Input, w->Section(), index, s, FontChanges);
    applyStored(*w);
    return true;
}

void InputSettingsDialog::applyStored(InputWindow& w)
{
    // The loader reads the section as the next start will; the entry on
    // screen stays as it is.
    std::array<QString, 15> texts;
    for (int i = 1; i <= 14; ++i)
        texts[static_cast<std::size_t>(i)] = w.Items[static_cast<std::size_t>(i)]->text();
    w.LoadInputWindowSettings();
    for (int i = 1; i <= 14; ++i)
        w.Items[static_cast<std::size_t>(i)]->SetTextLimited(texts[static_cast<std::size_t>(i)]);
    // The layout comes last, when the reloaded settings and the kept texts are both in place.
    w.LayoutInputWindow();
}

// A refusal leaves the dialog open with its entries, so the user can correct them and save again.
bool InputSettingsDialog::SaveBtnClick()
{
    if (!SaveInputWindowSettings(WindowIndex, true))
        return false;
    if (InputStore)
        InputStore->UpdateFile();
    accept();
    return true;
}

// Each pass saves from the same controls, so the values of both tabs are passed on along with the
// fonts and item colours. The question defaults to No because other windows' settings are
// overwritten.
void InputSettingsDialog::Button1Click()
{
    if (hhMessageBox(ui8("他の入力ウインドウも同じ内容で保存しますか？"), ui8("同じ内容で保存"),
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    InputWindow* src = window(WindowIndex);
    if (!src)
        return;
    // Copies are taken before the loop, because saving the source window reloads it from the
    // store.
    const QFont windowFont = src->font();
    const QFont callFont = src->CallsEd->font();
    const QPalette namePalette = src->NameEd->palette();
    const int saved = FontChanges;
    // Every window is stored with the fonts it now shows, whatever was changed in this showing.
    FontChanges = kFontWindow | kFontCall;
    for (int i = 0; i < kLogWindows; ++i) {
        InputWindow* w = window(i);
        // A window not enabled in the environment is left alone, the source window included.
        if (!w || !TheEnvSettings.InChk[static_cast<std::size_t>(i)])
            continue;
        if (w != src) {
            w->setFont(windowFont);
            for (int k = 2; k <= 14; ++k) {
                w->Items[static_cast<std::size_t>(k)]->setFont(windowFont);
                w->Items[static_cast<std::size_t>(k)]->setPalette(namePalette);
            }
            w->CallsEd->setFont(callFont);
        }
        w->LayoutInputWindow();
        // A refusal ends the loop and brings back the earlier font flags for a later Save. Windows
        // stored before it keep their new values.
        if (!SaveInputWindowSettings(i, true)) {
            FontChanges = saved;
            return;
        }
    }
    if (InputStore)
        InputStore->UpdateFile();
    accept();
}

// clicked does not carry the keys held, so they are read here; fNameBtnClick can then be called
// with any modifiers.
void InputSettingsDialog::fontButtonClicked() { fNameBtnClick(QApplication::keyboardModifiers()); }

void InputSettingsDialog::fNameBtnClick(Qt::KeyboardModifiers mods)
{
    InputWindow* w = window(WindowIndex);
    if (!w)
        return;
    // Shift is tested before Ctrl, so both together mean the callsign font. SetChosenFont tests in
    // the same order, and the two must agree, or the font shown would not be the one replaced.
    const QFont current = (mods & Qt::ShiftModifier) ? w->CallsEd->font()
        : (mods & Qt::ControlModifier)               ? w->DateEd->font()
                                                     : w->font();
    bool ok = false;
    const QFont f = QFontDialog::getFont(&ok, current, this, ui8("フォント"), QFontDialog::MonospacedFonts);
    if (ok)
        SetChosenFont(mods, f);
}

// The font goes onto the window at once, which is where collect later finds it. FontChanges
// records the choice for WriteInputWindowSettings.
void InputSettingsDialog::SetChosenFont(Qt::KeyboardModifiers mods, const QFont& f)
{
    InputWindow* w = window(WindowIndex);
    if (!w)
        return;
    if (mods & Qt::ShiftModifier) {
        w->CallsEd->setFont(f);
        FontChanges |= kFontCall;
    } else if (mods & Qt::ControlModifier) {
        for (int i = 2; i <= 10; ++i)
            w->Items[static_cast<std::size_t>(i)]->setFont(f);
        FontChanges |= kFontDate;
    } else {
        w->setFont(f);
        for (int i = 1; i <= 14; ++i)
            w->Items[static_cast<std::size_t>(i)]->setFont(f);
        // Assigned rather than added, because the window font has just replaced the fonts of all
        // items. Shift and then a plain choice leaves kFontWindow alone; a plain choice and then
        // Shift leaves both flags.
        FontChanges = kFontWindow;
    }
    w->LayoutInputWindow();
}

void InputSettingsDialog::SetEditColour(std::int32_t colour)
{
    // The member is what collect stores; the window's items are coloured at once so the choice can
    // be seen.
    editColour_ = colour;
    if (InputWindow* w = window(WindowIndex))
        colourEdits(*w, colour);
}

// The comparison is made on the resolved colours, so different stored numbers for the same colour
// match. In the stored form blue is the high byte, which makes 0xFF0000 blue and not red.
void InputSettingsDialog::SetHighlightColour(std::int32_t colour)
{
    // The button face would hide the caption: pure blue instead.
    if (ToQColor(colour) == ToQColor(kColorBtnFace))
        colour = 0xFF0000;
    highlightColour_ = colour;
    if (InputWindow* w = window(WindowIndex))
        w->HighlightColour = colour;
}

void InputSettingsDialog::SetWindowColour(std::int32_t colour)
{
    // 0 is also what picking black gives, so black ends up as the button face.
    formColour_ = colour == 0 ? kColorBtnFace : colour;
    if (InputWindow* w = window(WindowIndex)) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, StoredColour(formColour_));
        w->setPalette(p);
    }
}

// The captions are worked out anew from the checked state, so the arrow moves to the chosen button
// and the other two go blank.
void InputSettingsDialog::RCheck0Click()
{
    for (QRadioButton* r : RCheck_)
        r->setText(r->isChecked() ? ui8("最初→") : QString());
}

// Depends on WindowIndex as well as the rig buttons, so it has to run again when either changes.
// It enables or disables the box but leaves its mark alone.
void InputSettingsDialog::Rig5Click()
{
    const bool kenwood = Rig_[3]->isChecked() || Rig_[4]->isChecked();
    Ft2000_->setEnabled(kenwood && window(WindowIndex) && window(WindowIndex)->IsLogWindow());
}

} // namespace nubrix
