// The input window's commands: its buttons and window menu, the field
// actions, copy and paste of whole entries, dragging from the info panels
// and the edit window's record scroll bar.
#include "core/InputWindow.h"

#include "core/ByteLimitedEdit.h"
#include "core/Helpers.h"
#include "core/HelpersUi.h"
#include "core/InputCommandRules.h"
#include "core/LogGridView.h"
#include "core/MainWindow.h"
#include "core/WatchDataLink.h"
#include "engine/Nubrix50.h"
#include "platform/MessageBox.h"
#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

namespace nubrix {

namespace {

// Shown as the tooltip of a disabled menu entry whose hook is not set; UpdateHookItems puts it on
// and takes it off.
const QString kWaitingHint = QStringLiteral("この機能はまだありません");
// The info panel a drag carries (its number as text).
const QString kPanelMime = QStringLiteral("application/x-nubrix-info-panel");

// Sizes and padding of the result count CP932 bytes, not characters; a field holding only blanks
// gives an empty string.
std::string codeOf(const ByteLimitedEdit* e) { return toCp932(e->text().trimmed()); }

// Catches the events the commands act on for one window.
class CommandFilter : public QObject {
public:
    // The window is the parent as well as the target, so the filter needs no delete of its own.
    explicit CommandFilter(InputWindow* w) : QObject(w), w_(w) { }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool panelEvent(int panel, QEvent* event);
    bool itemEvent(int item, QEvent* event);
    bool scrollEvent(QEvent* event);
    InputWindow* w_;
    // The last press in an info panel, in that panel's own coordinates; panelEvent measures the
    // drag distance from it.
    QPoint pressAt_;
};

// Picks the handler by comparing the watched pointer with the window's widgets. Returning true
// ends the event here, false lets the widget handle it as usual.
bool CommandFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == w_->ScrBar1)
        return scrollEvent(event);
    for (int n = 0; n < 3; ++n)
        if (watched == std::array<QLabel*, 3>{w_->Panel0, w_->Panel1, w_->Panel2}[std::size_t(n)])
            return panelEvent(n, event);
    for (int i = 1; i <= 14; ++i)
        if (watched == w_->Items[std::size_t(i)])
            return itemEvent(i, event);
    return false;
}

// Turns a left-button move on a panel into a drag. The press is only noted and passed on; the drag
// starts once the pointer is far enough away. With a start distance of 10, a move of 4 across and
// 3 down adds up to 7 and does nothing yet.
bool CommandFilter::panelEvent(int panel, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        pressAt_ = static_cast<QMouseEvent*>(event)->position().toPoint();
        return false;
    }
    if (event->type() != QEvent::MouseMove)
        return false;
    auto* m = static_cast<QMouseEvent*>(event);
    if (!(m->buttons() & Qt::LeftButton) ||
        (m->position().toPoint() - pressAt_).manhattanLength() < QApplication::startDragDistance())
        return false;
    // Qt deletes the drag object when it is done and the drag owns its data, so neither is deleted
    // here.
    auto* drag = new QDrag(w_);
    auto* data = new QMimeData;
    // Panel 2 travels as the text "2", which the Drop case in itemEvent turns back into a number.
    data->setData(kPanelMime, QByteArray::number(panel));
    drag->setMimeData(data);
    drag->exec(Qt::CopyAction);
    return true;
}

// Drag events end here for every item, accepted or not, so the line edit's own text dropping does
// not run. Mouse presses and double clicks are acted on and then still reach the edit.
bool CommandFilter::itemEvent(int item, QEvent* event)
{
    const bool dropTarget =
        item == ItCode || item == ItName || item == ItQTH || item == ItRemarks1 || item == ItRemarks2;
    switch (event->type()) {
    case QEvent::DragEnter:
    // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
    case QEvent::DragMove: {
        // Only an info panel may be dropped, and only on these items.
        auto* d = static_cast<QDragMoveEvent*>(event);
        if (dropTarget && d->mimeData()->hasFormat(kPanelMime))
            d->acceptProposedAction();
        else
            d->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* d = static_cast<QDropEvent*>(event);
        if (dropTarget && d->mimeData()->hasFormat(kPanelMime)) {
            w_->Rmk1EdDragDrop(item, d->mimeData()->data(kPanelMime).toInt());
            d->acceptProposedAction();
        } else {
            d->ignore();
        }
        return true;
    }
    case QEvent::MouseButtonDblClick:
        if (item == ItRemarks1 || item == ItRemarks2)
            w_->Rmk1EdDblClick(item);
        return false;
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton)
            w_->FocusItemAt(item, w_->Items[std::size_t(item)]->cursorPosition());
        return false;
    default: return false;
    }
}

