// The Rig/Ant table is made by the program block and lives for the run;
// the end closes it, which stores an open table, before the main window goes.
#include "core/test_main_window_fixture.h"

#include "core/ByteLimitedEdit.h"
#include "core/InputWindow.h"
#include "qsl/QslStart.h"
#include "qsl/RigAntTable.h"

using namespace gridtest;

namespace {

// Runs the program's start and end with the QSL windows registered, and checks what the main
// program reaches through replaceable hooks. Registration fills the hooks before a test calls
// start(); they outlive a single test, so teardown and the second test clear them again.
class QslStartTest : public GridTest {
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        RegisterQslWindows();
    }
    void TearDown() override
    {
        CreateRigAntTable = nullptr;
        ReleaseRigAntTable = nullptr;
        GridTest::TearDown();
    }
};

} // namespace

TEST_F(QslStartTest, TheRigAntTableLivesFromTheStartToTheEnd)
{
    makeLog(1);
    start();
    ASSERT_TRUE(TheRigAntTable);
    EXPECT_EQ(TheRigAntTable->parent(), main.get());
    EXPECT_EQ(QFileInfo(TheRigAntTable->RigAntFile).absoluteFilePath(),
              QFileInfo(dir("prog/RIGANT.DAT")).absoluteFilePath());
    EXPECT_FALSE(TheRigAntTable->isVisible());

    // Row 3, column 1 must come back from the file as the Rig entry of section No3.
    TheRigAntTable->Table.SetCell(3, 1, "IC-7300"); // column 0 is Freq
    TheRigAntTable->show();
    // The main window is handed over, so the end of the program destroys it and the fixture no
    // longer owns it.
    EndProgram(std::move(main));
    EXPECT_EQ(TheRigAntTable, nullptr);

    SettingsStore table(dir("prog/RIGANT.DAT"), false);
    EXPECT_EQ(table.ReadString("No3", "Rig", ""), "IC-7300");
    SettingsStore settings(dir("prog/Nubrixw.ini"), false);
    // The path is stored as CP932 and has to be decoded before the comparison.
    EXPECT_EQ(QFileInfo(fromCp932(settings.ReadString("QSL", "RigAnt", ""))).absoluteFilePath(),
              QFileInfo(dir("prog/RIGANT.DAT")).absoluteFilePath());
}

TEST_F(QslStartTest, QuickPrintNeedsACallsignAndAWholeDate)
{
    ASSERT_TRUE(MainWindow::KQ1Click);
    ASSERT_TRUE(InputWindow::QuickQslPrint);
    makeLog(1);
    start();
    InputWindow* w = InputWindows[0];
    ASSERT_TRUE(w);
    int calls = 0;
    InputWindow::QuickQslPrint = [&](InputWindow&) { return ++calls > 0; };
    struct Case {
        const char *call, *date;
        int calls;
    };
    const Case cases[] = {
        {"", "26/04/07", 0}, {"JA1ABC", "26/04/", 0}, {"JA1ABC", "26/04/ 7", 0}, {"JA1ABC", "26/04/07", 1}};
    for (const Case& c : cases) {
        calls = 0;
        w->CallsEd->setText(QString::fromLatin1(c.call));
        w->DateEd->setText(QString::fromLatin1(c.date));
        // Triggering a disabled action does nothing, which would make the cases expecting 0 pass
        // for the wrong reason.
        w->Item("KQ1")->setEnabled(true);
        w->Item("KQ1")->trigger();
        EXPECT_EQ(calls, c.calls) << c.call << " " << c.date;
    }
    InputWindow::QuickQslPrint = nullptr;
    MainWindow::KQ1Click = nullptr;
}
