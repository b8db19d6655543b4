/*
 * Lets the user pick an area code from the master data and puts it into an input window or hands
 * it back to the caller. InputJccCode sets the state, then either lists rows straight from a given
 * code or waits for an entry that SearchFromEdit turns into an index key. A hit leaves walk_ on a
 * record, and FillRows reads up to twelve rows from there in the order of the index named by Kind.
 * PickRow stores the choice and closes the dialog. FindDxEntity works without the dialog, filling
 * an input window from the country file.
 */
#include "awards/AreaCodeEntry.h"
#include "platform/FramePlacement.h"

#include "core/EnvSettings.h"
#include "core/MainWindow.h"
#include "core/InputWindow.h"
#include "core/ByteLimitedEdit.h"
#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "engine/Nubrix50.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"
#include "awards/AreaCodeRules.h"
#include "awards/JccGridModel.h"
#include "awards/MasterRecords.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

namespace nubrix {

// Set at the end of the constructor and cleared by the destructor, so it is null before and after
// the dialog's life.
AreaCodeEntry* TheAreaCodeEntry = nullptr;

namespace {

// The area digit a call remembers for the next one.
char rememberedDigit = '1';

// Both ends are cut on the view, so the text is copied just once, at the return. At the front only
// plain ASCII spaces go.
std::string trimmed(std::string_view s)
{
    s = cp932::trimRight(s);
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    return std::string(s);
}

} // namespace

AreaCodeEntry::AreaCodeEntry(LogBlock& log, IniAccess& mainIni, const QString& programDir, QWidget* parent)
    : QDialog(parent), log_(log), ini_(mainIni), walk_(std::make_unique<LogBlock>())
{
    setObjectName(QStringLiteral("JccHed"));
    // The block stays zeroed until InputJccCode copies the log's context into it; a record count
    // of 0 makes FillRows end at once.
    std::memset(walk_.get(), 0, sizeof(LogBlock));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);

    auto* classes = new QHBoxLayout;
    auto* group = new QButtonGroup(this);
    static const char* const classNames[6] = {"DX", "市", "郡", "区", "町", "村"};
    for (int i = 0; i < 6; ++i) {
        JccB[std::size_t(i)] = new QPushButton(QString::fromUtf8(classNames[i]), this);
        JccB[std::size_t(i)]->setObjectName(QStringLiteral("JccB%1").arg(i));
        JccB[std::size_t(i)]->setCheckable(true);
        JccB[std::size_t(i)]->setFocusPolicy(Qt::NoFocus);
        // The button ids run from -1 (DX) to 4 (village), the same numbers as ClassSel, so a click
        // can pass its id straight to SetClass.
        group->addButton(JccB[std::size_t(i)], i - 1);
        classes->addWidget(JccB[std::size_t(i)]);
    }
    // idClicked comes from user clicks, not from setChecked, so RefreshLabels can check a button
    // without calling SetClass again.
    connect(group, &QButtonGroup::idClicked, this, [this](int tag) { SetClass(tag); });
    layout->addLayout(classes);

    KenLbl2 = new QLabel(this);
    KenLbl2->setObjectName(QStringLiteral("KenLbl2"));
    layout->addWidget(KenLbl2);
    auto* edits = new QHBoxLayout;
    HedLbl = new QLabel(this);
    HedLbl->setObjectName(QStringLiteral("HedLbl"));
    HedEd = new QLineEdit(this);
    HedEd->setObjectName(QStringLiteral("HedEd"));
    KenLbl = new QLabel(QStringLiteral("県コード:"), this);
    KenLbl->setObjectName(QStringLiteral("KenLbl"));
    KenEd = new QLineEdit(this);
    KenEd->setObjectName(QStringLiteral("KenEd"));
    for (QWidget* w : {static_cast<QWidget*>(HedLbl), static_cast<QWidget*>(HedEd), static_cast<QWidget*>(KenLbl),
                       static_cast<QWidget*>(KenEd)})
        edits->addWidget(w);
    layout->addLayout(edits);
    // The filter sees the keys before the edits do, which is how editKey can take over Enter, the
    // arrows and overtyping.
    HedEd->installEventFilter(this);
    KenEd->installEventFilter(this);
    HedLbl->installEventFilter(this);
    KenLbl->installEventFilter(this);

