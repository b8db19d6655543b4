// The compound search's dialog and the run of a search.
#include "search/SearchDialog.h"
#include "platform/FramePlacement.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QButtonGroup>
#include <QSpinBox>
#include <QTimer>

#include "core/EnvSettings.h"
#include "core/MainWindow.h"
#include "core/InputWindow.h"
#include "core/ByteLimitedEdit.h"
#include "core/Helpers.h"
#include "engine/Nubrix50.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/TextCodec.h"
#include "search/KeywordForm.h"
#include "core/PrintProgressBox.h"
#include "search/AreaQsoList.h"
#include "search/CallMemo.h"
#include "search/IndexList.h"
#include "search/LogList.h"
#include "search/LogListEditor.h"
#include "search/ResultList.h"

namespace nubrix {

namespace {

const char* const kSection = "Fukugo";

// The QSO data file's folder + "LogList".
QString defaultLogList(const LogBlock& log)
{
    // The path may fill its array without a terminator, so the array size bounds the length.
    const QString data = QFile::decodeName(QByteArray(log.DataPath, int(strnlen(log.DataPath, sizeof log.DataPath))));
    return data.isEmpty() ? QStringLiteral("LogList") : QFileInfo(data).absolutePath() + QStringLiteral("/LogList");
}

// The grey state of a box is a condition of its own, the opposite of the checked one, while an
// empty or missing box leaves the condition out of the search.
TriState triOf(const QCheckBox* box)
{
    if (!box)
        return TriState::Any;
    switch (box->checkState()) {
    case Qt::Checked: return TriState::On;
    case Qt::PartiallyChecked: return TriState::Off;
    default: return TriState::Any;
    }
}

} // namespace

// Builds the controls and their connections but loads no settings; FormShow() does that. The
// controls are children of the dialog and go with it.
SearchDialog::SearchDialog(LogBlock& log, IniAccess& main, IniAccess* input, QWidget* parent)
    : QDialog(parent), log_(log), main_(main), input_(input)
{
    setObjectName(QStringLiteral("Form6"));
    setWindowTitle(QStringLiteral("検索条件の設定"));
    auto* grid = new QGridLayout(this);
    // The position in this table is also the button's bit in the stored options and its index in
    // RadioBtn, so a changed order would give saved settings another meaning. 0 and 1 are the
    // direction, 2 to 8 the order, 9 to 14 the output.
    static const char* const radioText[15] = {"先頭から検索",
                                              "最後から検索",
                                              "入力順",
                                              "コールサイン順",
                                              "コールサイン順（重複無し）",
                                              "JCC/Gコード順",
                                              "JCC/Gコード順（重複無し）",
                                              "ｸﾞﾘｯﾄﾞﾛｹｰﾀｰ順",
                                              "ｸﾞﾘｯﾄﾞﾛｹｰﾀｰ順（重複無し）",
                                              "一覧表示のみ",
                                              "テキストファイル",
                                              "プリンター",
                                              "CSVファイル",
                                              "エクセルに出力",
                                              "ADIFファイル"};
    // Direction, order and output are three groups of their own.
    QButtonGroup* groups[3] = {new QButtonGroup(this), new QButtonGroup(this), new QButtonGroup(this)};
    for (int i = 0; i < 15; ++i) {
        RadioBtn[i] = new QRadioButton(QString::fromUtf8(radioText[i]), this);
        RadioBtn[i]->setObjectName(QStringLiteral("RadioBtn%1").arg(i));
        groups[i < 2 ? 0 : i < 9 ? 1 : 2]->addButton(RadioBtn[i]);
        grid->addWidget(RadioBtn[i], i < 2 ? i : i < 9 ? i - 2 : i - 9, i < 2 ? 0 : i < 9 ? 1 : 2);
    }
    // Entry 0 is a filler because the boxes count from 1, as their bits in ReadSearchOptions() do.
    static const char* const checkText[10] = {"",       "QSLMSG",   "QSL印刷から",      "<GRIDSQUARE:>",
                                              "%text%", "DX局のみ", "レコード番号付き", "全角除く",
                                              "/除く",  "QSL除く"};
    for (int i = 1; i <= 9; ++i) {
        Check[i] = new QCheckBox(QString::fromUtf8(checkText[i]), this);
        Check[i]->setObjectName(QStringLiteral("Check%1").arg(i));
        grid->addWidget(Check[i], 8 + (i - 1) / 3, (i - 1) % 3);
    }
    // WriterOptions() turns its three states into message source 0, 1 or 2.
    Check[1]->setTristate(true);
    for (int i = 1; i <= 4; ++i) {
        // 1 and 2 are the first and last record of a search, 3 and 4 the same pair for ADIF
        // output.
        SpinEd[i] = new QSpinBox(this);
        SpinEd[i]->setObjectName(QStringLiteral("SpinEd%1").arg(i));
        SpinEd[i]->setRange(1, 0x7FFFFFFF);
        grid->addWidget(SpinEd[i], 11 + (i - 1) / 2, (i - 1) % 2);
    }
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit3 = new QLineEdit(this);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    grid->addWidget(Edit1, 13, 0);
    grid->addWidget(Edit2, 13, 1);
    // The output file and the definition say what they are; "..." beside the
    // output file chooses it.
    auto labelled = [this](const QString& text, QWidget* w, QWidget* after = nullptr) {
        auto* box = new QWidget(this);
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(text, box);
        label->setBuddy(w);
        row->addWidget(label);
        row->addWidget(w, 1);
        if (after)
            row->addWidget(after);
        return box;
    };
    OutBtn = new QPushButton(QStringLiteral("..."), this);
    OutBtn->setObjectName(QStringLiteral("OutBtn"));
    OutBtn->setToolTip(QStringLiteral("出力ファイルの選択"));
    grid->addWidget(labelled(QStringLiteral("出力ファイル:"), Edit3, OutBtn), 14, 0, 1, 3);
    grid->addWidget(labelled(QStringLiteral("ログ定義ファイル:"), Label2), 15, 0, 1, 3);
    // Takes the member by reference, so the pointers are set before the connections below use
    // them.
    auto button = [&](QPushButton*& b, const char* name, const char* text, int col) {
        b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        grid->addWidget(b, 16, col);
    };
    button(Button1, "Button1", "検索-１", 0);
    button(Button4, "Button4", "検索-２", 1);
    button(Button2, "Button2", "検索無し", 2);
    button(Button6, "Button6", "eQSL", 3);
    DefBtn = new QPushButton(QStringLiteral("..."), this);
    DefBtn->setObjectName(QStringLiteral("DefBtn"));
    EdtBtn = new QPushButton(QStringLiteral("編集(&E)"), this);
    EdtBtn->setObjectName(QStringLiteral("EdtBtn"));
    grid->addWidget(DefBtn, 15, 3);
    grid->addWidget(EdtBtn, 14, 3);
    for (QSpinBox** m : {&LmgnEd, &TmgnEd}) {
        *m = new QSpinBox(this);
        (*m)->setRange(-9999, 9999);
    }
    LmgnEd->setObjectName(QStringLiteral("LmgnEd"));
    TmgnEd->setObjectName(QStringLiteral("TmgnEd"));
    grid->addWidget(labelled(QStringLiteral("左余白(0.1mm)"), LmgnEd), 12, 2);
    grid->addWidget(labelled(QStringLiteral("上余白(0.1mm)"), TmgnEd), 13, 2);
    connect(OutBtn, &QPushButton::clicked, this, [this] { OutBtnClick(); });
    connect(EdtBtn, &QPushButton::clicked, this, [this] { EdtBtnClick(); });
    connect(DefBtn, &QPushButton::clicked, this, [this] { DefBtnClick(); });
    // The address is read at the click, so the value FormShow() loads later is the one that opens.
    connect(Button6, &QPushButton::clicked, this, [this] { ShellOpen(Url); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    // These use clicked, which setChecked() does not emit, so restoring stored options does not
    // bring up the question about rebuilding the index. Buttons 7 and 8 are the two locator
    // orders.
    connect(RadioBtn[7], &QRadioButton::clicked, this, [this] { RadioBtn7Click(true); });
    connect(RadioBtn[8], &QRadioButton::clicked, this, [this] { RadioBtn7Click(true); });
    // This one uses toggled because it must also follow changes made by code: a run without
    // conditions is not offered while the list alone is the output.
    connect(RadioBtn[9], &QRadioButton::toggled, this, [this](bool on) { Button2->setEnabled(!on); });
}

SearchDialog::~SearchDialog()
{
    // The condition form was made without a parent, so Qt does not delete it with the dialog. Its
    // entry in the global window table is cleared if it still points to this form, since it would
    // dangle otherwise.
    if (ConditionForm) {
        if (InputWindows[kConditionFormNo] == ConditionForm)
            InputWindows[kConditionFormNo] = nullptr;
        delete ConditionForm;
    }
    // FormShow() opens the locator index in this slot, and a rebuild uses it too; it must not stay
    // open after the dialog.
    idx_close(&log_.Slot(WorkIdx));
}

// Packs the controls into the number kept in the settings: radio button i is bit i, boxes 2 to 8
// are bits 17 to 23, and box 9 is bit 25. Box 1 needs two bits, 16 for checked and 24 for grey.
// From the start, callsign order and list output give 1 + 8 + 512 = 521.
int SearchDialog::ReadSearchOptions() const
{
    int o = 0;
    for (int i = 0; i < 15; ++i)
        if (RadioBtn[i]->isChecked())
            o |= 1 << i;
    if (Check[1]->checkState() == Qt::Checked)
        o |= 1 << 16;
    if (Check[1]->checkState() == Qt::PartiallyChecked)
        o |= 1 << 24;
    for (int i = 2; i <= 8; ++i)
        if (Check[i]->isChecked())
            o |= 1 << (15 + i);
    if (Check[9]->isChecked())
        o |= 1 << 25;
    return o;
}

// Counterpart of ReadSearchOptions(). A group without a set bit keeps its present choice, and with
// several set bits in a group the highest one wins.
void SearchDialog::ApplySearchOptions(int o)
{
    for (int i = 0; i < 15; ++i)
        if (o & (1 << i))
            RadioBtn[i]->setChecked(true);
    // A stored target that is not available now falls back to the list.
    for (int i : {10, 11})
        if (RadioBtn[i]->isChecked())
            RadioBtn[9]->setChecked(true);
    // Bit 16 wins should both bits be set.
    Check[1]->setCheckState(o & (1 << 16) ? Qt::Checked : o & (1 << 24) ? Qt::PartiallyChecked : Qt::Unchecked);
    // Box 8 is left alone while it is disabled, so its enabled state must be settled before this
    // call.
    for (int i = 2; i <= 8; ++i)
        if (i != 8 || Check[8]->isEnabled())
            Check[i]->setChecked(o & (1 << (15 + i)));
    Check[9]->setChecked(o & (1 << 25));
    // Reads the controls back instead of storing the argument, because the fallback above may have
    // changed the output.
    SearchOptions = ReadSearchOptions();
}

// Fills in what the dialog itself knows; item texts, flags and the portable condition keep their
// defaults until the caller sets them.
SearchRequest SearchDialog::RequestFromControls() const
{
    SearchRequest r;
    const int o = ReadSearchOptions();
    r.fromEnd = o & 2;
    // Each mask covers an order and its variant without duplicates: bits 3 and 4 callsign, 5 and 6
    // JCC/G code, 7 and 8 locator. The remaining case, 24, is input order.
    r.kind = o & 0x18 ? 16 : o & 0x60 ? 17 : o & 0x180 ? 21 : 24;
    // Bits 4, 6 and 8 are the variants without duplicates.
    r.unique = o & ((1 << 4) | (1 << 6) | (1 << 8));
    // ADIF output has its own record range, so it can go on from its own stored start without
    // disturbing that of the normal search.
    const bool adif = RadioBtn[14]->isChecked();
    r.minRec = SpinEd[adif ? 3 : 1]->value();
    r.maxRec = SpinEd[adif ? 4 : 2]->value();
    r.date1 = toCp932(Edit1->text());
    r.date2 = toCp932(Edit2->text());
    r.caseSensitive = helperOptions().caseSensitiveSearch;
    return r;
}

ListWriterOptions SearchDialog::WriterOptions() const
{
    ListWriterOptions w;
    w.messageSource = Check[1]->checkState() == Qt::Checked ? 1
        : Check[1]->checkState() == Qt::PartiallyChecked    ? 2
                                                            : 0;
    w.cardComment = Check[2]->isChecked();
    w.cardCommentText = main_.ReadString("QSL", "Co0", "");
    w.gridSquare = Check[3]->isChecked();
    w.percentMessage = Check[4]->isChecked();
    w.dxOnly = Check[5]->isChecked();
    // A checked box counts as off while it is hidden; box 8 below is treated the same way while
    // disabled.
    w.recordNumber = Check[6]->isVisible() && Check[6]->isChecked();
    w.asciiOnly = Check[7]->isChecked();
    w.baseCall = Check[8]->isEnabled() && Check[8]->isChecked();
    w.skipQslSent = Check[9]->isChecked();
    w.nonRcv = TheEnvSettings.NonRcv;
    return w;
}

void SearchDialog::FormShow()
{
    // A missing or incomplete position does not split into two parts and leaves the window where
    // it is.
    const QStringList xy = QString::fromStdString(main_.ReadString(kSection, "XY", "")).split(',');
    if (xy.size() == 2)
        PlaceFrame(this, xy[0].toInt(), xy[1].toInt());
    SpinEd[1]->setValue(main_.ReadInteger(kSection, "SearchTop", 1));
    SpinEd[3]->setValue(main_.ReadInteger(kSection, "AdifTop", 1));
    // An empty log still gives 1, the lowest number the boxes accept.
    SpinEd[2]->setValue(std::max(log_.RecordCount(), 1));
    SpinEd[4]->setValue(std::max(log_.RecordCount(), 1));
    // Date1 always "yy/mm/dd".
    std::string d1 = main_.ReadString(kSection, "Date1", "00/00/00");
    // Filling up to 8 characters makes sure that positions 2 and 5 exist. An empty setting becomes
    // 00/00/00, and 24/3 becomes 24/30/00.
    d1.resize(8, '0');
    d1[2] = d1[5] = '/';
    Edit1->setText(QString::fromStdString(d1));
    Edit2->setText(QDate::currentDate().toString(QStringLiteral("yy/MM/dd")));
    Edit3->setText(fromCp932(main_.ReadString(kSection, "LogList", toCp932(defaultLogList(log_)))));
    Label2->setText(fromCp932(main_.ReadString(kSection, "LogListDef", "TEXTOUT.fjp")));
    LmgnEd->setValue(main_.ReadInteger(kSection, "Lmgn", 0));
    TmgnEd->setValue(main_.ReadInteger(kSection, "Tmgn", 0));
    Url = fromCp932(main_.ReadString(kSection, "URL", kDefaultEqslUrl));
    Button6->setToolTip(Url);
    // Must come before ApplySearchOptions(), which skips this box while it is disabled.
    Check[8]->setEnabled(log_.QsoDbf.Version == 3);
    ApplySearchOptions(main_.ReadInteger(kSection, "Check", kDefaultSearchOptions));
    // Set directly as well, since toggled stays silent when the stored choice equals the present
    // one.
    Button2->setEnabled(!RadioBtn[9]->isChecked());
    // A log without its locator index builds it once, half a second on a
    // million QSOs: after the window is on the screen, not before. A search
    // started first builds it itself.
    GlIndexReady = idx_open(WorkIndexPath(log_).c_str(), &log_.Slot(WorkIdx)) == 0;
    workIndexAfterPaint_ = !GlIndexReady;
}

// Returns whether the dialog may close, and saves the settings when it may.
bool SearchDialog::FormCloseQuery()
{
    if (searching_) {
        // At the program's end the search just stops; else the operator decides.
        if (TheMainWindow && TheMainWindow->ClosingAccepted)
            StopFlag = 1;
        else
            ConfirmSearchAbort();
        // Refused even after a yes: the search still runs further up the call stack and uses this
        // dialog, so it has to return first. The operator closes the window again afterwards.
        return false;
    }
    if (ThePrintProgressBox && ThePrintProgressBox->Printing())
        ThePrintProgressBox->BitBtn1Click();
    const QRect g = StoredFrame(this);
    main_.WriteString(kSection, "XY", std::to_string(g.x()) + "," + std::to_string(g.y()));
    main_.WriteString(kSection, "Check", std::to_string(ReadSearchOptions()));
    main_.WriteString(kSection, "Date1", toCp932(Edit1->text()));
    main_.WriteString(kSection, "LogList", toCp932(Edit3->text()));
    main_.WriteString(kSection, "LogListDef", toCp932(Label2->text()));
    main_.WriteString(kSection, "Lmgn", std::to_string(LmgnEd->value()));
    main_.WriteString(kSection, "Tmgn", std::to_string(TmgnEd->value()));
    main_.WriteString(kSection, "URL", toCp932(Url));
    // A positive AdifTopNext becomes the start of the next ADIF output. The stored start of the
    // normal search then stays as it was.
    if (AdifTopNext > 0)
        main_.WriteString(kSection, "AdifTop", std::to_string(AdifTopNext));
    else
        main_.WriteString(kSection, "SearchTop", std::to_string(SpinEd[1]->value()));
    return true;
}

bool SearchDialog::CheckDates()
{
    const std::string d1 = toCp932(Edit1->text()), d2 = toCp932(Edit2->text());
    // Month 00 is the "no lower limit" default.
    const bool lower = d1.size() >= 5 && d1.compare(3, 2, "00") != 0;
    if (lower && DateComp(d1.c_str(), d2.c_str()) > 0) {
        hhMessageBox(QStringLiteral("日付の指定が違います"), QString::fromLatin1(kProductTitle), MB_OK | MB_ICONERROR);
        return false;
    }
    return true;
}

// Builds the locator index if it is not open yet. A click on a locator order asks first; the start
// of a search and the first paint build it without a question.
void SearchDialog::RadioBtn7Click(bool byUser)
{
    if (GlIndexReady)
        return;
    const std::string path = WorkIndexPath(log_);
    // Any answer but Yes, which is 6, leaves the index unbuilt. The order stays selected, and
    // runSearch() builds the index when it is needed.
    if (byUser &&
        hhMessageBox(QStringLiteral("グリッドロケーター用インデックスファイルを再構築しますか？"), fromCp932(path),
                     MB_YESNO | MB_ICONQUESTION) != 6)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A failed build leaves the flag false, so the next call tries again.
    GlIndexReady = OpenWorkIndex(log_, true);
    QApplication::restoreOverrideCursor();
}

// Opens the form for the conditions and returns; the search starts from that form's own button.
void SearchDialog::Button1Click()
{
    Conditions = {};
    // Without input settings the condition form cannot be built, so nothing opens.
    if (!CheckDates() || !input_)
        return;
    SortItemsVisible = true;
    StopFlag = 1;
    // The form is built at the first use and kept until the destructor, so the setup in this
    // block, including the connection, is made once. A second connection would start the search
    // twice per click.
    if (!ConditionForm) {
        ConditionForm = new InputWindow(kConditionFormNo, *input_, main_);
        InputWindows[kConditionFormNo] = ConditionForm;
        ConditionForm->setWindowTitle(QStringLiteral("複合条件検索"));
        ConditionForm->SaveBtn->setText(QStringLiteral("実行(&J)"));
        if (ConditionForm->Qbtn[16])
            ConditionForm->Qbtn[16]->setText(QStringLiteral("Clo&se"));
        const QString hints[4] = {QStringLiteral("黒色チェックでDX局検索／淡色チェックで国内局検索"),
                                  QStringLiteral("黒色チェックで自局CQ／淡色チェックで相手局をコール"),
                                  QStringLiteral("黒色チェックでチェックあり／淡色チェックでチェック無しを検索"),
                                  QStringLiteral("黒色チェックでチェックあり／淡色チェックでチェック無しを検索")};
        QCheckBox* boxes[4] = {ConditionForm->DxChk, ConditionForm->CQchk, ConditionForm->Check1,
                               ConditionForm->Check2};
        for (int k = 0; k < 4; ++k) {
            boxes[k]->setTristate(true);
            boxes[k]->setCheckState(Qt::Unchecked);
            boxes[k]->setToolTip(hints[k]);
        }
        ConditionForm->Check3->setText(QStringLiteral("Portable"));
        ConditionForm->Check3->setTristate(true);
        ConditionForm->Check3->setToolTip(QStringLiteral("黒色チェックで移動局／淡色チェックで常置場所を検索"));
        ConditionForm->Check3->show();
        ConditionForm->CodeEd->setToolTip(QStringLiteral("C,G,D,H,Kを指定すると、それぞれ市,郡,DX,町村,区"));
        // These two commands would store the conditions as data. They are found by their exact
        // text, so a change of the menu wording elsewhere has to be repeated here.
        for (const char* name : {"ワッチデータへの登録(&W)", "データの登録(&S)"})
            for (QAction* a : ConditionForm->findChildren<QAction*>())
                if (a->text() == QString::fromUtf8(name)) {
                    a->setVisible(false);
                    a->setEnabled(false);
                }
        // The window's own save refuses in this form; the search runs instead.
        connect(ConditionForm->SaveBtn, &QPushButton::clicked, this, [this] { ExecuteFromConditionForm(); });
    }
    // Date and time are blanked at each opening, outside the block that runs once.
    ConditionForm->DateEd->setText(QStringLiteral("  /  /  "));
    ConditionForm->TimeEd->setText(QStringLiteral("  :   "));
    if (ConditionForm->ProgBar)
        ConditionForm->ProgBar->setValue(0);
    // The form blocks the other windows, but show() returns at once, unlike the exec() of the
    // keyword form.
    ConditionForm->setWindowModality(Qt::ApplicationModal);
    ConditionForm->show();
}

bool SearchDialog::ExecuteFromConditionForm()
{
    if (!ConditionForm)
        return false;
    std::array<std::string, 14> items;
    // The form counts its fields from 1 and the array from 0: field 1 goes to items[0]. A field
    // the form does not have becomes an empty condition.
    for (int i = 1; i <= 14; ++i)
        items[i - 1] = ConditionForm->Items[i] ? toCp932(ConditionForm->Items[i]->text()) : std::string();
    // The order is fixed: the DX condition comes first, where ExecuteKeywords() also puts its own.
    const std::array<TriState, 4> flags = {triOf(ConditionForm->DxChk), triOf(ConditionForm->CQchk),
                                           triOf(ConditionForm->Check1), triOf(ConditionForm->Check2)};
    const bool ran = ExecuteCompoundSearch(items, flags, triOf(ConditionForm->Check3));
    if (ConditionForm->CallsEd)
        ConditionForm->CallsEd->setFocus();
    return ran;
}

bool SearchDialog::ExecuteCompoundSearch(const std::array<std::string, 14>& items, const std::array<TriState, 4>& flags,
                                         TriState portable)
{
    // Tested before Conditions is overwritten, so a second start leaves the running search's
    // conditions in place.
    if (searching_)
        return false;
    Conditions = items;
    SearchRequest r = RequestFromControls();
    r.items = items;
    r.flags = flags;
    r.portable = portable;
    // The namespace is needed: the plain name would find this method and not the search function.
    // The call captures r by reference, which works because runSearch() finishes before r goes
    // away.
    return runSearch(r, ConditionForm ? ConditionForm->ProgBar : nullptr, ConditionForm,
                     [&](const SearchTick& tick) { return nubrix::ExecuteCompoundSearch(log_, r, tick); });
}

bool SearchDialog::ExecuteKeywords(const std::string& text, bool all, TriState dx, QProgressBar* bar)
{
    if (searching_)
        return false;
    SearchRequest r = RequestFromControls();
    r.flags[0] = dx;
    // The window that holds the bar counts as the form of the search, so Esc is accepted from it.
    return runSearch(r, bar, bar ? bar->window() : nullptr,
                     [&](const SearchTick& tick) { return ExecuteKeywordSearch(log_, r, text, all, tick); });
}

// Common frame of the compound and the keyword search: checks, progress, stopping and result are
// handled here, and the search itself is passed in. True means that it ran, even with no hits or
// after a stop.
bool SearchDialog::runSearch(const SearchRequest& r, QProgressBar* bar, QWidget* form,
                             const std::function<SearchOutcome(const SearchTick&)>& search)
{
    // A second start while a search runs is ignored.
    if (searching_ || !DefinitionReady())
        return false;
    SearchOptions = ReadSearchOptions();
    // An empty range closes the form so that the operator can get at the record numbers behind it.
    if (r.maxRec < r.minRec) {
        if (form)
            form->close();
        if (SpinEd[3]->isVisible())
            SpinEd[3]->setFocus();
        return false;
    }
    // Locator order reads the index, which may still be missing if the search starts before the
    // build after the first paint.
    if (r.kind == 21 && !GlIndexReady)
        RadioBtn7Click(false);
    if (bar) {
        // One step stands for 200 records, so a million give 5000 steps. The minimum of 1 matters
        // because Qt shows a range of 0 to 0 as a busy bar without progress.
        bar->setRange(0, std::max(1, (r.kind == 24 ? r.maxRec - r.minRec : log_.RecordCount()) / 200));
        bar->setValue(0);
    }
    // The flag rests at 1 between searches, so it must be cleared before the first tick or the
    // search would stop at once.
    StopFlag = 0;
    searching_ = true;
    searchForm_ = form;
    // Installed on the application because key presses go to the modal form and would not pass
    // through this dialog.
    qApp->installEventFilter(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const SearchOutcome out = search([&](int counter) {
        if (bar)
            bar->setValue(std::min(bar->maximum(), counter / 200));
        // Handling events here keeps the windows drawn and lets Esc through. It also lets other
        // clicks in, which is why the entry points test searching_. The returned value tells the
        // search to stop.
        QCoreApplication::processEvents();
        return StopFlag != 0;
    });
    // The cursor, filter and flags are put back before a message box or the result list can open,
    // as those run event loops of their own.
    QApplication::restoreOverrideCursor();
    qApp->removeEventFilter(this);
    searching_ = false;
    searchForm_ = nullptr;
    StopFlag = 1;
    if (bar && out.end != SearchEnd::Stopped)
        bar->setValue(bar->maximum());
    // A failed search leaves the earlier hits and title in place.
    if (out.end == SearchEnd::Failed) {
        hhMessageBox(QStringLiteral("検索できませんでした（%1）").arg(out.error), QStringLiteral("複合条件検索"),
                     MB_OK | MB_ICONERROR);
        return false;
    }
    // A stopped search also gets here, so the hits found up to the stop are shown.
    ResultRecNo = out.hits;
    if (ResultRecNo.empty()) {
        hhMessageBox(QStringLiteral("該当データがありませんでした"), QStringLiteral("複合条件検索"),
                     MB_OK | MB_ICONINFORMATION);
    } else {
        ResultTitle = QStringLiteral("複合条件検索結果（") + fromCp932(FormatThousands(long(ResultRecNo.size()))) +
            QStringLiteral("件）");
        if (ShowResultList)
            ShowResultList(*this);
    }
    if (bar)
        bar->setValue(0);
    return true;
}

void SearchDialog::Button4Click()
{
    // Sorting is offered in the result unless the search runs in input order.
    SortItemsVisible = !RadioBtn[2]->isChecked();
    if (!CheckDates())
        return;
    StopFlag = 1;
    // Made at the first use and owned by the dialog, unlike the condition form.
    if (!Keywords)
        Keywords = new KeywordForm(*this, main_, this);
    Keywords->Combo1->setCurrentText(QString());
    Keywords->exec();
}

bool SearchDialog::OutBtnClick()
{
    const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("出力ファイル"),
                                                      LogListOutputPath(Edit3->text(), DataFolderOf(log_)));
    // After a cancel the file name stays as it was.
    if (file.isEmpty())
        return false;
    Edit3->setText(file);
    return true;
}

void SearchDialog::EdtBtnClick()
{
    LogListEditor editor(*this, this);
    editor.exec();
}

bool SearchDialog::DefinitionReady()
{
    // A definition file is needed for text and printer output alone.
    if (!RadioBtn[10]->isChecked() && !RadioBtn[11]->isChecked())
        return true;
    if (QFileInfo(DefinitionPath()).isFile())
        return true;
    // The chooser opens, but the answer is still no: after choosing a file the operator starts the
    // command again.
    DefBtnClick();
    return false;
}

void SearchDialog::Button2Click()
{
    if (!CheckDates() || !DefinitionReady())
        return;
    // Stays disabled until the output step has returned, so a second click cannot start another
    // run in between.
    Button2->setEnabled(false);
    const SearchOutcome out = CollectRange(log_, RequestFromControls());
    ResultRecNo = out.hits;
    ResultTitle = QStringLiteral("複合条件検索結果（") + fromCp932(FormatThousands(long(ResultRecNo.size()))) +
        QStringLiteral("件）");
    // Straight to the output step; the list itself is not shown.
    if (OutputWithoutSearch)
        OutputWithoutSearch(*this);
    Button2->setEnabled(true);
}

QString SearchDialog::DefinitionPath() const
{
    const QString folder = TheMainWindow ? QFileInfo(TheMainWindow->Options().ProgramPath).absolutePath()
                                         : QCoreApplication::applicationDirPath();
    // A relative name in the label is resolved against the program's folder, whose path is passed
    // with a closing slash. DefBtnClick() does the reverse with the same folder, so both must
    // agree on it.
    return fromCp932(PathFromExeDir(toCp932(Label2->text()), toCp932(folder + QLatin1Char('/'))));
}

bool SearchDialog::DefBtnClick()
{
    const QString folder = TheMainWindow ? QFileInfo(TheMainWindow->Options().ProgramPath).absolutePath()
                                         : QCoreApplication::applicationDirPath();
    const QString file = QFileDialog::getOpenFileName(this, QString(), QFileInfo(DefinitionPath()).absolutePath(),
                                                      QStringLiteral("ﾛｸﾞ定義ﾌｧｲﾙ(*.fjp)"));
    if (file.isEmpty())
        return false;
    Label2->setText(fromCp932(PathRelativeToExe(toCp932(file), toCp932(folder + QLatin1Char('/')))));
    return true;
}

void SearchDialog::ConfirmSearchAbort()
{
    // The question runs inside the event handling of a tick, so the search stands still until it
    // is answered. Any answer but Yes lets it go on.
    if (hhMessageBox(QStringLiteral("検索を中断しますか？"), QStringLiteral("複合検索"), MB_YESNO | MB_ICONQUESTION) ==
        6)
        StopFlag = 1;
}

void SearchDialog::showEvent(QShowEvent* event)
{
    // The settings are loaded again whenever the dialog is shown, which overwrites choices that
    // were not saved.
    QDialog::showEvent(event);
    FormShow();
}

void SearchDialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    if (!workIndexAfterPaint_)
        return;
    // Cleared before the build is queued, so further paints do not queue it again.
    workIndexAfterPaint_ = false;
    // The next turn of the loop comes after this paint is flushed.
    QTimer::singleShot(0, this, [this] { RadioBtn7Click(false); });
}

void SearchDialog::done(int result)
{
    // Every way out (Esc, the title bar's close, a program end) keeps the
    // settings; a running search only asks whether to stop.
    if (!FormCloseQuery())
        return;
    QDialog::done(result);
}

bool SearchDialog::eventFilter(QObject* watched, QEvent* event)
{
    // Esc while the search runs asks whether to stop, also from the modal
    // form that started it; the question's own box keeps its Esc.
    const QWidget* modal = QApplication::activeModalWidget();
    if (searching_ && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        (!modal || modal == this || modal == searchForm_)) {
        // The key is consumed; passed on, it would also close the form or the dialog.
        ConfirmSearchAbort();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Returns after the dialog has closed. The dialog keeps references to the log and the settings, so
// they must outlive this call.
void RunCompoundSearch(LogBlock& log, IniAccess& main, IniAccess* input, QWidget* parent)
{
    // The edit window closes first.
    if (InputWindow* edit = InputWindows[kEditWindowNo])
        edit->close();
    SearchDialog dialog(log, main, input, parent);
    dialog.exec();
}

// Fills in the hooks through which other windows reach the search tools; it has to run before one
// of them is used.
void RegisterSearchTools()
{
    ResultList::LogListDefinition = RunLogListForResultList;
    RegisterCallMemo();
    RegisterIndexList();
    RegisterAreaQsoList();
    RegisterResultList();
    RegisterMainLists();
    MainWindow::KF1Click = [] {
        if (!TheMainWindow || !TheMainWindow->MainAccess)
            return;
        const int before = TheMainWindow->ActiveInputNo;
        // The condition form counts as the active input window while the dialog is open. The call
        // below blocks, so the earlier number is put back once the dialog has closed.
        TheMainWindow->ActiveInputNo = kConditionFormNo;
        RunCompoundSearch(LOG, *TheMainWindow->MainAccess, TheMainWindow->InputAccess.get(), TheMainWindow);
        TheMainWindow->ActiveInputNo = before;
    };
}

} // namespace nubrix