bool CommandFilter::scrollEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Wheel: {
        // Only the sign counts: an angle of 120 or 240 upwards moves one record back either way.
        // The event is consumed, as otherwise the bar would also step by itself and trigger a
        // second move.
        const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
        if (dy != 0)
            w_->ScrBar1Scroll(dy > 0 ? -1 : 1);
        return true;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // These keys close the window; other keys go on to the bar, whose arrow and page keys come
        // back through actionTriggered.
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            w_->close();
            return true;
        }
        return false;
    }
    case QEvent::FocusIn: w_->Inslbl->hide(); return false;
    default: return false;
    }
}

} // namespace

void InputWindow::AttachCommands()
{
    // Runs once per window. A second pass would connect every action again, so that one click ran
    // its command twice, and would install a second filter.
    if (property("CommandsAttached").toBool())
        return;
    setProperty("CommandsAttached", true);
    // Connects a named action and skips a name the window has no action for. The code entries
    // below and UpdateHookItems use Item's result directly, so the names given there must exist.
    auto on = [this](const char* name, auto slot) {
        if (QAction* a = Item(name))
            connect(a, &QAction::triggered, this, slot);
    };
    const char* const codes[6] = {"Code5", "Code0", "Code1", "Code2", "Code3", "Code4"};
    for (const char* c : codes) {
        // The Tag is read once, here, and captured by value; changing the property later has no
        // effect on the command.
        const int tag = Item(c)->property("Tag").toInt();
        on(c, [this, tag] { Code0Click(tag); });
    }
    // X1 to X8 and XX1 to XX8 are paired: X3 and XX3 both call Find_Click(2). The temporary name
    // lives until the call to on returns, which is long enough for the lookup.
    for (int i = 0; i < 8; ++i) {
        for (const char* prefix : {"X", "XX"})
            on(QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i + 1).toLatin1().constData(),
               [this, i] { Find_Click(i); });
    }
    on("Pop9", [this] { Pop2Click(); });
    on("KK1", [this] { Set1Click(); });
    on("KC1", [this] { KC1Click(); });
    // The two paste entries share one handler: 0 replaces all the items, 1 only fills certain
    // blank ones.
    on("KZC1", [this] { KZC1Click(0); });
    on("KP1", [this] { KZC1Click(1); });
    on("V1", [this] { V1Click(); });
    on("QRZ2", [this] { QRZ2Click(); });
    on("BM7", [this] { BM7Click(); });
    // The edit window's KK2 deletes its record (wired with saving).
    if (IsLogWindow())
        on("KK2", [this] { CallMemoClick(); });

    auto* filter = new CommandFilter(this);
    filter->setObjectName(QStringLiteral("CommandFilter")); // ~InputWindow removes it first
    for (QLabel* p : {Panel0, Panel1, Panel2})
        p->installEventFilter(filter);
    for (int i = 1; i <= 14; ++i)
        Items[std::size_t(i)]->installEventFilter(filter);
    for (int i : {ItCode, ItName, ItQTH, ItRemarks1, ItRemarks2})
        Items[std::size_t(i)]->setAcceptDrops(true);
    if (Tag == kEditWindowNo) {
        ScrBar1->installEventFilter(filter);
        // A middle position keeps both arrows live; only the step taken counts.
        ScrBar1->setRange(0, 2);
        ScrBar1->setValue(1);
        ScrBar1->setPageStep(1);
        // actionTriggered comes before the bar takes its new value. Each action is turned into a
        // record step, one for an arrow and ten for a page, and the slider is then put back to 1,
        // so the next step works in either direction.
        connect(ScrBar1, &QAbstractSlider::actionTriggered, this, [this](int action) {
            switch (action) {
            case QAbstractSlider::SliderSingleStepSub: ScrBar1Scroll(-1); break;
            case QAbstractSlider::SliderSingleStepAdd: ScrBar1Scroll(1); break;
            case QAbstractSlider::SliderPageStepSub: ScrBar1Scroll(-10); break;
            case QAbstractSlider::SliderPageStepAdd: ScrBar1Scroll(10); break;
            default: break;
            }
            ScrBar1->setSliderPosition(1);
        });
        // Its caption loses the lookup's notes once the callsign changes.
        connect(CallsEd, &QLineEdit::textEdited, this, [this] {
            if (!Title.isEmpty())
                setWindowTitle(Title);
        });
    }
    // Comes last to give the entries their first enabled state.
    UpdateHookItems();
}