    JccGrid = new QTableView(this);
    JccGrid->setObjectName(QStringLiteral("JccGrid"));
    Model = new JccGridModel(*this);
    JccGrid->setModel(Model);
    JccGrid->verticalHeader()->hide();
    JccGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    JccGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    JccGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    // The grid holds one page of rows and not the whole master data, so a scroll bar would say
    // nothing of the place in it; StepRows does the scrolling.
    JccGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    JccGrid->installEventFilter(this);
    JccGrid->viewport()->installEventFilter(this);
    connect(JccGrid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& i) { PickRow(i.row()); });
    connect(JccGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) {
        // A band column's title: every band column takes its width.
        if (c >= 4 && c <= 19) {
            bandWidth_ = std::max(16, JccGrid->columnWidth(c));
            for (int b = 4; b <= 19; ++b)
                JccGrid->setColumnWidth(b, bandWidth_);
        }
    });
    layout->addWidget(JccGrid, 1);

    Panel1 = new QLabel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    CheckBox1 = new QCheckBox(QStringLiteral("消滅した地名は表示させない"), this);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Panel1, 1);
    bottom->addWidget(CheckBox1);
    layout->addLayout(bottom);
    UpBtn = new QPushButton(QStringLiteral("▲"), this);
    DownBtn = new QPushButton(QStringLiteral("▼"), this);
    StarBtn = new QPushButton(QStringLiteral("*"), this);
    UpBtn->setObjectName(QStringLiteral("UpBtn"));
    DownBtn->setObjectName(QStringLiteral("DownBtn"));
    StarBtn->setObjectName(QStringLiteral("StarBtn"));
    StarBtn->setToolTip(QStringLiteral("消滅市区町村を表示させる"));
    // These three are in no layout. FormResize places them by hand at the right edge.
    for (QPushButton* b : {UpBtn, DownBtn, StarBtn}) {
        b->setFixedSize(26, 20);
        b->setFocusPolicy(Qt::NoFocus);
    }
    // A page is 11 records for 12 rows, so with no records hidden the last row of one page becomes
    // the first row of the next.
    connect(UpBtn, &QPushButton::clicked, this, [this] { StepRows(-11); });
    connect(DownBtn, &QPushButton::clicked, this, [this] { StepRows(11); });
    connect(StarBtn, &QPushButton::clicked, this, [this] {
        // The filters stay off until the next InputJccCode. The key is sought again because the
        // rows must start from its first match, wherever walk_ has moved since.
        Filters = false;
        if (seekKey(KeyText, Kind))
            FillRows();
    });
    connect(CheckBox1, &QCheckBox::toggled, StarBtn, &QWidget::setVisible);

    PopupMenu1 = new QMenu(this);
    for (int i = 0; i < 6; ++i) {
        DX[std::size_t(i)] = PopupMenu1->addAction(QString::fromUtf8(classNames[i]));
        DX[std::size_t(i)]->setObjectName(QStringLiteral("DX%1").arg(i));
        connect(DX[std::size_t(i)], &QAction::triggered, this, [this, i] { SetClass(i - 1); });
    }

    // FormCreate: the country file beside the program.
    const QString cty = QDir(programDir).filePath(QStringLiteral("CTY.DAT"));
    // CtyDatPath stays empty when the load fails.
    if (cty_.Load(QFile::encodeName(cty).toStdString()))
        CtyDatPath = cty;
    TheAreaCodeEntry = this;
}

AreaCodeEntry::~AreaCodeEntry()
{
    // The pointer is cleared only if it still names this instance, so that destroying one dialog
    // cannot unhook another.
    if (TheAreaCodeEntry == this)
        TheAreaCodeEntry = nullptr;
}

// Null when the active number is out of range or its slot is empty. Without a main window, slot 0
// is used.
InputWindow* AreaCodeEntry::target() const
{
    const int n = TheMainWindow ? TheMainWindow->ActiveInputNo : 0;
    return n >= 0 && n < kInputWindowCount ? InputWindows[std::size_t(n)] : nullptr;
}

