/*
 * Asks the operator for one line of text in a modal dialog and keeps a history of accepted lines
 * in the ini store. AskLineInput sets the caption, key mode and initial text, runs the dialog and
 * hands the final text back, while the event filter decides which keys reach the text box and
 * which close the dialog. Accepting goes through acceptText, which moves the text to the top of
 * the history and rebuilds the combo list, so that list rows and history entries keep the same
 * order. The history is read at construction and written back at destruction.
 */
#include "core/Inputs.h"

#include "core/Zv_dll.h"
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
#include <algorithm>

namespace nubrix {

TForm_In* Form_In = nullptr;

namespace {
constexpr const char* kSection = "Inputs";
} // namespace

// The marker keeps a final blank from being the last character of the stored value: "CQ " is
// written as "CQ ;\".
std::string InputHistory::Encode(const std::string& entry)
{
    return !entry.empty() && entry.back() == ' ' ? entry + ";\\" : entry;
}

// Searches for the blank together with the marker and keeps the blank: in "CQ ;\" the match is at
// 2, so substr(0, 3) gives "CQ ". A value without the marker comes back unchanged.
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
        // Empty slots are skipped and the list closes up: values in slots 0 and 2 become entries 0
        // and 1.
        if (!v.empty())
            entries_.push_back(Decode(v));
    }
}

void InputHistory::Save(IniAccess& ini) const
{
    // Slots past the end of the list are written as well, since one left alone would bring an old
    // entry back at the next Load.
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
    // Equal entries go first, so text stands in the list once. It must not refer to an element of
    // entries_, because the erase shifts the elements before the insert reads it.
    entries_.erase(std::remove(entries_.begin(), entries_.end(), text), entries_.end());
    entries_.insert(entries_.begin(), text);
    // The oldest entries are at the back, so cutting the size drops those.
    if (entries_.size() > static_cast<std::size_t>(kKept))
        entries_.resize(kKept);
}

void InputHistory::Remove(std::size_t index)
{
    if (index < entries_.size())
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index));
}

TForm_In::TForm_In(IniAccess& mainIni, QWidget* parent) : QDialog(parent), ini_(mainIni)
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
    // The list is filled from history_ alone; rows inserted by the combo box itself would no
    // longer match the history indexes.
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    Combo1->setMaxVisibleItems(16);
    Button1 = new QPushButton(QStringLiteral("&OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button2 = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    Button2->setObjectName(QStringLiteral("Button2"));
    // Push buttons in a QDialog are auto-default and would take Enter; here eventFilter handles
    // that key.
    for (auto* b : {Button1, Button2}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    ImeChk = new QCheckBox(QStringLiteral("&IME"), this);
    ImeChk->setObjectName(QStringLiteral("ImeChk"));
    ImeChk->hide();
    connect(Button1, &QPushButton::clicked, this, [this] { acceptText(0); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(0); });
    // Keys may arrive at the box, its line edit or the open list, so the same filter watches the
    // three.
    Combo1->installEventFilter(this);
    Combo1->lineEdit()->installEventFilter(this);
    Combo1->view()->installEventFilter(this);
    resize(346, 109);
    // Comes last because it fills Combo1.
    FormCreate();
}

// The history is written through ini_ here, so the store must outlive the dialog.
TForm_In::~TForm_In() { FormDestroy(); }

void TForm_In::FormCreate()
{
    history_.Load(ini_);
    reloadList();
}

void TForm_In::FormDestroy()
{
    if (saved_)
        return;
    saved_ = true;
    history_.Save(ini_);
}

void TForm_In::reloadList()
{
    // Clearing and refilling the combo box changes its edit text, so the text is saved first and
    // put back at the end.
    const QString keep = Combo1->currentText();
    Combo1->clear();
    for (const auto& e : history_.Entries())
        Combo1->addItem(fromCp932(e));
    // Adding the first item to an empty combo box makes it current; -1 undoes that, leaving no
    // entry chosen.
    Combo1->setCurrentIndex(-1);
    Combo1->setEditText(keep);
}

// text is overwritten on a cancelled run too, so the caller has to look at the result before using
// it.
int TForm_In::AskLineInput(const QString& caption, const QString& prompt, int keyMode, std::string& text)
{
    setWindowTitle(caption);
    Panel1->setText(prompt);
    KeyMode = keyMode;
    // Button2, Esc and the window's close button leave ResultCode alone, so it must hold the
    // cancelled value before exec.
    ResultCode = Cancelled;
    reloadList();
    Combo1->setEditText(fromCp932(text));
    exec();
    text = toCp932(Combo1->currentText());
    return ResultCode;
}

// The two calls belong together: the one with show = true loads ImeBits, and the one with show =
// false changes just the given bit and writes the whole value back. With the default 14, bit 2
// shows as checked; unchecked, it leaves 14 & ~2 = 12 to be stored.
void TForm_In::SetImeOption(int bit, bool show)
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

// Closes the dialog with fkeyResult, or with Accepted when that is 0. An empty text also accepts
// but leaves the history as it is.
void TForm_In::acceptText(int fkeyResult)
{
    const std::string text = toCp932(Combo1->currentText());
    if (!text.empty()) {
        history_.Add(text);
        reloadList();
        Combo1->setEditText(fromCp932(text));
    }
    ResultCode = fkeyResult ? fkeyResult : Accepted;
    done(ResultCode);
}

// Returns true when the key is used up here and must not reach the line edit. Modes 2 and 3 limit
// the characters; other positive modes only have them normalised.
bool TForm_In::filterKey(QKeyEvent* key)
{
    const QString t = key->text();
    if (KeyMode <= 0 || t.isEmpty())
        return false;
    const QChar c = t.at(0);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    // Backspace, Delete and the control codes up to 0x9F edit the text and are not subject to the
    // mode.
    if (c == QChar(8) || (c.unicode() >= 0x7F && c.unicode() < 0xA0))
        return false;
    if (c.unicode() < 0x20 && !ctrl)
        return false; // Enter, Esc, Tab pass on
    // In modes 2 and 3 the Ctrl combinations that carry text are swallowed, except Ctrl+V.
    if (ctrl)
        return KeyMode == 2 || KeyMode == 3 ? key->key() != Qt::Key_V : false;
    // Single-byte keys go through the shared callsign normalisation: a-z to
    // upper case, half-width kana to the key at that keyboard position.
    QChar up = c;
    const std::string b = toCp932(QString(c));
    // Characters that take two bytes in CP932 are left as typed.
    if (b.size() == 1) {
        char k = b[0];
        NormalizeCallsignKey(k);
        up = fromCp932(std::string(1, k)).at(0);
    }
    bool allowed = true;
    if (KeyMode == 2)
        allowed = up.isDigit() || up == QLatin1Char('-') || up == QLatin1Char('/');
    else if (KeyMode == 3)
        allowed = (up >= QLatin1Char('0') && up <= QLatin1Char('9')) || (up >= QLatin1Char('A') && up <= QLatin1Char('Z'));
    if (!allowed)
        return true;
    // The event still carries the typed character, so the replacement is inserted by hand and the
    // event stops here: "a" goes in as "A".
    if (up != c) {
        Combo1->lineEdit()->insert(QString(up));
        return true;
    }
    return false;
}

bool TForm_In::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool popup = Combo1->view()->isVisible();
    // Accepting the override makes Qt deliver the key as an ordinary KeyPress, which the switch
    // below then handles, instead of trying it as a shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        // F4 would open the list; here it accepts like F5..F9.
        if (key->key() >= Qt::Key_F4 && key->key() <= Qt::Key_F9)
            event->accept();
        return false;
    }
    if (watched == Combo1->view()) {
        if (key->key() == Qt::Key_Delete) {
            const int row = Combo1->view()->currentIndex().row();
            if (row >= 0) {
                // Row and history index are the same number, so both sides must lose the entry
                // together.
                history_.Remove(static_cast<std::size_t>(row));
                Combo1->removeItem(row);
            }
            return true;
        }
        return false;
    }
    switch (key->key()) {
    case Qt::Key_F4: case Qt::Key_F5: case Qt::Key_F6: case Qt::Key_F7: case Qt::Key_F8: case Qt::Key_F9:
        if (popup)
            Combo1->hidePopup();
        acceptText(key->key() - Qt::Key_F1); // F4 gives 3 ... F9 gives 8
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With the list open, Enter belongs to the list and picks its row.
        if (popup)
            return false;
        acceptText(0);
        return true;
    case Qt::Key_Escape:
        if (popup)
            return false;
        done(ResultCode);
        return true;
    default:
        return filterKey(key);
    }
}

