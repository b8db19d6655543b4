// The QSL definition editor: its files (CP932, byte for byte, never half
// written), the lines its menus insert, the editor's find/replace, the save questions on
// close, and the preview over an engine-made log.
#include "engine/EngineFixture.h"
#include "QslTestTools.h"
#include "core/EnvSettings.h"
#include "core/MainWindow.h"
#include "core/PrintPage.h"
#include "core/SettingsStore.h"
#include "platform/FramePlacement.h"
#include "platform/TextCodec.h"
#include "qsl/QslEditor.h"
#include "qsl/QslPrintWindow.h"

#include "support/BoxAnswerer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTemporaryDir>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace nubrix;
using testsupport::BoxAnswerer;

namespace {

// A file that cannot be opened reads as empty. The tests below rely on this: for a file that was
// not written, contains() is simply false.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Has to return void for the fatal assertion inside, which leaves only this function and not the
// test that called it. The file is flushed and closed as f goes out of scope.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

TEST(QslEditorRules, MenusInsertTheirLines)
{
    // Where the caption names an item in brackets, that name goes into the line: "[!cp] ..." with
    // tag 1 gives a #Print of "!cp". Rows with an empty caption show that the tag alone decides.
    // Of a picture or loaded file only the name is written, without its folder, and one tag may
    // give several lines, as 92 does.
    struct Case {
        const char* caption;
        int tag;
        const char* file;
        QStringList lines;
    } cases[] = {
        {"[!cp] 半角ｺｰﾙｻｲﾝ/移動地", 1, "", {"#Print x, y, \"!cp\""}},
        {"任意の文字列", 60, "", {"#Print x, y, \"任意の文字列\""}},
        {"[? Rcv] QSL受領済み", 102, "", {"? Rcv"}},
        {"[? Qsl1] QSL1文字目", 106, "", {"? Qsl1 \"n\""}},
        {"", 80, "", {"#LineR x1, y1, x2, y2"}},
        {"", 86, "", {"#Yoko"}},
        {"", 88, "", {"#Mark = \"*\""}},
        {"", 92, "", {"#Text x, y", "複数行の文字列", "#End"}},
        {"", 94, "/tmp/cards/logo.jpg", {"#Jpg x1,y1,Width,Height,\"logo.jpg\""}},
        {"", 95, "/tmp/other.qsl", {"#Load \"other.qsl\""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QslInsertLines(QString::fromUtf8(c.caption), c.tag, QString::fromUtf8(c.file)), c.lines) << c.tag;
    // Every item of the menu yields its own name.
    for (const QslMenuEntry& e : QslItemMenu())
        if (e.tag < 60) {
            // value(0) gives an empty string for an empty list, so an item without a line fails
            // here instead of crashing.
            EXPECT_TRUE(QslInsertLines(QString::fromUtf8(e.caption), e.tag).value(0).contains(QLatin1Char('!')))
                << e.caption;
        }
    struct Pen {
        int width, style;
        // The width is written for style 0 only: a width of 3 gives 3 there and 0 for styles 1 to
        // 3. The colour is written as a decimal number.
        const char* line;
    } pens[] = {{3, 0, "#LineS 3, 0, 255"}, {3, 1, "#LineS 0, 1, 255"}, {3, 2, "#LineS 0, 2, 255"},
                {3, 3, "#LineS 0, 3, 255"}};
    for (const Pen& p : pens)
        EXPECT_EQ(QslPenLine(p.width, p.style, 255), QString::fromLatin1(p.line));
    // Lines are counted from 0, so 2 puts the new line before "c". A #Yoko goes to the top
    // whatever line is given, even when one stands there already.
    EXPECT_EQ(InsertDefinitionLines(QStringLiteral("a\nb\nc"), 2, {QStringLiteral("x")}), QStringLiteral("a\nb\nx\nc"));
    EXPECT_EQ(InsertDefinitionLines(QStringLiteral("#Yoko\na\nb"), 2, {QStringLiteral("#Yoko")}),
              QStringLiteral("#Yoko\n#Yoko\na\nb"));
}

TEST(QslEditorRules, TheNumberBoxTakesDigitsAndBackspaceOnly)
{
    // A digit replaces the character at the caret and moves on, a Backspace removes the one before
    // it, and everything else is refused with text and caret left as they were. The full-width 1
    // is among the refused keys because Qt's own isDigit() would accept it. A caret of 9 in "12"
    // is first brought back to the end, so a 3 gives "123".
    struct Key {
        const char* text;
        int caret;
        QChar key;
        bool taken;
        const char* after;
        int caretAfter;
    } keys[] = {
        {"123", 0, QLatin1Char('7'), true, "723", 1}, // a digit overwrites
        {"123", 2, QLatin1Char('9'), true, "129", 3},
        {"123", 3, QLatin1Char('4'), true, "1234", 4}, // at the end: added
        {"", 0, QLatin1Char('5'), true, "5", 1},
        {"123", 2, QLatin1Char('\b'), true, "13", 1},
        {"123", 0, QLatin1Char('\b'), false, "123", 0},
        {"123", 1, QLatin1Char('a'), false, "123", 1},
        {"123", 1, QLatin1Char('-'), false, "123", 1},
        {"123", 1, QChar(0xFF11), false, "123", 1}, // a full-width digit
        {"123", 1, QLatin1Char(' '), false, "123", 1},
        {"12", 9, QLatin1Char('3'), true, "123", 3}, // a caret beyond the text
    };
    for (const Key& k : keys) {
        QString text = QString::fromLatin1(k.text);
        // A copy, since the call changes both the text and the caret it is given.
        int caret = k.caret;
        EXPECT_EQ(QslNumberBoxKey(text, caret, k.key), k.taken) << k.text << " " << int(k.key.unicode());
        EXPECT_EQ(text, QString::fromLatin1(k.after));
        EXPECT_EQ(caret, k.caretAfter) << k.text;
    }
    // The number is held between 1 and the record count, and an empty box means 1. The long row of
    // nines is too large for an int and has to end at the last record; a plain toInt() would give
    // 0 for it and so the first. With no records at all the answer is still 1.
    struct Number {
        const char* text;
        int count, n;
    } numbers[] = {{"5", 10, 5},   {"0", 10, 1},    {"", 10, 1},
                   {"11", 10, 10}, {"0007", 10, 7}, {"99999999999999999999999", 10, 10},
                   {"3", 0, 1}};
    for (const Number& n : numbers)
        EXPECT_EQ(QslRecordNumberOf(QString::fromLatin1(n.text), n.count), n.n) << n.text;
    // The colour value has blue in its high byte and red in its low one, so 0x00563412 stands for
    // red 12, green 34, blue 56.
    EXPECT_EQ(QslFontColorLine(0x00563412), QStringLiteral("#FontColor=0x00563412"));
}

TEST(QslEditorRules, FilesRoundTripByteForByteAndRefuseWhatTheyCannotHold)
{
    QTemporaryDir dir;
    // Half-width katakana take one byte in CP932, kanji two, and the circled 1 is one of its
    // extensions to plain Shift_JIS. The second sample has bare line feeds and no line break at
    // its end.
    const QByteArray crlf = toCp932Bytes(QStringLiteral("#Print 10, 10, \"ｶﾀｶﾅ 漢字 ①\"\r\n? Rcv\r\n\r\n#End\r\n"));
    const QByteArray lf = toCp932Bytes(QStringLiteral("#Print 1, 1, \"!cp\"\n#Read"));
    for (const QByteArray& bytes : {crlf, lf}) {
        const QString path = dir.filePath(QStringLiteral("card.qsl"));
        writeBytes(path, bytes);
        QString text, error;
        bool ends = true;
        ASSERT_TRUE(LoadDefinitionFile(path, &text, &error, &ends)) << error.toStdString();
        // The flag that loading filled in goes back into the save, since the text alone does not
        // tell all that is needed to write the same bytes again.
        ASSERT_TRUE(SaveDefinitionFile(path, text, &error, ends)) << error.toStdString();
        EXPECT_EQ(readBytes(path), bytes);
    }
    // A character CP932 cannot hold stops the save, naming its line; the file stays.
    const QString path = dir.filePath(QStringLiteral("card.qsl"));
    QString error;
    // The emoji stands in the second line and the message counts lines from 1. The file must still
    // hold the last sample written by the loop above, which shows that nothing was truncated
    // before the text was checked.
    EXPECT_FALSE(SaveDefinitionFile(path, QStringLiteral("#Read\n#Print 1, 1, \"\U0001F600\""), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("2行目"))) << error.toStdString();
    EXPECT_EQ(readBytes(path), lf);
    // A pipe, a folder and a file over 1 MiB are refused, naming the file.
    const QString fifo = dir.filePath(QStringLiteral("pipe.qsl"));
    // Opening a pipe that has no writer blocks, so the loader must recognise it before reading;
    // otherwise this test would hang instead of failing.
    ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    // One byte over the limit, the smallest size that has to be refused.
    writeBytes(dir.filePath(QStringLiteral("big.qsl")), QByteArray(kMaxDefinitionBytes + 1, 'x'));
    for (const QString& p : {fifo, dir.path(), dir.filePath(QStringLiteral("big.qsl"))}) {
        QString text;
        EXPECT_FALSE(LoadDefinitionFile(p, &text, &error));
        EXPECT_TRUE(error.contains(p)) << error.toStdString();
    }
}

class QslEditorWindow : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString existing;
    QStringList dialogAnswers; // the save dialog's answers ("" = cancel)
    QStringList dialogsAsked;
    void SetUp() override
    {
        existing = dir.filePath(QStringLiteral("card.qsl"));
        writeBytes(existing, "#Read\r\n");
        // When the answers run out, a null string is returned, which counts as a cancelled dialog;
        // an unexpected question therefore cannot write a file.
        QslEditor::FileSeam = [this](const QString& title, const QString&, bool) {
            dialogsAsked << title;
            return dialogAnswers.isEmpty() ? QString() : dialogAnswers.takeFirst();
        };
    }
    // The seam is static and its function points to this fixture, so it must not outlive the test.
    void TearDown() override { QslEditor::FileSeam = nullptr; }
};

TEST_F(QslEditorWindow, CloseNeverDropsTextThatWasNotSaved)
{
    const QString unwritable = dir.filePath(QStringLiteral("nofolder/x.qsl"));
    const QString saved = dir.filePath(QStringLiteral("saved.qsl"));
    // The window may close only once the text is saved or the user has said No. A cancelled
    // question, a cancelled save-as and a failed save all keep it open with its text.
    struct Case {
        bool isNew;
        QMessageBox::StandardButton answer;
        QString saveAs; // the save dialog's answer for a new file
        bool closes;
        bool written;
    } cases[] = {
        {false, QMessageBox::Yes, {}, true, true},
        {false, QMessageBox::No, {}, true, false},
        {false, QMessageBox::Cancel, {}, false, false},
        {true, QMessageBox::Yes, saved, true, true},
        {true, QMessageBox::Yes, QString(), false, false}, // save-as cancelled
        {true, QMessageBox::Yes, unwritable, false, false}, // save failed
        {true, QMessageBox::No, {}, true, false},
        {true, QMessageBox::Cancel, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.isNew << " " << int(c.answer) << " " << c.saveAs.toStdString());
        // Each case starts from the same files; otherwise the text saved by an earlier case would
        // count as written by this one.
        writeBytes(existing, "#Read\r\n");
        QFile::remove(saved);
        QslEditor editor(nullptr, nullptr);
        if (c.isNew)
            editor.NE1Click();
        else
            ASSERT_TRUE(editor.LoadFile(existing));
        editor.QslCard->appendPlainText(QStringLiteral("#Print 1, 1, \"!cp\""));
        dialogAnswers = {c.saveAs};
        BoxAnswerer boxes;
        // The first answer is for the save question, the second for the message about a save that
        // failed.
        boxes.plan = {c.answer, QMessageBox::Ok};
        editor.show();
        const bool closed = editor.close();
        EXPECT_EQ(closed, c.closes);
        EXPECT_TRUE(boxes.texts.value(0) == QStringLiteral("ファイルを保存しますか？"));
        if (!closed) {
            EXPECT_TRUE(editor.QslCard->toPlainText().contains(QStringLiteral("!cp")));
        }
        const QString target = c.isNew ? saved : existing;
        EXPECT_EQ(readBytes(target).contains("!cp"), c.written);
        if (c.isNew) {
            // The caption shown for a new, unnamed definition must not end up as the name of a
            // real file.
            EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("新規作成"))));
        }
        // boxes is destroyed before editor, so a question about unsaved text raised that late
        // would find nobody to answer it.
        editor.QslCard->document()->setModified(false);
    }
}

