// The Rig/Ant table is made by the program block and lives for the run;
// the end closes it, which stores an open table, before the main window goes.
#include "core/test_main_window_fixture.h"

#include "qsl/QslStart.h"
#include "qsl/RigAntTable.h"

using namespace gridtest;

namespace {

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

    TheRigAntTable->Table.SetCell(3, 1, "IC-7300"); // column 0 is Freq
    TheRigAntTable->show();
    EndProgram(std::move(main));
    EXPECT_EQ(TheRigAntTable, nullptr);

    SettingsStore table(dir("prog/RIGANT.DAT"), false);
    EXPECT_EQ(table.ReadString("No3", "Rig", ""), "IC-7300");
    SettingsStore settings(dir("prog/Nubrixw.ini"), false);
    EXPECT_EQ(QFileInfo(fromCp932(settings.ReadString("QSL", "RigAnt", ""))).absoluteFilePath(),
              QFileInfo(dir("prog/RIGANT.DAT")).absoluteFilePath());
}