int AreaCodeEntry::InputJccCode(const std::string& start, int kind, std::string& inout, const std::string& digit,
                                int mode)
{
    // The call counts as cancelled until PickRow says otherwise, so each early way out reports 1.
    Cancelled = true;
    ResultName.clear();
    const QFontMetrics fm(JccGrid->font());
    JccGrid->setColumnWidth(0, fm.horizontalAdvance(QStringLiteral("No")) + 4);
    // The saved layout is applied at the first call only; later calls keep the place and widths
    // the user has given the dialog since.
    if (!placed_) {
        placed_ = true;
        const std::string cfg = ini_.ReadString("Config", "JccgPos", "9,9,580,53,220,37,98");
        const char* c = cfg.c_str();
        // Each read moves c on to the next value, so the order must match the list written by
        // FormCloseQuery. The default has seven of the nine values; the check box and the band
        // width come last.
        const int left = int(TextToInt(c)), top = int(NextListInt(c)), width = int(NextListInt(c));
        const int w1 = int(NextColumnWidth(c)), w2 = int(NextColumnWidth(c)), w3 = int(NextColumnWidth(c)),
                  w20 = int(NextColumnWidth(c));
        CheckBox1->setChecked(NextListInt(c) > 0);
        // toggled is not sent when the box already had this state, so the button's visibility is
        // set here as well.
        StarBtn->setVisible(CheckBox1->isChecked());
        const int band = int(NextListInt(c));
        // A stored band width of 7 or less is taken as unusable and becomes 21.
        bandWidth_ = band > 7 ? band : 21;
        JccGrid->setColumnWidth(1, w1);
        JccGrid->setColumnWidth(2, w2);
        JccGrid->setColumnWidth(3, w3);
        JccGrid->setColumnWidth(20, w20);
        for (int b = 4; b <= 19; ++b)
            JccGrid->setColumnWidth(b, bandWidth_);
        const int rowHeight =
            TheMainWindow ? TheMainWindow->ApplyGridFont(nullptr, JccGrid) : fm.height() + TheEnvSettings.LSpace;
        JccGrid->verticalHeader()->setDefaultSectionSize(rowHeight);
        PlaceFrame(this, left, top, std::max(width, 200), rowHeight * 13 + fm.height() + 27 + 120);
    }
    mode_ = mode;
    // A null window_ tells PickRow to keep the name in ResultName instead of filling the fields of
    // an input window.
    window_ = (kind == 34 || mode >= 0) ? target() : nullptr;
    // Nothing is shown for a window that cannot take the code.
    if ((kind == 34 || mode >= 0) && (!window_ || !window_->isEnabled()))
        return 1;
    // Only a single character from 0 to 9 is accepted as the area; otherwise the digit left by the
    // previous call is used.
    Digit = digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9' ? digit[0] : rememberedDigit;
    ResultCode = inout;
    Filters = true;
    // The context is copied afresh for each call, and from here on the browsing moves walk_'s
    // position instead of log_'s.
    CopyLogContext(log_, *walk_);
    bool shown = false;
    if (kind == 36) {
        Kind = 36;
        // Modes -1 and 5 upward give DX (-1), -2 and below give city (0), and 0 to 4 are taken as
        // they are.
        ClassSel = (mode == -1 || mode >= 5) ? -1 : (mode < 0 ? 0 : mode);
        const bool ime = mode <= -2 || (ClassSel >= 0);
        HedEd->setAttribute(Qt::WA_InputMethodEnabled, ime);
        HedEd->clear();
        KenEd->clear();
        // The grid stays hidden until SearchFromEdit finds something to list.
        showGrid(false);
        SetClass(ClassSel);
        HedEd->setFocus();
        shown = true;
        FormShow();
        exec();
    } else {
        // With a blank start nothing is shown, inout keeps its value and the call returns 1.
        const std::string code = trimmed(start);
        if (!code.empty()) {
            if (!seekKey(code, 34)) {
                hhMessageBox(QStringLiteral("該当データがありません"),
                             fromCp932(std::string_view(log_.DataPath, strnlen(log_.DataPath, sizeof log_.DataPath))),
                             MB_ICONINFORMATION);
            } else {
                Kind = 34;
                KeyText = code;
                setWindowTitle(QStringLiteral("コード入力"));
                showGrid(true);
                FillRows();
                shown = true;
                // The focus is set from the event loop that exec starts, when the dialog is on
                // screen; before that the grid could not hold it.
                QTimer::singleShot(0, JccGrid, [this] { JccGrid->setFocus(); });
                FormShow();
                exec();
            }
        }
    }
    // The test reads the code back from the window, so it has to follow the pick, which writes
    // CodeEd.
    if (shown && window_ && !Cancelled)
        window_->DxChk->setChecked(ChosonCheck(toCp932(window_->CodeEd->text()).c_str()) == 3);
    // After a cancel ResultCode still holds the text that came in, so inout is unchanged. For kind
    // 36, mode -3 gives the code, a tab and the name, while mode -2 gives the code alone.
    inout = mode < -2 && !Cancelled ? ResultCode + "\t" + ResultName : ResultCode;
    rememberedDigit = Digit >= '0' && Digit <= '9' ? Digit : '1';
    return Cancelled ? 1 : 0;
}