// Enables each entry according to whether the hook behind it is set. The hooks are read afresh on
// every call, so this must run again after one is set or cleared for the menu to follow.
void InputWindow::UpdateHookItems()
{
    const bool log = IsLogWindow();
    const struct {
        const char* name;
        bool set;
    } items[] = {
        {"KK1", bool(MainWindow::ShowInputSettingsDialog)},
        {"KQ1", bool(QuickQslPrint) && Tag <= kEditWindowNo},
        {"BM7", bool(ShowBandMatrix)},
    };
    for (const auto& i : items) {
        QAction* a = Item(i.name);
        a->setEnabled(i.set);
        a->setToolTip(i.set ? QString() : kWaitingHint);
    }
    const bool codes = bool(InputJccCode);
    for (const char* c : {"Code5", "Code0", "Code1", "Code2", "Code3", "Code4"}) {
        Item(c)->setEnabled(codes);
        Item(c)->setToolTip(codes ? QString() : kWaitingHint);
    }
    const bool find = bool(FindQthByCode);
    for (int i = 1; i <= 8; ++i)
        for (const char* prefix : {"X", "XX"}) {
            QAction* a = Item(QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i).toLatin1().constData());
            a->setEnabled(find);
            a->setToolTip(find ? QString() : kWaitingHint);
        }
    // These four depend on no hook and are enabled in every window.
    for (const char* n : {"Pop9", "KC1", "V1", "QRZ2"})
        Item(n)->setEnabled(true);
    if (log) {
        Item("Wc1")->setEnabled(WatchDataLink::Present());
        Item("Wc1")->setToolTip(WatchDataLink::Present() ? QString() : kWaitingHint);
        const bool memo = bool(ShowCallMemo);
        Item("KK2")->setEnabled(memo);
        Item("KK2")->setToolTip(memo ? QString() : kWaitingHint);
    }
    // A QMenu shows no action tooltips unless told to, and the setting does not reach its
    // submenus, hence the loop over PopMenu's children.
    PopMenu->setToolTipsVisible(true);
    PopMenu2->setToolTipsVisible(true);
    for (QMenu* m : PopMenu->findChildren<QMenu*>())
        m->setToolTipsVisible(true);
}

// ---------------------------------------------------------------- buttons

