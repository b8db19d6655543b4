/*
 * Runs a modal one-line input with a stored history and holds what enters the text to a key mode.
 * Typed keys pass through eventFilter and filterKey, while changes that come without keys are
 * cleaned by a validator that compares the new text with the last one it was told of. Texts set by
 * the program go through setTextAsGiven, which tells the validator first so that they stay whole.
 * acceptText records the text, rebuilds the list and closes with a result code. List rows and
 * history entries share one order, on which deleting from the open list relies.
 */
#include "core/LineInputDialog.h"

#include "core/Helpers.h"
#include "platform/Help.h"
#include "platform/TextCodec.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QValidator>
#include <algorithm>

namespace nubrix {

LineInputDialog* TheLineInputDialog = nullptr;

namespace {
constexpr const char* kSection = "Inputs";

// A typed character as the key filter sees it: single-byte keys go through
// the shared callsign normalisation (a-z to upper case, half-width kana to
// the key at that keyboard position).
QChar normalisedKey(QChar c)
{
    const char16_t u = c.unicode();
    // Only printable ASCII and the half-width forms U+FF61 to U+FF9F are normalised; other
    // characters, such as kanji, come back unchanged.
    if (!(u >= 0x20 && u < 0x7F) && !(u >= 0xFF61 && u <= 0xFF9F))
        return c;
    const std::string b = toCp932(QString(c));
    if (b.size() != 1)
        return c;
    char k = b[0];
    NormalizeCallsignKey(k);
    return fromCp932(std::string(1, k)).at(0);
}

// Whether a normalised character may enter the text in a mode.
bool allowedChar(int mode, QChar c)
{
    // Compared by range and not with isDigit, which would also take digits of other scripts and
    // full-width ones.
    const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (mode == 2)
        return digit || c == QLatin1Char('-') || c == QLatin1Char('/');
    if (mode == 3)
        return digit || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    return true;
}

} // namespace

// The key filter's rules for text that comes without keys: pasted, from
// an input method, or dropped. Only the new part is held to them; the text
// a caller put in stays as it is.
class KeyModeValidator : public QValidator {
public:
    // mode and combo are held by reference, so a KeyMode set later by AskLineInput takes effect
    // without a new validator.
    KeyModeValidator(const int& mode, const QComboBox& combo, QObject* parent)
        : QValidator(parent), mode_(mode), combo_(combo)
    {
    }
    // The text as it stands after each change.
    void Remember(const QString& text) { last_ = text; }