void AreaCodeEntry::FormShow()
{
    // The class items follow the input window's code items: their captions
    // once, their shortcut keys (which the settings may change) every time.
    const InputWindow* w = target();
    if (!w)
        return;
    // The order follows the DX array: DX takes Code5, then city to village take Code0 to Code4.
    static const char* const items[6] = {"Code5", "Code0", "Code1", "Code2", "Code3", "Code4"};
    for (std::size_t i = 0; i < 6; ++i) {
        const QAction* from = w->Item(items[i]);
        // An item the window does not have leaves the caption from the constructor in place.
        if (!from)
            continue;
        if (!menuCaptioned_)
            DX[i]->setText(from->text());
        DX[i]->setShortcut(from->shortcut());
    }
    // Reached only when there was a window, so a call without one leaves the captions to be taken
    // later.
    menuCaptioned_ = true;
}

// The key is passed by value because ZVK_seek gets a writable pointer to it. True means a match,
// with walk_ standing on it; an empty key counts as not found.
bool AreaCodeEntry::seekKey(std::string key, int kind)
{
    return !key.empty() && ZVK_seek(walk_.get(), key.data(), kind) == 0;
}

// StarBtn is left out because its visibility follows CheckBox1.
void AreaCodeEntry::showGrid(bool on)
{
    JccGrid->setVisible(on);
    UpBtn->setVisible(on);
    DownBtn->setVisible(on);
}

// Numbers outside the range go to the nearest end: 5 becomes 4 and -2 becomes -1.
void AreaCodeEntry::SetClass(int classSel)
{
    ClassSel = std::max(-1, std::min(4, classSel));
    RefreshLabels();
}

// Brings the title, labels and buttons into line with ClassSel, Digit and Kind. It also resets
// KeyText to the bare class character, so a search must set KeyText after this call, as
// SearchFromEdit does.
void AreaCodeEntry::RefreshLabels()
{
    // Digit is used as a number below, so anything but a digit is replaced first.
    if (Digit < '0' || Digit > '9')
        Digit = '1';
    const std::string caption = Kind == 35 ? "コード入力" : JccCaption(ClassSel, Digit);
    // The caption is UTF-8, but the title goes through AppendWkdCfmTitle in CP932 and is converted
    // back for Qt.
    const std::string title = cp932::fromUtf8(caption);
    setWindowTitle(fromCp932(TheMainWindow ? TheMainWindow->AppendWkdCfmTitle(title) : title));
    KeyText = std::string(1, ClassCharOf(ClassSel));
    const bool dx = ClassSel < 0;
    KenLbl2->setVisible(!dx);
    KenLbl->setVisible(!dx);
    KenEd->setVisible(!dx);
    if (dx) {
        HedEd->setAttribute(Qt::WA_InputMethodEnabled, false);
        Panel1->setText(QStringLiteral("ＦＢ  ＤＸ！"));
        HedLbl->setText(QStringLiteral("プリフィックスを入力････:"));
    } else {
        KenLbl2->setText(
            QStringLiteral("  ") + QString::fromUtf8(caption.c_str()) + QStringLiteral("\n\n") +
            QString::fromUtf8(PrefecturesOfArea(Digit - '0')).replace(QLatin1Char('\r'), QLatin1Char('\n')));
        HedEd->setAttribute(Qt::WA_InputMethodEnabled, true);
        Panel1->setText(QStringLiteral(" Ctrl＋数字キー、↑・↓キーでエリア変更"));
        HedLbl->setText(QStringLiteral("頭文字を入力してください:"));
    }
    // The array starts with DX, so class -1 is button 0 and class 4 is button 5.
    JccB[std::size_t(ClassSel + 1)]->setChecked(true);
    for (QPushButton* b : JccB)
        b->setEnabled(true);
}