void TForm_In::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TForm_In::FormShow()
{
    // Starts from the parent's font, not from Combo1's, so repeated showings do not add 4 points
    // each time.
    QFont f = parentWidget() ? parentWidget()->font() : QApplication::font();
    // A font set in pixels reports -1 and keeps its size.
    if (f.pointSize() > 0)
        f.setPointSize(f.pointSize() + 4);
    Combo1->setFont(f);
    FormResize();
    Combo1->setFocus();
    activated_ = false;
}

void TForm_In::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // ActivationChange also comes when the window loses activation; activated_ limits the work to
    // the first gain after a showing.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !activated_) {
        activated_ = true;
        FormActivate();
    }
}

void TForm_In::FormActivate()
{
    if (KeyMode != 9)
        return;
    // The dialog comes up with its text selected; a Left key ends the
    // selection as a key of the operator's would.
    QLineEdit* edit = Combo1->lineEdit();
    QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &left);
    const int caret = Mode9Caret ? Mode9Caret() : -1;
    // The caret is held to the text length: 20 in a text of 5 characters becomes 5.
    if (caret >= 0)
        edit->setCursorPosition(std::min(caret, static_cast<int>(edit->text().size())));
}

void TForm_In::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

void TForm_In::FormResize()
{
    const int w = width();
    const int panelH = Panel1->sizeHint().height() + 4;
    Panel1->setGeometry(0, 0, w, panelH);
    const int comboTop = panelH + 6;
    Combo1->setGeometry(8, comboTop, w - 16, Combo1->sizeHint().height());
    const int buttonsTop = comboTop + Combo1->height() + 12;
    const QSize bs = Button1->sizeHint().expandedTo(QSize(68, 0));
    // With the least width of 68 the right margin is 8 pixels: at w = 346, Button1 spans 270 to
    // 338 and Button2 186 to 254.
    Button1->setGeometry(w - 76, buttonsTop, bs.width(), bs.height());
    Button2->setGeometry(w - 160, buttonsTop, bs.width(), bs.height());
    ImeChk->setGeometry(8, buttonsTop, ImeChk->sizeHint().width(), bs.height());
    const int need = buttonsTop + bs.height() + 12;
    // This resize calls FormResize again through resizeEvent; the height then equals need, which
    // ends the recursion.
    if (height() < need)
        resize(w, need);
}

} // namespace nubrix
