// The find-and-replace box of the definition editors and its search over a
// plain-text edit.
#include "core/FindReplaceBox.h"

#include "core/HelpersUi.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

namespace nubrix {

namespace {

// The anchor goes to from and the cursor to to, so a following insertText on the edit's cursor
// replaces exactly this range.
void selectRange(QPlainTextEdit& edit, int from, int to)
{
    QTextCursor c = edit.textCursor();
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    edit.setTextCursor(c);
    edit.ensureCursorVisible();
}

} // namespace

// Returns the number of replacements, or 1 for a plain find. Nothing found gives 0 with a beep, an
// empty search text 0 without one.
int FindReplaceInEdit(QPlainTextEdit& edit, const QString& what, const QString& with, bool replace, bool all,
                      const FindOptions& options)
{
    if (what.isEmpty())
        return 0;
    // The plain text's positions are the document's: one character a line end.
    QString text = edit.toPlainText();
    QTextCursor c = edit.textCursor();
    const int selStart = c.selectionStart(), selEnd = c.selectionEnd();
    // The selection counts as a match only when the search, started at its beginning, hits right
    // there, so the case and whole-word options apply to it too.
    const bool selectedMatch =
        replace && selEnd - selStart == what.size() && FindInText(text, what, selStart, options) == selStart;
    // A selected match is replaced itself; otherwise the search starts behind the selection, which
    // lets repeated finds move forward.
    const int from = selectedMatch ? selStart : selEnd;
    if (!replace || !all) {
        const int at = FindInText(text, what, from, options);
        if (at < 0) {
            Beep();
            return 0;
        }
        selectRange(edit, at, at + int(what.size()));
        if (!replace)
            return 1;
        edit.textCursor().insertText(with);
        if (selectedMatch) {
            // The next match is shown for the next Replace.
            text.replace(at, what.size(), with);
            // Continues behind the inserted text, so a replacement containing the search text is
            // not found again.
            const int next = FindInText(text, what, at + int(with.size()), options);
            if (next >= 0)
                selectRange(edit, next, next + int(what.size()));
        }
        edit.ensureCursorVisible();
        return 1;
    }
    const int first = FindInText(text, what, from, options);
    if (first < 0) {
        Beep();
        return 0;
    }
    const int oldSize = int(text.size());
    int lastEnd = first;
    const int count = ReplaceAllInText(text, what, with, from, options, &lastEnd);
    // One edit over the stretch from the first match to the end of the last
    // replacement: one undo step, and the text around it untouched.
    const int oldEnd = oldSize - (int(text.size()) - lastEnd);
    selectRange(edit, first, oldEnd);
    QTextCursor r = edit.textCursor();
    // text is already the replaced version here, while the edit still holds the old one until this
    // insert.
    r.insertText(text.mid(first, lastEnd - first));
    edit.setTextCursor(r);
    edit.ensureCursorVisible();
    return count;
}

// The buttons work on edit for as long as the box lives, so edit must outlive it.
FindReplaceBox::FindReplaceBox(QPlainTextEdit& edit, QWidget* window) : QDialog(window), edit_(edit)
{
    setObjectName(QStringLiteral("Replace1"));
    // A closed box is deleted, so the next Open builds a new one with empty fields.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("検索と置換"));
    auto* form = new QFormLayout(this);
    What = new QLineEdit(this);
    With = new QLineEdit(this);
    MatchCase = new QCheckBox(QStringLiteral("大文字と小文字を区別する"), this);
    WholeWord = new QCheckBox(QStringLiteral("単語単位で探す"), this);
    ReplaceAll = new QCheckBox(QStringLiteral("すべて置換"), this);
    form->addRow(QStringLiteral("検索する文字列"), What);
    form->addRow(QStringLiteral("置換後の文字列"), With);
    form->addRow(MatchCase);
    form->addRow(WholeWord);
    form->addRow(ReplaceAll);
    FindBtn = new QPushButton(QStringLiteral("次を検索"), this);
    ReplaceBtn = new QPushButton(QStringLiteral("置換"), this);
    FindBtn->setDefault(true);
    form->addRow(FindBtn, ReplaceBtn);
    connect(FindBtn, &QPushButton::clicked, this,
            [this] { FindReplaceInEdit(edit_, What->text(), {}, false, false, Options()); });
    connect(ReplaceBtn, &QPushButton::clicked, this,
            [this] { FindReplaceInEdit(edit_, What->text(), With->text(), true, ReplaceAll->isChecked(), Options()); });
}

FindOptions FindReplaceBox::Options() const { return {MatchCase->isChecked(), WholeWord->isChecked()}; }

// Keeps one box per window: an open one is brought to the front with its texts and options. It
// stays tied to the edit it was built for; the edit passed here is used only for a new box.
FindReplaceBox* FindReplaceBox::Open(QPlainTextEdit& edit, QWidget* window)
{
    // Only direct children are searched, so a box belonging to a nested widget is not picked up.
    auto* box = window->findChild<FindReplaceBox*>(QString(), Qt::FindDirectChildrenOnly);
    if (!box)
        box = new FindReplaceBox(edit, window);
    box->move(window->x() + 80, window->y());
    box->show();
    box->raise();
    box->activateWindow();
    return box;
}

} // namespace nubrix