// Builds the key for the edit and class, then widens the search until something matches. On
// success the grid gets the rows and the focus; on failure a message is shown and false returned.
bool AreaCodeEntry::SearchFromEdit(QLineEdit* edit)
{
    const std::string typed = trimmed(toCp932(edit->text()));
    std::string key;
    int kind;
    const char cls = ClassCharOf(ClassSel);
    if (ClassSel < 0) {
        key = std::string(1, cls) + typed;
        kind = 36;
    } else if (edit == KenEd) {
        key = std::string(1, cls) + typed;
        kind = 35;
    } else {
        // The reading is cut to 2, the size of one full-width character in CP932, so that the area
        // digit follows it directly in the key.
        key = std::string(1, cls) + cp932::cut(typed, 2) + std::string(1, Digit);
        kind = 36;
    }
    // Only the code entry has fallbacks. With "1234" typed, the class character plus "1234" is
    // tried by kind 35, then "1234", "123" and "12" by kind 34. A key of two characters is not
    // shortened further, and a miss by kind 36 ends the loop at once.
    for (;;) {
        if (seekKey(key, kind)) {
            // Kind must become the index that matched, since FillRows and stepWrap move along it.
            Kind = kind;
            KeyText = key;
            showGrid(true);
            FillRows();
            JccGrid->setFocus();
            return true;
        }
        if (kind == 35) {
            key = typed;
            kind = 34;
            setWindowTitle(QStringLiteral("コード入力"));
            continue;
        }
        if (kind == 34 && key.size() >= 3) {
            key.pop_back();
            continue;
        }
        break;
    }
    hhMessageBox(QStringLiteral("該当データがありません"), QStringLiteral("コード入力"), MB_ICONINFORMATION);
    if (edit == KenEd)
        KenEd->setCursorPosition(0);
    return false;
}

// Walks forward from the current record of walk_, going round from the end to the start, and puts
// the records that pass the filters into Rows.
void AreaCodeEntry::FillRows()
{
    // Rows left over keep record number 0, which the rest of the class takes as an empty row.
    Rows = {};
    const int total = walk_->MasterDbf.RecordCount;
    const bool hideVanished = Filters && CheckBox1->isChecked();
    int r = 0;
    // One lap at the most: a filter that hides everything ends the walk.
    for (int visited = 0; r < 12 && visited < total; ++visited) {
        const MasterRecord& m = walk_->Master;
        if (!Filters || JccRowPasses(m, hideVanished)) {
            const MasterRowTexts t = MasterRowOf(m);
            Rows[std::size_t(r++)] = {t.Code, t.Name, t.Flag, t.Position, t.Marks, walk_->MasterDbf.CurRecNo};
        }
        // A failed skip means the end of the index, so the walk goes on from the top; if that
        // fails too, there is nothing to walk.
        if (ZVK_skip(walk_.get(), 1, Kind) != 0 && ZVK_top(walk_.get(), Kind) != 0)
            break;
    }
    // The loop has moved past the page, so index position and record are put back to the first
    // row.
    if (Rows[0].RecNo > 0) {
        ZVK_idxrmv(walk_.get(), Rows[0].RecNo, Kind, nullptr);
        dbf_read(&walk_->MasterDbf, Rows[0].RecNo, &walk_->Master);
    }
    // A model reset drops the current index, so the cursor is set after it.
    Model->Reset();
    JccGrid->setCurrentIndex(Model->index(0, 1));
}

// Moves n records from recno along the Kind index and returns the record number reached, or 0 on
// failure. Going past an end costs one step: from the last record, n = 1 gives the first.
int AreaCodeEntry::stepWrap(int recno, int n)
{
    if (recno <= 0 || ZVK_idxrmv(walk_.get(), recno, Kind, nullptr) != 0)
        return 0;
    for (int i = 0; i < std::abs(n); ++i) {
        const int rc = ZVK_skip(walk_.get(), n > 0 ? 1 : -1, Kind);
        if (rc != 0 && (n > 0 ? ZVK_top(walk_.get(), Kind) : ZVK_btm(walk_.get(), Kind)) != 0)
            return 0;
    }
    return walk_->MasterDbf.CurRecNo;
}

void AreaCodeEntry::StepRows(int delta)
{
    const int cur = JccGrid->currentIndex().isValid() ? JccGrid->currentIndex().row() : 0;
    const bool hideVanished = Filters && CheckBox1->isChecked();
    if (delta == 1 || delta == -1) {
        // Finds the last filled row, since a short list leaves empty rows at the bottom that the
        // cursor must not enter.
        int last = 11;
        while (last > 0 && Rows[std::size_t(last)].RecNo <= 0)
            --last;
        // Inside the page only the cursor moves; the rows are read again only when it would leave
        // the page.
        if ((delta > 0 && cur < last) || (delta < 0 && cur > 0)) {
            JccGrid->setCurrentIndex(Model->index(cur + delta, 1));
            return;
        }
        int recno;
        if (delta > 0) {
            recno = Rows[1].RecNo > 0 ? Rows[1].RecNo : Rows[0].RecNo;
            stepWrap(recno, 0);
        } else {
            // The first record before row 1 that passes the filters.
            recno = Rows[0].RecNo;
            // The count limits the search to one lap, as otherwise filters that hide everything
            // would keep it going round.
            for (int i = 0; i < walk_->MasterDbf.RecordCount; ++i) {
                recno = stepWrap(recno, -1);
                if (recno <= 0)
                    return;
                if (!Filters || JccRowPasses(walk_->Master, hideVanished))
                    break;
            }
        }
        FillRows();
        // FillRows puts the cursor on the first row, so it is moved afterwards to the edge where
        // the user was scrolling.
        JccGrid->setCurrentIndex(Model->index(delta > 0 ? last : 0, 1));
        return;
    }
    // Pages count records without regard to the filters, so hidden records make the visible step
    // shorter. If the walk fails, the rows stay as they are.
    if (stepWrap(Rows[0].RecNo, delta) > 0)
        FillRows();
}

