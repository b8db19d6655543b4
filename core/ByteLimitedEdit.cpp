/*
 * Holds a line edit to a number of bytes in CP932, where one character may take one or two, so
 * Qt's own character-based maxLength would not do. Printable keys and pastes go through
 * InsertLimited, input-method text is cut before the base class sees it, and SetTextLimited cuts
 * whole texts. A limit of 0 switches all of this off.
 */
#include "core/ByteLimitedEdit.h"

#include "platform/TextCodec.h"
#include "platform/text/Cp932.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>

namespace nubrix {

namespace {

const char* const kEditNames[15] = {"",       "CallsEd", "DateEd", "TimeEd", "HisEd", "MyEd",   "FreqEd", "ModeEd",
                                    "CodeEd", "GlEd",    "QslEd",  "NameEd", "QthEd", "Rmk1Ed", "Rmk2Ed"};

int byteLength(const QString& s) { return static_cast<int>(toCp932(s).size()); }

} // namespace

// item indexes kEditNames directly, so it must lie between 0 and 14.
ByteLimitedEdit::ByteLimitedEdit(int item, QWidget* parent) : QLineEdit(parent), Item(item)
{
    setObjectName(QString::fromLatin1(kEditNames[item]));
}

void ByteLimitedEdit::SetByteLimit(int bytes)
{
    byteLimit_ = bytes;
    if (bytes > 0 && byteLength(text()) > bytes)
        SetTextLimited(text());
}

int ByteLimitedEdit::InsertLimited(const QString& piece)
{
    QString rest = text();
    int at = cursorPosition();
    if (hasSelectedText()) {
        at = selectionStart();
        rest.remove(at, selectedText().size());
    }
    QString take = piece;
    if (byteLimit_ > 0) {
        // The selection is already out of rest, so its bytes count as free. With a limit of 12 and
        // 10 bytes left in rest, room is 2: of two double-byte characters one is inserted and 1 is
        // returned. A negative room inserts nothing.
        const int room = byteLimit_ - byteLength(rest);
        const std::string bytes = toCp932(piece);
        take = fromCp932(cp932::cut(bytes, room > 0 ? static_cast<std::size_t>(room) : 0));
    }
    rest.insert(at, take);
    setText(rest);
    setCursorPosition(at + static_cast<int>(take.size()));
    return static_cast<int>(take.size());
}

void ByteLimitedEdit::SetTextLimited(const QString& s)
{
    if (byteLimit_ <= 0) {
        setText(s);
        return;
    }
    setText(fromCp932(cp932::cut(toCp932(s), static_cast<std::size_t>(byteLimit_))));
}

void ByteLimitedEdit::PasteLimited()
{
    // Needed here because InsertLimited ends in setText, which Qt also carries out on a read-only
    // edit.
    if (isReadOnly())
        return;
    QString t = QApplication::clipboard()->text();
    const int nl = static_cast<int>(t.indexOf(QLatin1Char('\n')));
    if (nl >= 0)
        t.truncate(nl);
    t.remove(QLatin1Char('\r'));
    InsertLimited(t);
}

void ByteLimitedEdit::inputMethodEvent(QInputMethodEvent* event)
{
    if (byteLimit_ > 0 && !event->commitString().isEmpty()) {
        // The event is rebuilt with a shortened commit string; preedit text, attributes and
        // replacement range pass on unchanged, so a composition in progress is not disturbed.
        QInputMethodEvent cut(event->preeditString(), event->attributes());
        QString rest = text();
        if (hasSelectedText())
            rest.remove(selectionStart(), selectedText().size());
        const int room = byteLimit_ - byteLength(rest);
        cut.setCommitString(fromCp932(cp932::cut(toCp932(event->commitString()), room > 0 ? room : 0)),
                            event->replacementStart(), event->replacementLength());
        QLineEdit::inputMethodEvent(&cut);
        return;
    }
    QLineEdit::inputMethodEvent(event);
}

void ByteLimitedEdit::keyPressEvent(QKeyEvent* event)
{
    if (event == QKeySequence::Paste) {
        PasteLimited();
        return;
    }
    // Keys without printable text, such as arrows and Backspace, go on to QLineEdit.
    if (byteLimit_ > 0 && !event->text().isEmpty() && event->text().at(0).isPrint()) {
        InsertLimited(event->text());
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace nubrix
