// The area-code memo following a code picked in LOG A's area-code entry:
// the real memo window over real memo files.
#include "core/ByteLimitedEdit.h"
#include "core/InputWindow.h"
#include "lookup/TextMemo.h"
#include "support/BoxAnswerer.h"
#include "tests/core/test_main_window_fixture.h"

#include <QTextCursor>
#include <QTextEdit>

using namespace gridtest;

namespace {

// Checks that an open memo window moves to the memo of a code picked through LOG A's code field,
// and that a closed one stays closed. SetUp writes the memo files and settings before the program
// starts, then puts a stub in place of the code picker. The test sets picked, runs the field
// button and compares the window with the expected state. TearDown ends the program first and then
// clears the static hooks, so that later tests do not inherit them.
class CodeMemoTest : public GridTest {
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        RegisterTextMemos();
        setting("Kankyo", "KSet", std::to_string(1u << 5)); // code memos on
        QDir().mkpath(dir("codes"));
        setting("Kankyo", "TxtPath2", dir("codes").toStdString());
        // 100111 gets no file on purpose: it is the code whose memo must come up as a new one.
        for (const char* code : {"100101", "100110"}) {
            QFile f(memoPath(code));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("memo of ") + code + "\r\n");
        }
        makeLog(1);
        start();
        watch_.reset(); // each box is answered by the test's plan
        main->LOG_AClick(0);
        QApplication::processEvents();
        // The stub reads picked at the time of the call, so each case can set its own code. It
        // holds this in a static hook, which must be cleared before the fixture goes.
        InputWindow::InputJccCode = [this](const std::string&, int, std::string& inout, const std::string&, int) {
            inout = picked;
            InputWindows[0]->CodeEd->setText(QString::fromStdString(picked));
            return 0;
        };
    }
    void TearDown() override
    {
        InputWindow::InputJccCode = nullptr;
        if (main) {
            main->close();
            EndProgram(std::move(main));
        }
        MainWindow::CreateTextMemos = MainWindow::ReleaseTextMemos = nullptr;
        MainWindow::TextMemoExists = MainWindow::TextMemoShown = nullptr;
        MainWindow::ShowTextMemo = nullptr;
        MainWindow::LoadMemoText = nullptr;
        GridTest::TearDown();
    }
    QString memoPath(const char* code) const { return dir("codes/") + QString::fromLatin1(code) + ".txt"; }
    TextMemo* memo() const { return main->findChild<TextMemo*>(QStringLiteral("TextMemo1")); }
    std::string picked;
};

TEST_F(CodeMemoTest, AnOpenMemoFollowsThePickedCode)
{
    const struct Case {
        bool open, changed;
        const char* code;
        bool shown;
        // Left empty for a hidden window, as both are compared only when shown is true.
        QString caption, text; // after the pick
    } cases[] = {
        // Closed: the pick leaves it closed.
        {false, false, "100110", false, {}, {}},
        // Open: the picked code's memo, or a new one offered for it.
        {true, false, "100110", true, memoPath("100110"), QStringLiteral("memo of 100110")},
        {true, false, "100111", true, memoPath("100111") + QStringLiteral("（新規作成）"), QString()},
        // A changed memo is asked for first; Cancel keeps it as it is.
        {true, true, "100110", true, memoPath("100101"), QStringLiteral("memo of 100101\n changed")},
    };
    InputWindow& a = *InputWindows[0];
    TextMemo* w = memo();
    ASSERT_TRUE(w);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.code) + (c.open ? " open" : " closed") + (c.changed ? " changed" : ""));
        MainWindow::ShowTextMemo(1, "100101");
        ASSERT_TRUE(w->isVisible());
        if (c.changed) {
            // The file ends with a line break, so the typed text lands on a second line: "memo of
            // 100101\n changed". insertPlainText sets the modified flag, which setPlainText would
            // reset.
            w->Memo->moveCursor(QTextCursor::End);
            w->Memo->insertPlainText(QStringLiteral(" changed")); // typed: modified
        }
        if (!c.open)
            w->close();
        testsupport::BoxAnswerer boxes;
        boxes.plan = {QMessageBox::Cancel};
        picked = c.code;
        // Starts from another code, so the field can match only if the pick wrote it. The code is
        // taken even where Cancel keeps the old memo.
        a.CodeEd->setText(QStringLiteral("1001"));
        a.FieldButtonAction(ItCode, false);
        EXPECT_EQ(a.CodeEd->text(), QString::fromLatin1(c.code));
        EXPECT_EQ(w->isVisible(), c.shown);
        EXPECT_EQ(boxes.texts.size(), c.changed ? 1 : 0);
        if (c.shown) {
            EXPECT_EQ(w->windowTitle(), c.caption);
            EXPECT_EQ(w->Memo->toPlainText().trimmed(), c.text);
            EXPECT_EQ(w->Memo->document()->isModified(), c.changed);
        }
        // Drops the typed change, so that it is not carried into the close or the next case.
        w->Memo->document()->setModified(false);
        w->close();
    }
    // Nothing was written by the picks.
    EXPECT_FALSE(QFile::exists(memoPath("100111")));
    QFile kept(memoPath("100101"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("memo of 100101\r\n"));
}

} // namespace