void InputWindow::QBtnClick(int item)
{
    // The order of the tests matters: Ctrl on a remarks button comes first, then a pending QSL
    // mark, then the modified QSL click, and only what is left is judged as a first or second
    // click.
    const Qt::KeyboardModifiers mods = QGuiApplication::keyboardModifiers();
    if ((mods & Qt::ControlModifier) && (item == ItRemarks1 || item == ItRemarks2)) {
        // The own portable location, as a remark.
        if (!InputJccCode)
            return;
        const std::string code = codeOf(CodeEd);
        std::string picked;
        // The dialog starts from the present code, padded to six bytes, or from none, and the
        // second argument changes with that. The area digit is held within 0 to 9. A result other
        // than 0 leaves the remark as it was.
        if (InputJccCode(code.empty() ? std::string() : cp932::padRight(code, 6), code.empty() ? 36 : 34, picked,
                         std::to_string(std::clamp<int>(TheEnvSettings.Glid[6], 0, 9)), -3) != 0)
            return;
        // The answer is the code, a tab and the name. Without a tab the whole text is the code and
        // the name stays empty.
        const auto tab = picked.find('\t');
        const std::string pickedCode(cp932::trimBlanks(picked.substr(0, tab)));
        const QString name = tab == std::string::npos ? QString() : fromCp932(picked.substr(tab + 1));
        ByteLimitedEdit* e = Items[std::size_t(item)];
        FocusItemAt(item, e->cursorPosition());
        e->InsertLimited(PortableLocationText(pickedCode, name));
        return;
    }
    // While the mark is pending, the next click on any button is used up by moving to position 2
    // of the QSL item. It returns before the click clock is touched, so it does not count as half
    // of a double click.
    if (QslMarkPending) {
        QslMarkPending = false;
        FocusItemAt(ItQSL, 2);
        return;
    }
    // Sends the code line followed by the fourteen item texts in order, each after a CR LF. Blank
    // items are sent as empty lines, so a text's line number always tells its item.
    const auto sendBlock = [this](const char* code) {
        std::string block = code;
        for (int i = 1; i <= 14; ++i)
            block += "\r\n" + toCp932(Items[std::size_t(i)]->text());
        if (TheMainWindow)
            TheMainWindow->SendToCompanion(block);
    };
    if (item == ItQSL && IsLogWindow() && (mods & (Qt::ShiftModifier | Qt::ControlModifier))) {
        // Shift wins when both keys are held.
        sendBlock(mods & Qt::ShiftModifier ? "-997" : "-998");
        return;
    }
    if (!buttonClock_.isValid())
        buttonClock_.start();
    const qint64 now = buttonClock_.elapsed();
    // Both clicks must be on the same button. With an interval of 400 ms, clicks at 1000 and 1300
    // make a pair; the stored time then becomes -1000000, so a click at 1500 lies 1001500 ms away
    // and counts as a first one.
    const bool second = item == lastButton_ && now - lastButtonClick_ <= QApplication::doubleClickInterval();
    lastButton_ = item;
    lastButtonClick_ = second ? -1000000 : now; // a third click starts anew
    if (!second) {
        // A single click only focuses the item; with list option 7 the caret in these two goes
        // behind the first character.
        FocusItemAt(item, (item == ItHis || item == ItMy) && ListOptions[7] ? 1 : 0);
        return;
    }
    if (item == ItQSL && Tag == kEditWindowNo) {
        sendBlock("-999");
        return;
    }
    if (item == ItGL) {
        if (TheMainWindow)
            TheMainWindow->H1Click(21);
        return;
    }
    FieldButtonAction(item, false);
}

// Runs the action of one field. The flag second asks for the variant: the other time zone for date
// and time, the rig chooser instead of the list for remarks, and the shortcut without a dialog for
// a two-byte code.
void InputWindow::FieldButtonAction(int item, bool second)
{
    auto showList = [this](QListWidget* l) {
        // The list is 16 less than the window's height but at least 40: a window of 300 gives 284,
        // one of 50 gives 40.
        l->setFixedHeight(std::max(40, height() - 16));
        l->show();
        l->raise();
        l->setFocus();
    };
    switch (item) {
    case ItCall:
        if (IsLogWindow())
            showList(CallBox);
        else
            AdvanceField(true);
        break;
    case ItDate:
    case ItTime: {
        // Rule 2 means UTC, rule 1 means UTC only while DxChk is ticked, and other rules mean
        // local time. The variant flips the outcome: rule 1 without the tick then fills in UTC.
        bool utc = TimeZoneRule == 2 || (TimeZoneRule == 1 && DxChk->isChecked());
        if (second)
            utc = !utc;
        FillDateTime(utc ? 1 : 0);
        AdvanceField(true);
        break;
    }
    case ItFreq: showList(FreqBox); break;
    case ItMode: showList(ModeBox); break;
    case ItQTH: Pop2Click(); break;
    case ItRemarks1:
    case ItRemarks2:
        if (!second)
            showList(RmksBox);
        else
            InsertRigAnt(item, true);
        break;
    case ItCode: {
        const std::string code = codeOf(CodeEd);
        if (code.empty()) {
            AdvanceField(true);
            break;
        }
        if (second && code.size() == 2) {
            // A prefecture number: its name goes into QTH without the dialog.
            std::string key = cp932::padRight(code, 6);
            if (ZVK_seek(&LOG, key.data(), 34) == 0) {
                // The field has a fixed size and may be full with no terminator, so the length is
                // bounded by the field.
                const std::string name(LOG.Master.QTH, strnlen(LOG.Master.QTH, sizeof LOG.Master.QTH));
                if (const auto cut = CutQthAtPrefecture(fromCp932(name))) {
                    QthEd->SetTextLimited(*cut);
                    AdvanceField(true);
                    break;
                }
            }
        }
        std::string picked;
        // The picked text is not used here, as AfterAreaCodePick reads the code from CodeEd. The
        // focus moves on whether or not a code was picked.
        if (InputJccCode && InputJccCode(cp932::padRight(code, 6), 34, picked, std::string(), 0) == 0)
            AfterAreaCodePick();
        AdvanceField(true);
        break;
    }
    default: AdvanceField(true); break;
    }
}