// Takes row r as the answer, fills the input window if there is one, and closes the dialog.
void AreaCodeEntry::PickRow(int r)
{
    // Also catches the -1 that an invalid current index gives when Enter is pressed; the dialog
    // then stays open.
    if (r < 0 || r > 11 || Rows[std::size_t(r)].RecNo <= 0)
        return;
    const Row row = Rows[std::size_t(r)];
    JccGrid->setCurrentIndex(Model->index(r, 1));
    const std::string code = PickedCode(row.Code);
    MasterRecord rec;
    // The full record is read again because a Row keeps only texts; if this fails, the code is
    // still taken but no bearing is shown.
    const bool haveRec = ReadMasterRecord(log_, row.RecNo, &rec) == 0;
    if (window_) {
        window_->QthEd->setText(fromCp932(PickedQth(row.Name)));
        // The code is padded to six characters, except for the condition form, which gets it
        // without padding.
        window_->CodeEd->setText(fromCp932(window_->Tag == kConditionFormNo ? code : cp932::padRight(code, 6)));
        const std::string freq = trimmed(toCp932(window_->FreqEd->text()));
        const int band = FreqPCheck(freq.c_str());
        // A frequency with no band from 0 to 15 has no mark to look up, so the label is left
        // alone.
        if (band >= 0 && band < 16) {
            // A mark other than a blank means there is something for this band, so an earlier
            // notice is cleared, but not the two standing captions.
            if (row.Marks[std::size_t(band)] != ' ') {
                const QString t = window_->FirstLbl->text();
                if (t != QStringLiteral("ＱＳＯ") && t != QStringLiteral("No"))
                    window_->FirstLbl->clear();
            } else {
                window_->Timer1->stop();
                std::string shown = trimmed(toCp932(window_->CodeEd->text()));
                const int cls = ChosonCheck(row.Code.c_str());
                // The parent code is the first four characters for class 6 and the first five for
                // class 7, padded to six for the index. For example, "123456" in class 6 gives
                // "1234" and two spaces.
                if (cls == 6 || cls == 7) {
                    // The parent city or county, when it lacks the band as well.
                    const std::string parent = cp932::padRight(row.Code.substr(0, cls == 6 ? 4 : 5), 6);
                    const int n = idx_search(&walk_->Slot(MasterCodeIdx), parent.c_str(), 6);
                    MasterRecord p;
                    if (n > 0 && ReadMasterRecord(log_, n, &p) == 0 && UnpackMarks(p)[std::size_t(band)] == ' ')
                        shown = trimmed(parent);
                }
                window_->FirstLbl->setText(fromCp932(freq) +
                                           QStringLiteral("MHz：%1 Wkd/Cfm情報なし").arg(fromCp932(shown)));
            }
        }
        if (haveRec)
            window_->ShowBearingDistance(rec);
    } else {
        // Without a window the name goes back through InputJccCode, which adds it to the code for
        // modes below -2.
        ResultName = trimmed(row.Name);
    }
    ResultCode = code;
    // InputJccCode judges the outcome by this flag and not by the result of exec.
    Cancelled = false;
    accept();
}