// Answering Yes and then giving no file name is no save, so neither New nor Open may go on and
// replace the text.
TEST_F(QslEditorWindow, NewAndOpenKeepTheTextWhenTheSaveDoesNot)
{
    QslEditor editor(nullptr, nullptr);
    editor.NE1Click();
    editor.QslCard->setPlainText(QStringLiteral("#Read"));
    // setPlainText leaves the document unmodified, and without this flag no save question would
    // come.
    editor.QslCard->document()->setModified(true);
    dialogAnswers = {QString()}; // save-as cancelled
    {
        BoxAnswerer boxes;
        boxes.plan = {QMessageBox::Yes};
        editor.NE1Click();
    }
    EXPECT_EQ(editor.QslCard->toPlainText(), QStringLiteral("#Read"));
    // The order matters: Open asks for its own file first and saves the old text afterwards. The
    // open file's "#Read" happens to equal the text in the editor, so IsNew() tells whether it was
    // loaded.
    dialogAnswers = {existing, QString()}; // open this file, then cancel the save-as
    {
        BoxAnswerer boxes;
        boxes.plan = {QMessageBox::Yes};
        editor.KO1Click();
    }
    EXPECT_EQ(editor.QslCard->toPlainText(), QStringLiteral("#Read"));
    EXPECT_TRUE(editor.IsNew());
    // Saving a new file always asks for its name.
    dialogAnswers = {dir.filePath(QStringLiteral("named.qsl"))};
    EXPECT_TRUE(editor.KS1Click());
    EXPECT_EQ(editor.FilePath(), dir.filePath(QStringLiteral("named.qsl")));
    // The text had no line break at its end and the file gets none either.
    EXPECT_EQ(readBytes(editor.FilePath()), QByteArray("#Read"));
}