// Inserts the chosen row into a remarks item, as its number ("Rig#3") when row is true, otherwise
// as "Rig=" and the text of its column 8.
void InputWindow::InsertRigAnt(int item, bool row)
{
    if (!ChooseRigAntRow || (item != ItRemarks1 && item != ItRemarks2))
        return;
    ByteLimitedEdit* e = Items[std::size_t(item)];
    // The caret is noted before the chooser opens and put back afterwards, even when nothing was
    // chosen (a number below 1).
    const int caret = e->cursorPosition();
    const auto [chosen, column8] = ChooseRigAntRow();
    FocusItemAt(item, caret);
    if (chosen < 1)
        return;
    e->InsertLimited(row ? QStringLiteral("Rig#%1").arg(chosen) : QStringLiteral("Rig=") + fromCp932(column8));
}

void InputWindow::NextBtnClick()
{
    // Ctrl opens the menu in any window. After that a pending QSL mark takes the click, as in
    // QBtnClick, and only then does the kind of window decide: the condition form closes, the edit
    // window opens its index list, a log window gives way to the next one, or with Shift to the
    // previous one.
    if (QGuiApplication::keyboardModifiers() & Qt::ControlModifier) {
        PopMenu->popup(mapToGlobal(QPoint(200, 16)));
        return;
    }
    if (QslMarkPending) {
        QslMarkPending = false;
        FocusItemAt(ItQSL, 2);
        return;
    }
    if (Tag == kConditionFormNo) {
        close();
        return;
    }
    if (Tag == kEditWindowNo) {
        ScrBar1->setFocus();
        WatchMode = false;
        if (ShowIndexList)
            ShowIndexList(EditSource);
        return;
    }
    SwitchLogWindow(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier ? -1 : 1);
}

// ---------------------------------------------------------------- window menu

void InputWindow::Code0Click(int classTag)
{
    if (!InputJccCode)
        return;
    // The area the dialog starts in is worked out from the callsign typed, the class and the two
    // settings.
    const int area = AreaCodeStartArea(codeOf(CallsEd), classTag, TheEnvSettings.Area1, TheEnvSettings.Glid[6]);
    std::string picked;
    if (InputJccCode(std::string(), 36, picked, std::to_string(area), classTag) == 0)
        AfterAreaCodePick();
}

// Follow-up shared by the menu and the code button. It reads CodeEd, so it must run after the pick
// has reached that field. An empty code opens no band matrix.
void InputWindow::AfterAreaCodePick()
{
    const std::string code = codeOf(CodeEd);
    if (TheEnvSettings.KSet30 && ShowBandMatrix && !code.empty())
        ShowBandMatrix(code);
    // An open code memo follows the code picked; a code without one is
    // offered as a new memo, since the operator chose it.
    if (MainWindow::TextMemoShown && MainWindow::LoadMemoText && MainWindow::TextMemoShown(1))
        MainWindow::LoadMemoText(1, code, false);
}

void InputWindow::Pop2Click()
{
    // popup returns at once, so the caret is already at the start of QTH while the menu is open.
    PopMenu2->popup(mapToGlobal(QPoint(60, 40)));
    QthEd->setCursorPosition(0);
}