// Does nothing when the lookup is switched off, the country file is not in use, or the window
// number is out of range or has no window.
void AreaCodeEntry::FindDxEntity(int n)
{
    if (lookupDisabled_ || !cty_.Enabled() || n < 0 || n >= kInputWindowCount)
        return;
    InputWindow* w = InputWindows[std::size_t(n)];
    if (!w)
        return;
    const std::string call = trimmed(toCp932(w->CallsEd->text().toUpper()));
    const auto e = cty_.Find(call);
    if (!e) {
        const QString text = QStringLiteral("\t%1 は、\r%2 から検索できませんでした。\r\t[ｷｬﾝｾﾙ]でQTHをクリア")
                                 .arg(fromCp932(call), CtyDatPath);
        // Cancel clears both fields; OK leaves what was there.
        if (hhMessageBox(text, QString::fromLatin1(kProductTitle), MB_OKCANCEL | MB_ICONWARNING) == IDCANCEL) {
            w->CodeEd->clear();
            w->QthEd->clear();
        }
        return;
    }
    w->QthEd->setText(QString::fromLatin1(e->Name));
    if (e->HasPosition) {
        // ShowBearingDistance takes a master record, so the entity's position is put into the one
        // in walk_. Its other fields are left as they were.
        std::memcpy(walk_->Master.Position, e->Position.data(), 6);
        w->ShowBearingDistance(walk_->Master);
    }
    const std::string code = CtyMasterCode(log_, e->Prefix);
    // Without a matching master code the Code field keeps its text, although QTH has already been
    // replaced.
    if (!code.empty())
        w->CodeEd->setText(QString::fromLatin1(code));
}

// True means the key is used up; false passes it on to the edit, which then handles keys such as
// Backspace and Left in its own way.
bool AreaCodeEntry::editKey(QLineEdit* edit, QKeyEvent* key)
{
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (IsBlank(toCp932(edit->text()))) {
            (ClassSel < 0 || edit == KenEd ? HedEd : KenEd)->setFocus();
            return true;
        }
        SearchFromEdit(edit);
        return true;
    case Qt::Key_Escape: reject(); return true;
    case Qt::Key_PageDown:
    case Qt::Key_PageUp: {
        // DX, city, county, ward, town, village and round again.
        const int step = key->key() == Qt::Key_PageDown ? 1 : -1;
        // The class is shifted to 0..5 for the modulo and back. PageDown from village gives
        // (4+1+1+6) % 6 - 1 = -1, DX; PageUp from DX gives (-1+1-1+6) % 6 - 1 = 4, village.
        SetClass((ClassSel + 1 + step + 6) % 6 - 1);
        return true;
    }
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Adding 9 modulo 10 is one step down without going negative: Up turns 0 into 9, and Down
        // turns 9 into 0.
        Digit = char('0' + ((Digit - '0') + (key->key() == Qt::Key_Up ? 9 : 1)) % 10);
        RefreshLabels();
        HedEd->setCursorPosition(0);
        return true;
    default: break;
    }
    if (ctrl && key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9) {
        Digit = char('0' + (key->key() - Qt::Key_0));
        RefreshLabels();
        HedEd->setCursorPosition(0);
        return true;
    }
    QString text = key->text();
    // Keys with Ctrl are left to the edit so that its shortcuts still work.
    if (text.size() == 1 && text[0].isPrint() && !ctrl) {
        QChar ch = text[0];
        if (edit == KenEd)
            ch = NormalizeCallsignKey(ch);
        if (edit == HedEd && ClassSel < 0)
            ch = ch.toUpper();
        // Typing overwrites the character at the caret.
        const int pos = edit->cursorPosition();
        // Selecting the next character makes insert replace it: "ABC" with the caret after A
        // becomes "AXC" when X is typed. At the end of the text the character is added.
        if (!edit->hasSelectedText() && pos < edit->text().size())
            edit->setSelection(pos, 1);
        edit->insert(QString(ch));
        return true;
    }
    return false;
}

bool AreaCodeEntry::gridKey(QKeyEvent* key)
{
    const int k = key->key();
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    if (ctrl && k >= Qt::Key_0 && k <= Qt::Key_9) {
        // The area digit is part of the key only for kind 36, so with other kinds the keystroke is
        // swallowed without effect.
        if (Kind == 36) {
            Digit = char('0' + (k - Qt::Key_0));
            RefreshLabels();
            SearchFromEdit(HedEd);
        }
        return true;
    }
    const QString t = key->text().toUpper();
    // The text is in upper case by now, so "a" picks the last row just as "A" does. This comes
    // after the Ctrl test, so that Ctrl with a digit changes the area and picks no row.
    for (int r = 0; r < 12 && t.size() == 1; ++r)
        if (t == QString::fromLatin1(PickKeys[r])) {
            PickRow(r);
            return true;
        }
    switch (k) {
    case Qt::Key_Return:
    case Qt::Key_Enter: PickRow(JccGrid->currentIndex().row()); return true;
    case Qt::Key_Escape: reject(); return true;
    case Qt::Key_Up: StepRows(-1); return true;
    case Qt::Key_Down: StepRows(1); return true;
    case Qt::Key_PageUp: StepRows(-11); return true;
    case Qt::Key_PageDown: StepRows(11); return true;
    default:
        // Any other key goes back to the entry.
        if (!key->text().isEmpty()) {
            // The key only moves the focus and is not typed into the edit.
            HedEd->setFocus();
            return true;
        }
        return false;
    }
}

