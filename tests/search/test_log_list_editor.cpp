// The log-list definition editor offscreen: templates, font and line-style
// lines, find and replace from the Edit menu, saving and closing (a failed
// save keeps the text), loading once per showing, and the print image of
// the newest QSOs.
#include <QAction>
#include <QCheckBox>
#include <QFont>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryDir>

#include "core/FindReplaceBox.h"
#include "core/TempIni.h"
#include "platform/TextCodec.h"
#include "search/LogListEditor.h"
#include "search/SearchDialog.h"
#include "tests/search/SearchFixture.h"
#include "tests/support/BoxAnswerer.h"

namespace {

using namespace nubrix;
using enginetest::readFile;
using enginetest::writeFile;

// Sets up the editor as the search dialog would use it: a log of three QSOs, a definition file on
// disk, and its path in the dialog's Label2, through which the two exchange the file name. The
// file questions are replaced by functions, so no file dialog opens.
class LogListEditorTest : public searchtest::LogTest {
protected:
    void SetUp() override
    {
        LogTest::SetUp();
        for (const char* c : {"JA1AAA", "JA1BBB", "JA1CCC"})
            add({.call = c});
        SetScreenDpi(96);
        search = std::make_unique<SearchDialog>(*block, ini.access);
        search->FormShow();
        def = QString::fromStdString(dir) + QStringLiteral("/list.fjp");
        writeFile(def.toStdString(), "#Data 0,0,\"!cp\"\r\n#Data 0,50,\"!cp\"\r\n");
        // The path must be in the label before a test shows the editor, because the definition is
        // loaded on showing.
        search->Label2->setText(def);
        editor = std::make_unique<LogListEditor>(*search);
        editor->AskOpenPath = [](const QString&) { return QString(); };
        // The path is read when the question is asked, so a test can set savePath after the editor
        // exists. Left alone it is empty, like the answer for opening.
        editor->AskSavePath = [this](const QString&) { return savePath; };
    }
    void TearDown() override
    {
        // The editor was built on a reference to the search dialog, so it has to go first.
        editor.reset();
        search.reset();
        SetScreenDpi(0);
        LogTest::TearDown();
    }
    QString text() const { return editor->Rich1->toPlainText(); }
    void caretAtEnd()
    {
        // textCursor returns a copy. Moving it has no effect on the editor until it is set back.
        QTextCursor c = editor->Rich1->textCursor();
        c.movePosition(QTextCursor::End);
        editor->Rich1->setTextCursor(c);
    }

    TempIni ini;
    std::unique_ptr<SearchDialog> search;
    std::unique_ptr<LogListEditor> editor;
    QString def, savePath;
};

} // namespace

TEST_F(LogListEditorTest, TemplatesFontAndLineStyleLines)
{
    editor->show();
    EXPECT_EQ(editor->windowTitle(), def); // outside the program folder: absolute
    EXPECT_EQ(text(), QStringLiteral("#Data 0,0,\"!cp\"\n#Data 0,50,\"!cp\"\n"));
    caretAtEnd();
    // The caret stands at the end of the text, yet the line is expected at the very top: #Yoko is
    // placed by its kind and not by the caret.
    editor->InsertTemplate(QStringLiteral("#Yoko"));
    EXPECT_TRUE(text().startsWith(QStringLiteral("#Yoko\n#Data 0,0")));
    QTextCursor c = editor->Rich1->textCursor();
    c.setPosition(text().indexOf(QStringLiteral("#Data 0,50")));
    editor->Rich1->setTextCursor(c);
    QFont f(QStringLiteral("IPAGothic"), 12);
    f.setBold(true);
    f.setUnderline(true);
    // Font and pen lines go in front of the line with the caret, and the caret ends up behind
    // them, so #LineS follows the font lines. Bold and underline together give the style 5.
    editor->InsertFontLines(f, 0x00FF8040);
    editor->PenWidth->setValue(3);
    editor->PenColor = 255;
    editor->LineStyleClick(2);
    EXPECT_EQ(text().toStdString(), QStringLiteral("#Yoko\n#Data 0,0,\"!cp\"\n#FontName=\"IPAGothic\"\n#FontSize=12\n"
                                     "#FontColor=0x00FF8040\n#FontStyle=5\n#LineS 3, 2, 255\n#Data 0,50,\"!cp\"\n")
                                  .toStdString());
    // With no style chosen, -1 must insert nothing, so the count of #LineS lines stays at one.
    editor->LineStyleClick(-1);
    EXPECT_EQ(text().count(QStringLiteral("#LineS")), 1);
    EXPECT_TRUE(editor->Rich1->isEnabled());
}