    // Never refuses a change; it edits input and pos instead, and what the mode does not allow
    // simply drops out. Refusing would discard a whole paste for one wrong character.
    State validate(QString& input, int& pos) const override
    {
        // A history entry chosen from the list comes back as it was entered.
        if (mode_ <= 0 || combo_.findText(input, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
            return Acceptable;
        // The new part is what lies between the common head and the common tail of the old and new
        // text. With "1234" before and "12a/34" now, head is 2 and tail is 2, which leaves "a/" to
        // check.
        const qsizetype shorter = std::min(input.size(), last_.size());
        qsizetype head = 0;
        while (head < shorter && input.at(head) == last_.at(head))
            ++head;
        qsizetype tail = 0;
        // The limit shorter - head keeps the tail from overlapping the head: from "AA" to "AAA"
        // head is 2, so tail must stay 0 and one "A" counts as new.
        while (tail < shorter - head && input.at(input.size() - 1 - tail) == last_.at(last_.size() - 1 - tail))
            ++tail;
        QString out = input.left(head);
        int caret = pos;
        // Each dropped character before the caret pulls it back by one. In mode 2, "12a/34" with
        // the caret at 4 loses the "a" and becomes "12/34" with the caret at 3, still behind the
        // slash.
        for (qsizetype i = head; i < input.size() - tail; ++i) {
            const QChar c = normalisedKey(input.at(i));
            if (allowedChar(mode_, c))
                out += c;
            else if (i < pos)
                --caret;
        }
        out += input.right(tail);
        input = out;
        pos = caret;
        return Acceptable;
    }

private:
    const int& mode_;
    const QComboBox& combo_;
    QString last_;
};

// "CQ " becomes "CQ ;\"; an entry without a blank at its end is stored as it is.
std::string InputHistory::Encode(const std::string& entry)
{
    return !entry.empty() && entry.back() == ' ' ? entry + ";\\" : entry;
}

// The p + 1 keeps the blank in front of the marker: for "CQ ;\" p is 2 and the first 3 characters
// remain.
std::string InputHistory::Decode(const std::string& stored)
{
    const auto p = stored.find(" ;\\");
    return p == std::string::npos ? stored : stored.substr(0, p + 1);
}

void InputHistory::Load(IniAccess& ini)
{
    entries_.clear();
    for (int i = 0; i < kStored; ++i) {
        const std::string v = ini.ReadString(kSection, std::to_string(i), "");
        // Gaps in the numbering close up here, and the next Save writes the entries from slot 0
        // on.
        if (!v.empty())
            entries_.push_back(Decode(v));
    }
}

void InputHistory::Save(IniAccess& ini) const
{
    // Only the newest 30 entries reach the store, though up to 62 are held while the program runs.
    // Slots without an entry are emptied, so a shortened list does not grow back at the next Load.
    for (int i = 0; i < kStored; ++i) {
        const std::string key = std::to_string(i);
        if (static_cast<std::size_t>(i) < entries_.size())
            ini.WriteString(kSection, key, Encode(entries_[i]));
        else
            ini.WriteOrDelete(kSection, key, "");
    }
}

void InputHistory::Add(const std::string& text)
{
    if (text.empty())
        return;
    // Removing equal entries before the insert makes reuse a move to the top. The caller must pass
    // a text of its own, not a reference into Entries(), because the erase shifts those strings.
    entries_.erase(std::remove(entries_.begin(), entries_.end(), text), entries_.end());
    entries_.insert(entries_.begin(), text);
    // A new text on top of 62 entries makes 63, and the resize drops the oldest.
    if (entries_.size() > static_cast<std::size_t>(kKept))
        entries_.resize(kKept);
}

void InputHistory::Remove(std::size_t index)
{
    if (index < entries_.size())
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
}

LineInputDialog::LineInputDialog(IniAccess& mainIni, QWidget* parent) : QDialog(parent), ini_(mainIni)
{
    setObjectName(QStringLiteral("Form_In"));
    setModal(true);
    Panel1 = new QLabel(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Sunken);
    Combo1 = new QComboBox(this);
    Combo1->setObjectName(QStringLiteral("Combo1"));
    Combo1->setEditable(true);
    // Qt would otherwise add the edited text to the list on Enter, and rows would stop matching
    // the history.
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    Combo1->setMaxVisibleItems(16);
    Button1 = new QPushButton(QStringLiteral("&OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    // Without this, Enter could press a button of the dialog; eventFilter gives that key its
    // meaning.
    for (auto* b : {Button1, Button2}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    ImeChk = new QCheckBox(QStringLiteral("&IME"), this);
    ImeChk->setObjectName(QStringLiteral("ImeChk"));
    ImeChk->hide();
    connect(Button1, &QPushButton::clicked, this, [this] { acceptText(0); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(0); });
    Combo1->installEventFilter(this);
    Combo1->lineEdit()->installEventFilter(this);
    Combo1->view()->installEventFilter(this);
    validator_ = new KeyModeValidator(KeyMode, *Combo1, this);
    Combo1->lineEdit()->setValidator(validator_);
    // Keeps the validator's remembered text equal to what is shown, so the next change is compared
    // with the right one.
    connect(Combo1->lineEdit(), &QLineEdit::textChanged, validator_, &KeyModeValidator::Remember);
    resize(346, 109);
    // Must follow the creation of validator_, since filling the list ends in setTextAsGiven, which
    // uses it.
    FormCreate();
}

// ini_ is a reference and is written to here, so the store has to outlive the dialog.
LineInputDialog::~LineInputDialog() { FormDestroy(); }

void LineInputDialog::FormCreate()
{
    history_.Load(ini_);
    reloadList();
}

void LineInputDialog::FormDestroy()
{
    if (saved_)
        return;
    saved_ = true;
    history_.Save(ini_);
}

// Remembering the text first leaves validate no new part to check. In mode 2 a caller's "JA1/2"
// therefore stays, though J and A could not be typed. In the other order the letters would be
// stripped.
void LineInputDialog::setTextAsGiven(const QString& text)
{
    validator_->Remember(text);
    Combo1->setEditText(text);
}

void LineInputDialog::reloadList()
{
    // clear and the first addItem both change the edit text, so it is saved here and restored
    // after the index is back at -1.
    const QString keep = Combo1->currentText();
    Combo1->clear();
    for (const auto& e : history_.Entries())
        Combo1->addItem(fromCp932(e));
    Combo1->setCurrentIndex(-1);
    setTextAsGiven(keep);
}

int LineInputDialog::AskLineInput(const QString& caption, const QString& prompt, int keyMode, std::string& text,
                                  int helpContext)
{
    SetHelpContext(this, helpContext);
    setWindowTitle(caption);
    Panel1->setText(prompt);
    KeyMode = keyMode;
    // Only acceptText sets another value, so any other way of closing returns Cancelled.
    ResultCode = Cancelled;
    reloadList();
    setTextAsGiven(fromCp932(text));
    exec();
    text = toCp932(Combo1->currentText());
    return ResultCode;
}

// Needs the call with show = true first, because that loads the ImeBits which the closing call
// writes back with one bit changed. For example, a stored 12 with bit 2 checked is written as 12 |
// 2 = 14.
void LineInputDialog::SetImeOption(int bit, bool show)
{
    if (show) {
        ImeBits = ini_.ReadInteger("Fukugo", "Ime", 14);
        ImeChk->setChecked((ImeBits & bit) != 0);
        ImeChk->show();
    } else {
        if (ImeChk->isChecked())
            ImeBits |= bit;
        else
            ImeBits &= ~bit;
        ini_.WriteString("Fukugo", "Ime", std::to_string(ImeBits));
        ImeChk->hide();
    }
    // Without the box the text is plain Latin input, as a closed IME gives.
    const bool open = show && ImeChk->isChecked();
    Combo1->setInputMethodHints(open ? Qt::ImhNone : Qt::ImhPreferLatin);
}

// The history is updated before the list is rebuilt, so the accepted text already stands in row 0
// if the dialog is used again.
void LineInputDialog::acceptText(int fkeyResult)
{
    const std::string text = toCp932(Combo1->currentText());
    if (!text.empty()) {
        history_.Add(text);
        reloadList();
        setTextAsGiven(fromCp932(text));
    }
    ResultCode = fkeyResult ? fkeyResult : Accepted;
    done(ResultCode);
}

// True means the key ends here. Keys without text, such as the arrows, and modes of 0 or less pass
// straight on to the line edit.
bool LineInputDialog::filterKey(QKeyEvent* key)
{
    const QString t = key->text();
    if (KeyMode <= 0 || t.isEmpty())
        return false;
    const QChar c = t.at(0);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    // Backspace, Delete and the control codes up to 0x9F must pass, or the text could not be
    // corrected in a limited mode.
    if (c == QChar(8) || (c.unicode() >= 0x7F && c.unicode() < 0xA0))
        return false;
    if (c.unicode() < 0x20 && !ctrl)
        return false; // Enter, Esc, Tab pass on
    // Ctrl+V is let through in modes 2 and 3 because the validator cleans the pasted text; other
    // Ctrl keys with text are swallowed there.
    if (ctrl)
        return KeyMode == 2 || KeyMode == 3 ? key->key() != Qt::Key_V : false;
    const QChar up = normalisedKey(c);
    const bool allowed = allowedChar(KeyMode, up);
    if (!allowed)
        return true;
    // Inserts the normalised character in place of the typed one, replacing a selection as typing
    // would.
    if (up != c) {
        Combo1->lineEdit()->insert(QString(up));
        return true;
    }
    return false;
}

bool LineInputDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool popup = Combo1->view()->isVisible();
    // An accepted override comes back from Qt as a plain KeyPress, so an application shortcut on
    // the same key does not take it.
    if (event->type() == QEvent::ShortcutOverride) {
        // F4 would open the list; here it accepts like F5..F9.
        if (key->key() >= Qt::Key_F4 && key->key() <= Qt::Key_F9)
            event->accept();
        return false;
    }
    if (watched == Combo1->view()) {
        if (key->key() == Qt::Key_Delete) {
            const int row = Combo1->view()->currentIndex().row();
            // Without a current row the index is -1, which must not be cast to an unsigned history
            // index.
            if (row >= 0) {
                history_.Remove(static_cast<std::size_t>(row));
                Combo1->removeItem(row);
            }
            return true;
        }
        return false;
    }
    switch (key->key()) {
    case Qt::Key_F4:
    case Qt::Key_F5:
    case Qt::Key_F6:
    case Qt::Key_F7:
    case Qt::Key_F8:
    case Qt::Key_F9:
        if (popup)
            Combo1->hidePopup();
        acceptText(key->key() - Qt::Key_F1); // F4 gives 3 ... F9 gives 8
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The open list has to see Enter and Esc itself, to pick a row or to close without ending
        // the dialog.
        if (popup)
            return false;
        acceptText(0);
        return true;
    case Qt::Key_Escape:
        if (popup)
            return false;
        done(ResultCode);
        return true;
    default: return filterKey(key);
    }
}

void LineInputDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void LineInputDialog::FormShow()
{
    // The size is derived from the parent's font at each showing, so the 4 extra points do not add
    // up.
    QFont f = parentWidget() ? parentWidget()->font() : QApplication::font();
    if (f.pointSize() > 0)
        f.setPointSize(f.pointSize() + 4);
    Combo1->setFont(f);
    placeRows();
    Combo1->setFocus();
    activated_ = false;
}

void LineInputDialog::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Deactivation sends the same event, hence the isActiveWindow test; returning from another
    // window does not move the caret again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !activated_) {
        activated_ = true;
        FormActivate();
    }
}

void LineInputDialog::FormActivate()
{
    if (KeyMode != 9)
        return;
    // The dialog comes up with its text selected; a Left key ends the
    // selection as a key of the operator's would.
    QLineEdit* edit = Combo1->lineEdit();
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    // Goes through eventFilter like a real key and passes filterKey because it carries no text.
    QCoreApplication::sendEvent(edit, &left);
    const int caret = Mode9Caret ? Mode9Caret() : -1;
    // A negative caret leaves the position where the Left key put it.
    if (caret >= 0)
        edit->setCursorPosition(std::min(caret, static_cast<int>(edit->text().size())));
}

void LineInputDialog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

// Sets the vertical positions, which depend on the font; FormResize then changes only what depends
// on the width.
void LineInputDialog::placeRows()
{
    const int panelH = Panel1->sizeHint().height() + 4;
    Panel1->setGeometry(0, 0, width(), panelH);
    Combo1->setGeometry(8, panelH + 6, width() - 16, Combo1->sizeHint().height());
    const int buttonsTop = Combo1->y() + Combo1->height() + 48;
    const QSize bs = Button1->sizeHint().expandedTo(QSize(68, 0));
    for (QWidget* w : {static_cast<QWidget*>(Button1), static_cast<QWidget*>(Button2)})
        w->setGeometry(w->x(), buttonsTop, bs.width(), bs.height());
    ImeChk->setGeometry(8, buttonsTop, ImeChk->sizeHint().width(), bs.height());
    resize(width(), buttonsTop + bs.height() + 12);
    // Called directly because resize sends no event when the size stays the same, and the buttons'
    // x positions would then not be set.
    FormResize();
}

// Keeps y positions and heights, so it relies on placeRows for those. At w = 346 the buttons start
// at 270 and 186.
void LineInputDialog::FormResize()
{
    const int w = width();
    Panel1->resize(w, Panel1->height());
    Combo1->resize(w - 16, Combo1->height());
    Button1->move(w - 76, Button1->y());
    Button2->move(w - 160, Button2->y());
}

} // namespace nubrix