bool AreaCodeEntry::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == HedEd || watched == KenEd)
            return editKey(static_cast<QLineEdit*>(watched), key);
        if (watched == JccGrid)
            return gridKey(key);
    }
    if (event->type() == QEvent::FocusIn && (watched == HedEd || watched == KenEd)) {
        HedLbl->setStyleSheet(watched == HedEd ? QStringLiteral("font-weight: bold") : QString());
        KenLbl->setStyleSheet(watched == KenEd ? QStringLiteral("font-weight: bold") : QString());
        // Kind follows the focused edit, which replaces the kind left by a search; RefreshLabels
        // depends on it for the title.
        Kind = watched == KenEd ? 35 : 36;
        RefreshLabels();
    }
    if (watched == JccGrid && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const bool in = event->type() == QEvent::FocusIn;
        // The class buttons are disabled while the rows have the focus and enabled again when it
        // leaves.
        for (QPushButton* b : JccB)
            b->setEnabled(!in);
        if (in)
            Panel1->setText(QStringLiteral("↑･↓ｷｰでｽｸﾛｰﾙ, Ctrl＋数字でｴﾘｱ，[ｽﾍﾟｰｽ]等で戻る, [Esc]で中断"));
    }
    if (event->type() == QEvent::MouseButtonPress && (watched == HedLbl || watched == KenLbl))
        (watched == HedLbl ? HedEd : KenEd)->clear();
    if (watched == JccGrid->viewport() && event->type() == QEvent::Wheel) {
        // Each wheel event moves one record, whatever its size, and is used up here so that the
        // view does not scroll by itself.
        StepRows(static_cast<QWheelEvent*>(event)->angleDelta().y() > 0 ? -1 : 1);
        return true;
    }
    if (watched == JccGrid->viewport() && event->type() == QEvent::MouseButtonPress) {
        const QModelIndex i = JccGrid->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (i.isValid() && Rows[std::size_t(i.row())].RecNo > 0) {
            // The walk is set on the clicked record. The event is not used up, so the view still
            // selects the row.
            ZVK_idxrmv(walk_.get(), Rows[std::size_t(i.row())].RecNo, Kind, nullptr);
            dbf_read(&walk_->MasterDbf, Rows[std::size_t(i.row())].RecNo, &walk_->Master);
        }
    }
    return QDialog::eventFilter(watched, event);
}

void AreaCodeEntry::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

void AreaCodeEntry::FormResize()
{
    // The buttons are 26 wide and 29 apart, which leaves gaps of 3. At a width of 580 they start
    // at 489, 518 and 547.
    UpBtn->move(width() - 91, 2);
    DownBtn->move(width() - 62, 2);
    StarBtn->move(width() - 33, 2);
    // Widgets in the layout may cover the same spot, so the buttons are brought to the front.
    UpBtn->raise();
    DownBtn->raise();
    StarBtn->raise();
}

bool AreaCodeEntry::FormCloseQuery()
{
    // The layout is written only when the program is really closing and the dialog has been used.
    // Otherwise columns that never got their stored widths would overwrite the saved ones.
    if (TheMainWindow && TheMainWindow->ClosingAccepted && shown_) {
        const QRect g = StoredFrame(this);
        // Nine values in the order in which InputJccCode reads them; a change here needs the same
        // change there.
        ini_.WriteString("Config", "JccgPos",
                         QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9")
                             .arg(g.left())
                             .arg(g.top())
                             .arg(g.width())
                             .arg(JccGrid->columnWidth(1))
                             .arg(JccGrid->columnWidth(2))
                             .arg(JccGrid->columnWidth(3))
                             .arg(JccGrid->columnWidth(20))
                             .arg(CheckBox1->isChecked() ? 1 : 0)
                             .arg(bandWidth_)
                             .toStdString());
    }
    return true;
}

// Accepting and rejecting both end here, so shown_ is set however the dialog was closed.
void AreaCodeEntry::done(int result)
{
    shown_ = true;
    QDialog::done(result);
}

} // namespace nubrix
