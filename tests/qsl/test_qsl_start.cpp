// The Rig/Ant table is made by the program block and lives for the run;
// the end closes it, which stores an open table, before the main window goes.
#include "core/test_loging_grid_fixture.h"

#include "qsl/QslStart.h"
#include "qsl/Qsl_Rig.h"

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
        CreateForm11 = nullptr;
        ReleaseForm11 = nullptr;
        GridTest::TearDown();
    }
};

} // namespace

TEST_F(QslStartTest, TheRigAntTableLivesFromTheStartToTheEnd)
{
    makeLog(1);
    start();
    ASSERT_TRUE(Form11);
    EXPECT_EQ(Form11->parent(), main.get());
    EXPECT_EQ(QFileInfo(Form11->RigAntFile).absoluteFilePath(), QFileInfo(dir("prog/RIGANT.DAT")).absoluteFilePath());
    EXPECT_FALSE(Form11->isVisible());

    Form11->Table.SetCell(3, 1, "IC-7300"); // column 0 is Freq
    Form11->show();
    EndNubrixw(std::move(main));
    EXPECT_EQ(Form11, nullptr);

    TZvkRegIni table(dir("prog/RIGANT.DAT"), false);
    EXPECT_EQ(table.ReadString("No3", "Rig", ""), "IC-7300");
    TZvkRegIni settings(dir("prog/Nubrixw.ini"), false);
    EXPECT_EQ(QFileInfo(fromCp932(settings.ReadString("QSL", "RigAnt", ""))).absoluteFilePath(),
              QFileInfo(dir("prog/RIGANT.DAT")).absoluteFilePath());
}