void InputWindow::Set1Click()
{
    if (MainWindow::ShowInputSettingsDialog)
        MainWindow::ShowInputSettingsDialog(Tag);
}

void InputWindow::KC1Click()
{
    // Blank items are copied as empty lines, so each text keeps its place for KZC1Click.
    QString text;
    for (int i = 1; i <= 14; ++i)
        text += Items[std::size_t(i)]->text() + QLatin1Char('\n');
    QApplication::clipboard()->setText(text);
    for (InputWindow* w : InputWindows)
        if (w && (w->Tag >= kLogWindows || TheEnvSettings.InChk[std::size_t(w->Tag)])) {
            w->Item("KZC1")->setEnabled(true);
            w->Item("KP1")->setEnabled(true);
        }
}

// Pastes an entry copied line by line. The whole clipboard is checked before the first item is
// written, so refused text leaves the entry as it was.
void InputWindow::KZC1Click(int tag)
{
    const auto lines = SplitPasteLines(QApplication::clipboard()->text());
    if (!lines)
        return;
    if (const auto bad = UnpasteableCharacter(*lines)) {
        // A control character has no visible form and is named by its code, 0x07 for instance.
        const QString shown = bad->unicode() < 0x20 || bad->unicode() == 0x7F
            ? QStringLiteral("制御文字(0x%1)").arg(bad->unicode(), 2, 16, QLatin1Char('0'))
            : QStringLiteral("「%1」").arg(*bad);
        hhMessageBox(QStringLiteral("貼り付けできない文字 %1 があります。").arg(shown), Title, MB_ICONWARNING);
        return;
    }
    for (int i = 1; i <= 14; ++i) {
        ByteLimitedEdit* e = Items[std::size_t(i)];
        if (tag == 1) {
            // Filling takes only these items, and only where they are blank; the rest keep their
            // text even if it is empty.
            const bool fillable = i == ItCall || i == ItCode || i == ItGL || i >= ItName;
            if (!fillable || !e->text().trimmed().isEmpty())
                continue;
        }
        // Items count from 1 and the lines from 0. The last argument needs both the setting bit
        // and a window numbered no higher than the edit window.
        e->setText(FilterPastedLine(i, (*lines)[std::size_t(i - 1)], e->ByteLimit(),
                                    (TheEnvSettings.QCount[1] & 0x04) && Tag <= kEditWindowNo));
    }
}

void InputWindow::V1Click()
{
    // The record count is also the number of the last record, whose code and QTH are copied into
    // this entry. An empty log or a failed read changes nothing.
    const int n = LOG.RecordCount();
    QsoRecord q{};
    if (n < 1 || ZVK_readv(&LOG, n, &q) != 0)
        return;
    const std::string code(cp932::trimRight(ItemText(q, ItCode)));
    CodeEd->SetTextLimited(fromCp932(code));
    QthEd->SetTextLimited(fromCp932(std::string(cp932::trimRight(ItemText(q, ItQTH)))));
    if (TheEnvSettings.KSet30 && ShowBandMatrix && !code.empty())
        ShowBandMatrix(code);
}

void InputWindow::QRZ2Click()
{
    if (TheMainWindow)
        TheMainWindow->H1Click(20);
}

void InputWindow::BM7Click()
{
    if (ShowBandMatrix)
        ShowBandMatrix(codeOf(CodeEd));
}

void InputWindow::CallMemoClick()
{
    if (ShowCallMemo)
        ShowCallMemo(*this);
}

void InputWindow::Find_Click(int mode)
{
    const std::string code = codeOf(CodeEd);
    // Only a result of 12 is reported, as no matching data; without a code the search is not
    // started.
    if (code.empty() || !FindQthByCode)
        return;
    if (FindQthByCode(*this, mode) == 12)
        hhMessageBox(QStringLiteral("該当データがありません"), fromCp932(code) + QStringLiteral("   ") + QthEd->text(),
                     MB_ICONINFORMATION);
}

// ---------------------------------------------------------------- remarks and panels

void InputWindow::Rmk1EdDblClick(int item) { OpenLinkInText(toCp932(Items[std::size_t(item)]->text())); }