// With an opened file, New and Open save differently on Yes: New asks for a name and writes the
// copy, leaving the opened file alone, while Open writes back to the opened file without a save
// dialog. After No both go on and neither file gets the text.
TEST_F(QslEditorWindow, NewAsksForTheNameOpenSavesInPlace)
{
    const QString other = dir.filePath(QStringLiteral("other.qsl"));
    const QString copy = dir.filePath(QStringLiteral("copy.qsl"));
    writeBytes(other, "#Yoko\r\n");
    struct Case {
        bool open; // KO1 (else NE1)
        QMessageBox::StandardButton answer;
        QStringList dialogs; // the file dialogs asked
        bool existingWritten, copyWritten;
        const char* textAfter;
    } cases[] = {
        {false, QMessageBox::Yes, {"QSL印刷定義ファイルの保存"}, false, true, ""},
        {false, QMessageBox::No, {}, false, false, ""},
        {true, QMessageBox::Yes, {"QSL印刷定義ファイル"}, true, false, "#Yoko\n"},
        {true, QMessageBox::No, {"QSL印刷定義ファイル"}, false, false, "#Yoko\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.open << " " << int(c.answer));
        writeBytes(existing, "#Read\r\n");
        QFile::remove(copy);
        QslEditor editor(nullptr, nullptr);
        ASSERT_TRUE(editor.LoadFile(existing));
        editor.QslCard->appendPlainText(QStringLiteral("#Print 1, 1, \"!cp\""));
        // The titles pile up over the cases, so only those asked from here on are compared.
        dialogsAsked.clear();
        // A single answer is given: the file to open for Open, the name to save under for New. In
        // the case of New with No it is left unused.
        dialogAnswers = {c.open ? other : copy};
        BoxAnswerer boxes;
        boxes.plan = {c.answer};
        if (c.open)
            editor.KO1Click();
        else
            editor.NE1Click();
        EXPECT_EQ(dialogsAsked, c.dialogs);
        EXPECT_EQ(readBytes(existing).contains("!cp"), c.existingWritten);
        EXPECT_EQ(readBytes(copy).contains("!cp"), c.copyWritten);
        // The file has a carriage return before its line feed, the editor's text only the line
        // feed.
        EXPECT_EQ(editor.QslCard->toPlainText(), QString::fromUtf8(c.textAfter));
        EXPECT_EQ(editor.IsNew(), !c.open);
    }
}

TEST_F(QslEditorWindow, InsertsBeforeTheCaretLineAndThePenGivesTheEditorBack)
{
    QslEditor editor(nullptr, nullptr);
    ASSERT_TRUE(editor.LoadFile(existing));
    editor.QslCard->setPlainText(QStringLiteral("a\nb\nc"));
    // Blocks count from 0, so the caret stands on "b". The #Print line goes right above it, while
    // the #Yoko inserted next goes to the top of the text.
    QTextCursor c(editor.QslCard->document()->findBlockByNumber(1));
    editor.QslCard->setTextCursor(c);
    editor.K1Click(QStringLiteral("[!MD] モード"), 29);
    editor.K1Click(QString(), 86);
    EXPECT_EQ(editor.QslCard->toPlainText(), QStringLiteral("#Yoko\na\n#Print x, y, \"!MD\"\nb\nc"));
    editor.QslCard->setEnabled(false); // the pen panel is up
    editor.Panel1->show();
    // The pen is 4 wide, but style 2 is written with a width of 0, just as QslPenLine does it.
    editor.PenWidth->setValue(4);
    editor.InsertPen(2);
    EXPECT_TRUE(editor.QslCard->isEnabled());
    EXPECT_TRUE(editor.QslCard->toPlainText().contains(QStringLiteral("#LineS 0, 2, 0")));
    // The search runs from the caret to the end.
    editor.QslCard->moveCursor(QTextCursor::Start);
    EXPECT_EQ(editor.FindReplace(QStringLiteral("#print"), QStringLiteral("#Line"), true, true, {}), 1);
}

TEST_F(QslEditorWindow, ThePopUpIsTheEditMenusFirstTenItems)
{
    QslEditor editor(nullptr, nullptr);
    ASSERT_TRUE(editor.LoadFile(existing));
    QMenu* edit = editor.Menu->findChild<QMenu*>(QStringLiteral("Ed1"));
    ASSERT_NE(edit, nullptr);
    const QList<QAction*> from = edit->actions(), popup = editor.Popup1->actions();
    ASSERT_EQ(popup.size(), 10);
    // Position by position, the pop-up mirrors name, shortcut and separators. An item moved within
    // the first ten of the edit menu therefore moves here as well.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(popup[i]->objectName(), QStringLiteral("V%1").arg(i));
        EXPECT_EQ(popup[i]->text(), from[i]->text());
        EXPECT_EQ(popup[i]->shortcut(), from[i]->shortcut());
        EXPECT_EQ(popup[i]->isSeparator(), from[i]->isSeparator());
    }
    // Each runs its edit menu item: select all, then cut.
    editor.QslCard->setPlainText(QStringLiteral("#Read\n#Yoko"));
    popup[5]->trigger();
    // Two lines of five characters and the separator between them make 11. In the selection that
    // separator is a paragraph mark; on the clipboard it is a line feed again.
    EXPECT_EQ(editor.QslCard->textCursor().selectedText().size(), 11);
    popup[1]->trigger();
    EXPECT_EQ(editor.QslCard->toPlainText(), QString());
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("#Read\n#Yoko"));

    // Which items the state of the text enables: undo, cut, copy, paste, delete.
    struct Case {
        bool modified, selection, clipboard;
        bool enabled[5];
    } cases[] = {
        {false, false, false, {false, false, false, false, false}},
        {true, false, false, {true, false, false, false, false}},
        {false, true, false, {false, true, true, false, true}},
        {false, false, true, {false, false, false, true, false}},
        {true, true, true, {true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.modified << c.selection << c.clipboard);
        editor.QslCard->setPlainText(QStringLiteral("#Read"));
        // Set after setPlainText, which clears both this flag and the selection. It also leaves
        // nothing to undo, so the first item is enabled by the flag alone.
        editor.QslCard->document()->setModified(c.modified);
        if (c.selection)
            editor.QslCard->selectAll();
        if (c.clipboard)
            QApplication::clipboard()->setText(QStringLiteral("#Print"));
        else
            QApplication::clipboard()->clear();
        // The items are updated by this call; until then they keep the state of the case before.
        editor.Ed1Click();
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(from[i]->isEnabled(), c.enabled[i]) << i;
            EXPECT_EQ(popup[i]->isEnabled(), c.enabled[i]) << i;
        }
        EXPECT_TRUE(popup[5]->isEnabled() && popup[6]->isEnabled() && popup[8]->isEnabled());
    }
}

