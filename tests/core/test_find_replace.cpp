// Find and replace over a text and over a plain-text edit offscreen: the
// search goes forward from the selection, a selected match is replaced
// first, each search starts after the last replacement, and a replace-all is
// one undo step.
#include "core/FindReplaceBox.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include <gtest/gtest.h>

using namespace nubrix;

TEST(FindReplaceRules, ReplaceAllGoesOnAfterTheLastReplacement)
{
    struct Case {
        const char* text;
        const char* what;
        const char* with;
        bool matchCase, word;
        const char* result;
        int count;
    } cases[] = {
        {"#Print 1\n#print 2", "#print", "#Line", false, false, "#Line 1\n#Line 2", 2},
        {"#Print 1\n#print 2", "#print", "#Line", true, false, "#Print 1\n#Line 2", 1},
        {"ab abc ab", "ab", "x", false, true, "x abc x", 2},
        {"a a a", "a", "aa", false, false, "aa aa aa", 3},
        {"none", "zz", "y", false, false, "none", 0},
        {"ab_ab ab", "ab", "x", false, true, "ab_ab x", 1},
        {"データ行 データ", "データ", "DATA", false, false, "DATA行 DATA", 2},
    };
    for (const Case& c : cases) {
        QString text = QString::fromUtf8(c.text);
        int lastEnd = -1;
        EXPECT_EQ(ReplaceAllInText(text, QString::fromUtf8(c.what), QString::fromUtf8(c.with), 0, {c.matchCase, c.word},
                                   &lastEnd),
                  c.count)
            << c.text;
        EXPECT_EQ(text, QString::fromUtf8(c.result));
        if (c.count) {
            EXPECT_EQ(lastEnd, text.lastIndexOf(QString::fromUtf8(c.with)) + QString::fromUtf8(c.with).size())
                << c.text;
        }
    }
}

TEST(FindReplaceBox, FindsAndReplacesForwardFromTheSelection)
{
    struct Case {
        const char* text;
        int anchor, position; // the selection before
        const char* what;
        const char* with;
        bool replace, all, matchCase, word;
        int count;
        const char* result;
        int selStart, selEnd; // the selection after
    } cases[] = {
        // Find selects the next match from the end of the selection.
        {"#Print 1\n#print 2", 0, 0, "#print", "", false, false, false, false, 1, "#Print 1\n#print 2", 0, 6},
        {"#Print 1\n#print 2", 0, 6, "#print", "", false, false, false, false, 1, "#Print 1\n#print 2", 9, 15},
        {"#Print 1\n#print 2", 0, 0, "#print", "", false, false, true, false, 1, "#Print 1\n#print 2", 9, 15},
        {"abc", 1, 1, "zz", "", false, false, false, false, 0, "abc", 1, 1},
        {"ab abc", 0, 0, "abc", "", false, false, false, false, 1, "ab abc", 3, 6},
        // Nothing after the caret: the search does not wrap.
        {"ab x", 3, 3, "ab", "", false, false, false, false, 0, "ab x", 3, 3},
        // Replace: the next match, or first a selection that is the match,
        // then the next one is shown.
        {"ab ab", 0, 0, "ab", "x", true, false, false, false, 1, "x ab", 1, 1},
        {"ab ab ab", 0, 2, "ab", "x", true, false, false, false, 1, "x ab ab", 2, 4},
        {"ab ab ab", 3, 3, "ab", "x", true, false, false, false, 1, "ab x ab", 4, 4},
        {"ab abc", 0, 0, "abc", "ab", true, false, false, true, 1, "ab ab", 5, 5},
        // A selection that is not the match is passed over.
        {"abab ab", 0, 3, "ab", "x", true, false, false, false, 1, "abab x", 6, 6},
        // Replace all: forward to the end, each search after the last
        // replacement.
        {"a a a", 0, 0, "a", "aa", true, true, false, false, 3, "aa aa aa", 8, 8},
        {"ab ab ab", 3, 3, "ab", "x", true, true, false, false, 2, "ab x x", 6, 6},
        {"ab ab", 0, 2, "ab", "x", true, true, false, false, 2, "x x", 3, 3},
        {"ab abc ab\nend", 0, 0, "ab", "x", true, true, false, true, 2, "x abc x\nend", 7, 7},
        {"none", 0, 0, "zz", "y", true, true, false, false, 0, "none", 0, 0},
        {"x", 0, 0, "", "y", true, true, false, false, 0, "x", 0, 0},
    };
    for (const Case& c : cases) {
        QPlainTextEdit edit;
        edit.setPlainText(QString::fromUtf8(c.text));
        QTextCursor cursor = edit.textCursor();
        cursor.setPosition(c.anchor);
        cursor.setPosition(c.position, QTextCursor::KeepAnchor);
        edit.setTextCursor(cursor);
        const std::string label = std::string(c.text) + " / " + c.what + (c.replace ? " replace" : " find");
        EXPECT_EQ(FindReplaceInEdit(edit, QString::fromUtf8(c.what), QString::fromUtf8(c.with), c.replace, c.all,
                                    {c.matchCase, c.word}),
                  c.count)
            << label;
        EXPECT_EQ(edit.toPlainText(), QString::fromUtf8(c.result)) << label;
        EXPECT_EQ(edit.textCursor().selectionStart(), c.selStart) << label;
        EXPECT_EQ(edit.textCursor().selectionEnd(), c.selEnd) << label;
    }
}

TEST(FindReplaceBox, ReplaceAllIsOneUndoStepAndTheBoxStandsBesideItsWindow)
{
    QWidget window;
    window.setGeometry(100, 60, 400, 300);
    QPlainTextEdit edit(&window);
    edit.setPlainText(QStringLiteral("#Print 1\n#Data 2\n#print 3\n"));
    window.show();
    FindReplaceBox* box = FindReplaceBox::Open(edit, &window);
    EXPECT_EQ(box->x(), window.x() + 80);
    EXPECT_EQ(box->y(), window.y());
    // One box a window.
    EXPECT_EQ(FindReplaceBox::Open(edit, &window), box);
    box->What->setText(QStringLiteral("#PRINT"));
    box->With->setText(QStringLiteral("#Line"));
    box->ReplaceAll->setChecked(true);
    box->ReplaceBtn->click();
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("#Line 1\n#Data 2\n#Line 3\n"));
    edit.undo();
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("#Print 1\n#Data 2\n#print 3\n"));
    // Case on: nothing matches, nothing changes.
    edit.moveCursor(QTextCursor::Start);
    box->MatchCase->setChecked(true);
    box->ReplaceBtn->click();
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("#Print 1\n#Data 2\n#print 3\n"));
    box->What->setText(QStringLiteral("#Data"));
    box->FindBtn->click();
    EXPECT_EQ(edit.textCursor().selectedText(), QStringLiteral("#Data"));
    box->close();
}