// Fills an item from the hit shown in a panel and returns whether the item dropped on was set. A
// bad panel number, or a panel without a current hit, returns false and changes nothing.
bool InputWindow::Rmk1EdDragDrop(int item, int panel)
{
    if (panel < 0 || panel > 2)
        return false;
    const auto& hits = PanelHits[std::size_t(panel)];
    // Panel 0 uses its first hit. HitIndex counts from 1 for the others: 3 means hits[2], and 0
    // becomes -1, which the range test rejects.
    const int at = panel == 0 ? 0 : HitIndex[std::size_t(panel)] - 1;
    if (at < 0 || at >= int(hits.size()))
        return false;
    const UserHit& hit = hits[std::size_t(at)];
    // A value of one character or less is not set.
    const auto set = [](ByteLimitedEdit* e, const std::string& value) {
        const QString t = fromCp932(value).trimmed();
        if (t.size() <= 1)
            return false;
        e->SetTextLimited(t);
        return true;
    };
    switch (item) {
    case ItCode: {
        // Code and QTH go together: the field dropped on decides, and its partner follows only if
        // that one was set. The partner's own outcome does not change the result.
        const bool done = set(CodeEd, hit.Code);
        if (done)
            set(QthEd, hit.Qth);
        return done;
    }
    case ItName: return set(NameEd, hit.Name);
    case ItQTH: {
        const bool done = set(QthEd, hit.Qth);
        if (done)
            set(CodeEd, hit.Code);
        return done;
    }
    case ItRemarks1:
    case ItRemarks2: return set(Items[std::size_t(item)], hit.Remarks);
    default: return false;
    }
}

// ---------------------------------------------------------------- record scroll

void InputWindow::ScrBar1Scroll(int delta)
{
    // Moves the edit window by delta records in the order it was opened with, asks first if texts
    // were changed, and wraps round at the ends.
    if (Tag != kEditWindowNo || delta == 0)
        return;
    // The flag swallows exactly one step and clears itself.
    if (IgnoreNextScroll) {
        IgnoreNextScroll = false;
        return;
    }
    if (LogBusy || LOG.RecordCount() < 1)
        return;
    // Texts typed over the shown record are not thrown away unasked.
    if (RecordLoaded && ShownRecordNo > 0) {
        QsoRecord shown{};
        // The items are compared with the stored record in CP932 without trailing blanks, so the
        // padding of a field does not count as an edit. If the record cannot be read, the move
        // goes ahead without a question.
        if (ZVK_readv(&LOG, ShownRecordNo, &shown) == 0) {
            bool edited = false;
            for (int i = 1; i <= 14 && !edited; ++i)
                edited =
                    cp932::trimRight(ItemText(shown, i)) != cp932::trimRight(toCp932(Items[std::size_t(i)]->text()));
            if (edited &&
                hhMessageBox(QStringLiteral("修正中のデータがあります。\n\n修正を取り消して移動しますか？"),
                             windowTitle(), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
                ScrBar1->setFocus();
                return;
            }
        }
    }
    WatchMode = false;
    const int kind = EditSource;
    // The step needs a starting point: kind 24 goes straight to the record number, other kinds
    // place their index on that record.
    const bool placed =
        kind == 24 ? ZVK_read(&LOG, EditRecordNo, 3) == 0 : ZVK_idxrmv(&LOG, EditRecordNo, kind, nullptr) == 0;
    if (!placed || ZVK_skip(&LOG, delta, kind) != 0) {
        // When placing or stepping fails, a backward move lands on the last record and a forward
        // move on the first. If that fails too, the shown record stays.
        if ((delta < 0 ? ZVK_btm(&LOG, kind) : ZVK_top(&LOG, kind)) != 0)
            return;
    }
    EditRecordNo = LOG.CurRecNo();
    ClearInfoPanels();
    // As on activation: the callsign index stands on the record shown.
    if (ReadEditRecord(true))
        ZVK_idxrmv(&LOG, EditRecordNo, 16, std::string(LOG.KeyText, 6).c_str());
    if (EditSource == 24)
        FirstLbl->setText(QStringLiteral("No%1").arg(EditRecordNo));
    ScrBar1->setFocus();
}

} // namespace nubrix