TEST_F(QslEditorWindow, FontColourAndPenColourGoIntoTheirLines)
{
    QslEditor editor(nullptr, nullptr);
    ASSERT_TRUE(editor.LoadFile(existing));
    editor.QslCard->setPlainText(QStringLiteral("a\nb"));
    editor.QslCard->setTextCursor(QTextCursor(editor.QslCard->document()->findBlockByNumber(1)));
    QColor answer(0x12, 0x34, 0x56);
    // Holds answer by reference, so assigning a new colour further down changes the next reply
    // without setting the seam again. An invalid QColor counts as cancelled.
    QslEditor::ColorSeam = [&](const QColor&) { return answer; };
    QslEditor::FontSeam = [](QFont& f) {
        f = QFont(QStringLiteral("IPAGothic"), 12);
        f.setBold(true);
        f.setUnderline(true);
        return true;
    };
    editor.KF3Click(1);
    editor.KF3Click(0);
    answer = QColor(); // cancelled: nothing
    editor.KF3Click(1);
    QslEditor::FontSeam = [](QFont&) { return false; };
    editor.KF3Click(0);
    // Each new line goes directly above the caret's line, so the lines stand in the order of the
    // calls. The first colour call gives one line, the font call four. The font's colour line is 0
    // in spite of the colour picked before, and bold with underline gives the style 5. The two
    // cancelled calls add nothing.
    EXPECT_EQ(editor.QslCard->toPlainText(),
              QStringLiteral("a\n#FontColor=0x00563412\n#FontName=\"IPAGothic\"\n"
                             "#FontSize=12\n#FontColor=0x00000000\n#FontStyle=5\nb"));
    EXPECT_EQ(editor.QslCard->textCursor().block().text(), QStringLiteral("b")); // the caret stays on its line
    // The pen: its colour shows in Label2 and goes into the line.
    editor.QslCard->setPlainText(QStringLiteral("x"));
    answer = QColor(0xFF, 0, 0x80);
    editor.Panel1->findChild<QPushButton*>(QStringLiteral("ColorBtn"))->click();
    EXPECT_TRUE(editor.Label2->styleSheet().contains(QStringLiteral("#ff0080")));
    editor.PenWidth->setValue(4);
    editor.InsertPen(0);
    // Red FF and blue 80 make 0x8000FF, which is 128 * 65536 + 255 = 8388863. Style 0 keeps the
    // width of 4.
    EXPECT_EQ(editor.QslCard->toPlainText(), QStringLiteral("#LineS 4, 0, 8388863\nx"));
    // The colour seam refers to a local variable, so it must be taken out before the function
    // returns.
    QslEditor::ColorSeam = nullptr;
    QslEditor::FontSeam = nullptr;
}