TEST_F(LogListEditorTest, TheEditMenusFindBoxReplacesAfterTheCaret)
{
    editor->show();
    // A known position lets the box's place be checked: it opens 80 pixels to the right of the
    // editor's left edge.
    editor->move(120, 40);
    QAction* find = nullptr;
    for (QAction* a : editor->Edit1->actions())
        if (a->text() == QStringLiteral("検索(&S)..."))
            find = a;
    ASSERT_NE(find, nullptr);
    find->trigger();
    // The box is created by the menu action and is reached as a child of the editor, so it can be
    // looked up only after the trigger.
    auto* box = editor->findChild<FindReplaceBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->x(), editor->x() + 80);
    // From the second line on: the first "!cp" stays.
    QTextCursor c = editor->Rich1->textCursor();
    c.setPosition(text().indexOf(QStringLiteral("#Data 0,50")));
    editor->Rich1->setTextCursor(c);
    // Upper case finds the lower-case text while MatchCase is off. The replacement contains the
    // searched text itself, so the search has to go on behind what it inserted, or it would never
    // finish.
    box->What->setText(QStringLiteral("!CP"));
    box->With->setText(QStringLiteral("!cp!nm"));
    box->ReplaceAll->setChecked(true);
    box->ReplaceBtn->click();
    EXPECT_EQ(text(), QStringLiteral("#Data 0,0,\"!cp\"\n#Data 0,50,\"!cp!nm\"\n"));
    EXPECT_TRUE(editor->Rich1->document()->isModified());
    // Case on: "!CP" is nowhere, nothing changes.
    editor->Rich1->moveCursor(QTextCursor::Start);
    box->MatchCase->setChecked(true);
    box->ReplaceBtn->click();
    EXPECT_EQ(text(), QStringLiteral("#Data 0,0,\"!cp\"\n#Data 0,50,\"!cp!nm\"\n"));
    box->close();
}

TEST_F(LogListEditorTest, AFailedSaveKeepsTheEditorOpenAndAGoodOneNamesTheFile)
{
    testsupport::BoxAnswerer boxes;
    editor->show();
    caretAtEnd();
    editor->Rich1->insertPlainText(QStringLiteral("#Trim"));
    // The file's folder went away: Yes cannot save, so the text stays.
    QFile::remove(def);
    QDir(QString::fromStdString(dir)).mkdir(QStringLiteral("gone"));
    // Just "gone" was created, not "none" inside it, so the file cannot be opened for writing.
    editor->FilePath = QString::fromStdString(dir) + QStringLiteral("/gone/none/list.fjp");
    boxes.plan = {QMessageBox::Yes};
    editor->close();
    // Answering Yes asks for a save, and closing depends on its success. The window stays and the
    // text still counts as modified.
    EXPECT_TRUE(editor->isVisible());
    EXPECT_TRUE(editor->Rich1->document()->isModified());
    // Save as into a good place: the search dialog takes the name.
    savePath = QString::fromStdString(dir) + QStringLiteral("/new.fjp");
    ASSERT_TRUE(editor->SaveAsClick());
    EXPECT_EQ(search->Label2->text(), savePath);
    // The line typed last had no line break. Saving ends it with one and writes CR LF throughout,
    // although the editor holds plain line feeds.
    EXPECT_EQ(readFile(savePath.toStdString()), "#Data 0,0,\"!cp\"\r\n#Data 0,50,\"!cp\"\r\n#Trim\r\n");
    editor->close();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(search->Label2->text(), savePath);
}

TEST_F(LogListEditorTest, ReturningToTheEditorKeepsTheEditsAndUnnamedClearsTheName)
{
    editor->show();
    editor->Rich1->appendPlainText(QStringLiteral("#Trim"));
    // Another dialog over the editor and back: nothing is reloaded.
    editor->hide();
    editor->show();
    EXPECT_TRUE(text().endsWith(QStringLiteral("#Trim")));
    testsupport::BoxAnswerer boxes;
    // The text has unsaved edits, so starting a new one asks first. No drops them.
    boxes.plan = {QMessageBox::No};
    editor->NewClick();
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("新規作成"));
    EXPECT_TRUE(text().isEmpty());
    editor->close();
    EXPECT_FALSE(editor->isVisible());
    // An unnamed definition has no path to hand back, so closing empties the label instead of
    // leaving the old name there.
    EXPECT_EQ(search->Label2->text(), QString());
}

TEST_F(LogListEditorTest, ThePrintImageShowsTheNewestQsosAndTheNextPage)
{
    editor->show();
    ASSERT_TRUE(editor->ShowImage(false));
    EXPECT_TRUE(editor->Scroll->isVisible());
    EXPECT_FALSE(editor->Rich1->isVisible());
    // The definition has two #Data lines and no loop, so a page takes two QSOs. Passing true goes
    // on from there: the oldest, then round to the newest again.
    EXPECT_EQ(editor->PreviewTexts(), (std::vector<std::string>{"JA1CCC", "JA1BBB"}));
    ASSERT_TRUE(editor->ShowImage(true));
    EXPECT_EQ(editor->PreviewTexts(), (std::vector<std::string>{"JA1AAA", "JA1CCC"}));
    EXPECT_FALSE(editor->Image1->pixmap().isNull());
    editor->ShowText();
    // A definition with a broken line goes back to the text.
    editor->Rich1->setPlainText(QStringLiteral("#Print 1,2 text"));
    testsupport::BoxAnswerer boxes;
    // The run fails on the missing quotes, so the editor shows the text again, where the line can
    // be corrected, after a single message box.
    EXPECT_FALSE(editor->ShowImage(false));
    EXPECT_TRUE(editor->Rich1->isVisible());
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_EQ(boxes.texts[0], QStringLiteral(" \" がありません"));
}