TEST_F(QslEditorWindow, ThePlacementIsRestoredAndStored)
{
    SettingsStore ini(dir.filePath(QStringLiteral("main.ini")), false);
    SettingsStoreAccess access(ini);
    // The stored text is left, top, width, height and the window state. Of the states tried only 2
    // comes back maximised; 0, 1 and 7 open as a normal window and are written back as 0.
    struct Case {
        const char* stored;
        bool maximized;
        const char* written;
    } cases[] = {
        {"30,40,500,300,0,", false, "30,40,500,300,0,"},
        {"30,40,500,300,2,", true, "30,40,500,300,2,"},
        {"30,40,500,300,1,", false, "30,40,500,300,0,"}, // minimised comes back normal
        {"30,40,500,300,7,", false, "30,40,500,300,0,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        ini.WriteString("QSL", "wPos", c.stored);
        QslEditor editor(nullptr, &access);
        // An editor shown without a definition asks for one, and this answer spares the test a
        // cancelled dialog.
        dialogAnswers = {existing}; // the open dialog: no definition given
        editor.show();
        QApplication::processEvents();
        EXPECT_EQ(editor.isMaximized(), c.maximized);
        // A maximised window has another frame on the screen, so only its state is compared. The
        // text written on closing still has to hold the normal size.
        if (!c.maximized) {
            EXPECT_EQ(StoredFrame(&editor), QRect(30, 40, 500, 300));
        }
        EXPECT_TRUE(editor.close());
        EXPECT_EQ(ini.ReadString("QSL", "wPos", ""), c.written);
    }
}

// Fixture for the parts of the editor that draw: the editor gets a print window that reads an
// engine log, which starts empty and is filled by add().
class QslEditorPreview : public enginetest::EngineTest {
protected:
    std::unique_ptr<QslPrintWindow> form;
    void SetUp() override
    {
        EngineTest::SetUp();
        form = std::make_unique<QslPrintWindow>(nullptr, nullptr);
        form->Quiet = true;
        form->State_.Log = block.get();
        form->ProgramDir = QString::fromStdString(dir);
        form->State_.ProgramDir = form->ProgramDir;
    }
    void TearDown() override
    {
        // The form points to the block of the base class, so it is dropped while that block is
        // still there.
        form.reset();
        EngineTest::TearDown();
    }
    // Appends a QSO that differs from the others only in its callsign, so a test can recognise a
    // record by its call. Records are numbered from 1 in the order of the calls.
    void add(const std::string& call)
    {
        enginetest::fillQso(*block, call, "26/04/07", "09:05J", "1001", "7.026", "");
        int answer = 0;
        ASSERT_EQ(ZVK_append(block.get(), 16, &answer), 0);
    }
};

TEST_F(QslEditorPreview, EmptyLogsStayInTheEditorAndRecordsWrapAround)
{
    QslEditor editor(form.get(), nullptr);
    editor.QslCard->setPlainText(QStringLiteral("#Print 100,100,\"!cp\""));
    {
        BoxAnswerer boxes;
        // Without a record there is nothing to draw: one message, and the editor stays in front.
        EXPECT_FALSE(editor.Edt8Click());
        EXPECT_EQ(boxes.texts.size(), 1);
    }
    EXPECT_FALSE(editor.InPreview());
    add("JA1AAA");
    add("JA2BBB");
    {
        BoxAnswerer boxes;
        ASSERT_TRUE(editor.Edt8Click()) << boxes.texts.join(QLatin1Char('|')).toStdString()
                                        << (form->Messages.empty() ? "" : form->Messages.back());
    }
    // The preview opens on the last record, not on the first.
    EXPECT_EQ(editor.PreviewRecNo, 2);
    EXPECT_FALSE(editor.Preview->pixmap().isNull());
    editor.KE2Click(2);
    EXPECT_EQ(editor.PreviewRecNo, 1);
    // With argument 1 this step goes from record 1 to 2, while the preview test further down goes
    // from 2 to 1 with the same argument; with two records, one of these has to wrap around.
    editor.KE2Click(1);
    EXPECT_EQ(editor.PreviewRecNo, 2);
    // Argument 0 leaves the preview.
    editor.KE2Click(0);
    EXPECT_FALSE(editor.InPreview());
    // An ADIF definition writes a text file and has no card to show, so it is refused with its own
    // message and the editor stays.
    editor.QslCard->setPlainText(QStringLiteral("#Adif\n#Print 1,1,\"!cp\""));
    BoxAnswerer boxes;
    EXPECT_FALSE(editor.Edt8Click());
    EXPECT_EQ(boxes.texts.value(0), QStringLiteral("#Adif 命令では印刷イメージは使えません！"));
}

TEST_F(QslEditorPreview, ThePictureIsSavedUnderTheNameAskedFor)
{
    add("JA1ABC/1");
    QslEditor editor(form.get(), nullptr);
    editor.QslCard->setPlainText(QStringLiteral("#Print 100,100,\"!cp\""));
    ASSERT_TRUE(editor.Edt8Click());
    QString proposed;
    const QString target = QString::fromStdString(dir) + QStringLiteral("/JA1ABC_QSL.jpg");
    // The second argument is the path the dialog would start with, which is how the test sees the
    // proposed name. A callsign with "/1" cannot be a file name as it stands, so the proposal
    // stops before the slash.
    QslEditor::FileSeam = [&](const QString&, const QString& start, bool) {
        proposed = start;
        return target;
    };
    EXPECT_TRUE(editor.N6Click(0));
    EXPECT_TRUE(proposed.endsWith(QStringLiteral("JA1ABC_QSL.jpg"))) << proposed.toStdString();
    EXPECT_FALSE(QImage(target).isNull());
    // The kind written is the one the confirmed name says.
    struct Kind {
        int tag;
        const char* name;
        const char* proposed;
        QByteArray format;
    } kinds[] = {{1, "card.bmp", "JA1ABC_QSL.bmp", "bmp"},
                 {0, "card.BMP", "JA1ABC_QSL.jpg", "bmp"},
                 {1, "card.jpg", "JA1ABC_QSL.bmp", "jpeg"}};
    for (const Kind& k : kinds) {
        const QString path = QString::fromStdString(dir) + QLatin1Char('/') + QString::fromLatin1(k.name);
        QslEditor::FileSeam = [&](const QString&, const QString& start, bool) {
            proposed = start;
            return path;
        };
        EXPECT_TRUE(editor.N6Click(k.tag)) << k.name;
        EXPECT_TRUE(proposed.endsWith(QString::fromLatin1(k.proposed))) << proposed.toStdString();
        // The reader looks into the file as well as at its name, so a JPEG saved under a .bmp name
        // would show up here.
        QImageReader reader(path);
        EXPECT_EQ(reader.format(), k.format) << k.name;
    }
    // A folder that does not exist: reported, nothing written.
    QslEditor::FileSeam = [&](const QString&, const QString&, bool) { return QString::fromStdString(dir) + "/no/x.jpg"; };
    BoxAnswerer boxes;
    EXPECT_FALSE(editor.N6Click(0));
    EXPECT_EQ(boxes.texts.size(), 1);
    QslEditor::FileSeam = nullptr;
}

TEST_F(QslEditorPreview, TheNumberBoxAndTheCallPickChooseTheRecordDrawn)
{
    for (const char* call : {"JA1AAA", "JA2BBB", "JA3CCC"})
        add(call);
    QslEditor editor(form.get(), nullptr);
    // The number box is placed from the window's width, so the size is set before the preview
    // opens.
    editor.resize(600, 400);
    editor.QslCard->setPlainText(QStringLiteral("#Print 100,100,\"!cp\""));
    ASSERT_TRUE(editor.Edt8Click());
    ASSERT_EQ(editor.PreviewRecNo, 3);
    QAction* b2 = editor.Menu->findChild<QAction*>(QStringLiteral("B2"));
    ASSERT_NE(b2, nullptr);
    b2->trigger();
    // The editor itself was not shown, so isVisible() would be false here; isVisibleTo() asks
    // whether the box would appear along with it.
    ASSERT_TRUE(editor.Edit1->isVisibleTo(&editor));
    EXPECT_EQ(editor.Edit1->x(), editor.width() - editor.Edit1->width() - 3); // top right
    // Sends the key straight to the box and returns once it has been handled, so the text can be
    // checked right after it.
    auto key = [&](int k, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
        QCoreApplication::sendEvent(editor.Edit1, &press);
    };
    struct Case {
        const char* typed; // "<" Backspace, "." Enter
        const char* text;
        int recNo;
    } cases[] = {
        {"2.", "2", 2}, // overwrites the "3" shown
        {"x1.", "1", 1}, // a letter is dropped
        {"9.", "3", 3}, // above the count: the last
        {"<<0.", "1", 1}, // below 1: the first
        {"<7<<.", "1", 1}, // emptied: the first, unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        editor.Edit1->setCursorPosition(0);
        // Backspace removes what is before the caret, so cases that begin with it start at the end
        // of the text, while the others overwrite from the front.
        if (QString::fromLatin1(c.typed).startsWith(QLatin1Char('<')))
            editor.Edit1->end(false);
        for (const char* t = c.typed; *t; ++t) {
            if (*t == '<')
                key(Qt::Key_Backspace, QStringLiteral("\b"));
            else if (*t == '.')
                key(Qt::Key_Return, QStringLiteral("\r"));
            else
                key(*t >= 'a' ? Qt::Key_A + (*t - 'a') : Qt::Key_0 + (*t - '0'), QString(QLatin1Char(*t)));
        }
        EXPECT_EQ(editor.Edit1->text(), QString::fromLatin1(c.text));
        EXPECT_EQ(editor.PreviewRecNo, c.recNo);
        EXPECT_TRUE(editor.InPreview());
    }
    // Escape closes the number box alone; the preview stays open.
    key(Qt::Key_Escape);
    EXPECT_FALSE(editor.Edit1->isVisibleTo(&editor));
    EXPECT_TRUE(editor.InPreview());

    // The callsign pick: the record chosen with Enter is drawn; none keeps the one shown.
    struct Pick {
        // The pick returns a record number, or 0 when none was chosen. The cases run in order, so
        // after record 2 the 0 has to leave 2 on the screen.
        int picked, recNo;
    } picks[] = {{2, 2}, {0, 2}, {3, 3}};
    for (const Pick& p : picks) {
        // Starts at a value that no check expects, so a menu item that does not ask at all is
        // noticed.
        int kind = -1;
        MainWindow::PickBySubstring = [&](int k) {
            kind = k;
            return p.picked;
        };
        editor.Menu->findChild<QAction*>(QStringLiteral("A1"))->trigger();
        EXPECT_EQ(kind, 0); // by callsign
        EXPECT_EQ(editor.PreviewRecNo, p.recNo);
        EXPECT_TRUE(editor.InPreview());
    }
    // Static like the other seams, and its function refers to variables of the loop that are gone
    // by now.
    MainWindow::PickBySubstring = nullptr;
}

// The preview draws the card as the command-line renderer draws it, pixel
// for pixel, for the last record and the one before.
TEST_F(QslEditorPreview, ThePreviewIsTheRenderersCard)
{
    add("JA1AAA");
    enginetest::fillQso(*block, "W1AW/4", "26/04/08", "21:30J", "", "14.025", "");
    block->Qso.Flags |= 0x08; // DX: its JST time is shown as UTC
    int answer = 0;
    ASSERT_EQ(ZVK_append(block.get(), 16, &answer), 0);
    // A landscape card with text, dates, a coloured wide pen, a frame and a slanted line, so that
    // fonts and pens as well as the items have to agree.
    const QString card = QStringLiteral("#Size 1480, 1000\n#FontName=\"DejaVu Sans\"\n#FontSize=12\n"
                                        "#Print 100,100,\"!cp !DT !TH:!TM !FR !MD\"\n#LineS 10,0,255\n"
                                        "#LineR 50,50,1400,900\n#Line 60,60,1300,800\n");
    QslEditor editor(form.get(), nullptr);
    editor.QslCard->setPlainText(card);
    ASSERT_TRUE(editor.Edt8Click());
    ASSERT_EQ(editor.PreviewRecNo, 2);
    // Taken as an image before the next step replaces the pixmap. The format is made equal on both
    // sides because QImage's comparison tells formats apart.
    const QImage last = editor.Preview->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
    editor.KE2Click(1);
    const QImage first = editor.Preview->pixmap().toImage().convertToFormat(QImage::Format_RGB32);

    const QString folder = QString::fromStdString(dir);
    QFile def(folder + QStringLiteral("/card.qsl"));
    ASSERT_TRUE(def.open(QIODevice::WriteOnly));
    def.write(toCp932Bytes(card));
    def.close();
    ASSERT_EQ(NubrixClose(block.get(), 0), 0); // the renderer opens the log itself
    int code = -1;
    const QByteArray out = tool(QSLRENDER,
                                {"--log", QString::fromStdString(dataPath), "--def", def.fileName(), "--png",
                                 folder + QStringLiteral("/png"), "--dpi", QString::number(ScreenDpi())},
                                nullptr, &code);
    ASSERT_EQ(code, 0) << out.toStdString();
    // The renderer numbers its files by card, and it draws the whole log from the first record, so
    // card-1 belongs to the image made after stepping back.
    for (const auto& [n, shown] : {std::pair{1, first}, std::pair{2, last}}) {
        const QImage drawn =
            QImage(folder + QStringLiteral("/png/card-%1.png").arg(n)).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(drawn.isNull()) << n;
        EXPECT_EQ(shown.size(), drawn.size()) << n;
        EXPECT_TRUE(shown == drawn) << "record " << n;
    }
}

// A definition error takes the preview back to the editor with the
// offending line selected.
TEST_F(QslEditorPreview, ADefinitionErrorSelectsItsLine)
{
    add("JA1AAA");
    QslEditor editor(form.get(), nullptr);
    // The bad colour is in the third line, after two good ones and before another. The selection
    // has to hold that line's text alone, without its line break.
    editor.QslCard->setPlainText(QStringLiteral("#Print 100,100,\"!cp\"\n#Read\n#FontColor=zz\n#Print 1,1,\"x\""));
    EXPECT_FALSE(editor.Edt8Click());
    EXPECT_FALSE(editor.InPreview());
    EXPECT_EQ(editor.QslCard->textCursor().selectedText(), QStringLiteral("#FontColor=zz"));
    EXPECT_FALSE(form->Messages.empty());
}

// The test print: one card of the last record into its own document; with
// "試し印刷でもQSL発送ﾏｰｸする" the QSO is marked as sent at once.
TEST_F(QslEditorPreview, TheTestPrintMarksOnlyWhenAskedAndOnlyWhenPrinted)
{
    if (!have("pdftotext"))
        GTEST_SKIP() << "poppler-utils missing";
    add("JA1AAA");
    add("JA2BBB");
    const QString pdf = QString::fromStdString(dir) + QStringLiteral("/test.pdf");
    form->Edit3->setText(QStringLiteral("*")); // the sent mark
    // The mark is written only when it was asked for and the card really came out. Both an ADIF
    // definition and one that fails in its second line leave the field blank with the option on.
    struct Case {
        const char* definition;
        bool markOption;
        bool printed;
        char mark; // the QSL field's second character after the run
    } cases[] = {
        {"#Print 100,100,\"!cp\"", false, true, ' '},
        {"#Print 100,100,\"!cp\"", true, true, '*'},
        {"#Adif\n#Print 100,100,\"!cp\"", true, false, ' '},
        {"#Print 100,100,\"!cp\"\n#FontColor=zz", true, false, ' '},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.definition);
        // Removed first, so that a PDF from the case before is not taken for this one's.
        QFile::remove(pdf);
        // Puts a blank into the mark, or the "*" left by the second case would make the later ones
        // fail.
        ASSERT_EQ(QSL_Send(block.get(), 2, ' '), 0);
        form->Printer.setOutputFormat(QPrinter::PdfFormat);
        form->Printer.setOutputFileName(pdf);
        form->QslC[5]->setChecked(c.markOption);
        // Both are on before the run because the test print changes them for its single card; they
        // must come back as they were, after a failed print too.
        form->State_.QslC1 = form->State_.QslC2 = true;
        QslEditor editor(form.get(), nullptr);
        editor.QslCard->setPlainText(QString::fromUtf8(c.definition));
        EXPECT_EQ(editor.Edt9Click(0), c.printed);
        // Holds for the two refused definitions as well: the last record is chosen even when
        // nothing is printed.
        EXPECT_EQ(editor.PreviewRecNo, 2); // the last QSO
        EXPECT_TRUE(form->State_.QslC1 && form->State_.QslC2); // given back
        EXPECT_EQ(QFile::exists(pdf), c.printed);
        if (c.printed) {
            bool ok = false;
            EXPECT_TRUE(QString::fromUtf8(tool("pdftotext", {pdf, "-"}, &ok)).contains(QStringLiteral("JA2BBB")));
        }
        // Read again from the log, so the mark compared is the one that was stored and not what
        // the block happened to hold after printing.
        ASSERT_EQ(ZVK_read(block.get(), 2, 3), 0);
        EXPECT_EQ(block->Qso.QSL[1], c.mark);
        form->Messages.clear();
    }
}
