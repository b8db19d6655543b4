// The program block makes the windows of the start list after the main
// window, in their order, and releases them in reverse before it.
#include "test_loging_grid_fixture.h"

#include "core/Inputs.h"
#include "core/TmUnit.h"

using namespace gridtest;

namespace {

struct HookSlot {
    const char* name;
    std::function<void()>* create;
    std::function<void()>* release;
};

class StartListTest : public GridTest {
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        for (const HookSlot& h : slots_) {
            saved_.emplace_back(*h.create, *h.release);
            *h.create = [this, h] { events_.push_back(std::string("+") + h.name); };
            *h.release = [this, h] { events_.push_back(std::string("-") + h.name); };
        }
    }
    void TearDown() override
    {
        for (std::size_t i = 0; i < std::size(slots_); ++i) {
            *slots_[i].create = saved_[i].first;
            *slots_[i].release = saved_[i].second;
        }
        GridTest::TearDown();
    }
    const HookSlot slots_[7] = {
        {"JccHed", &TZvkin::CreateJccHed, &TZvkin::ReleaseJccHed},
        {"FormQTH", &CreateFormQTH, &ReleaseFormQTH},
        {"Form2", &CreateForm2, &ReleaseForm2},
        {"Prt_Box", &CreatePrt_Box, &ReleasePrt_Box},
        {"Form5", &CreateForm5, &ReleaseForm5},
        {"Form11", &CreateForm11, &ReleaseForm11},
        {"Wildx1", &CreateWildx1, &ReleaseWildx1},
    };
    std::vector<std::pair<std::function<void()>, std::function<void()>>> saved_;
    std::vector<std::string> events_;
};

} // namespace

TEST_F(StartListTest, MadeInOrderAfterTheMainWindowAndReleasedInReverse)
{
    makeLog(2);
    start();
    EXPECT_EQ(events_, (std::vector<std::string>{"+JccHed", "+FormQTH", "+Form2", "+Prt_Box", "+Form5", "+Form11",
                                                 "+Wildx1"}));
    ASSERT_TRUE(Form_In);
    ASSERT_TRUE(ClockF);
    EXPECT_EQ(ClockF->parent(), main.get());
    events_.clear();
    EndNubrixw(std::move(main));
    EXPECT_EQ(events_, (std::vector<std::string>{"-Wildx1", "-Form11", "-Form5", "-Prt_Box", "-Form2", "-FormQTH",
                                                 "-JccHed"}));
    EXPECT_EQ(ClockF, nullptr);
    EXPECT_EQ(Form_In, nullptr);
}

TEST_F(StartListTest, AFailedStartMakesNoneAndAMainWindowThatGoesTakesItsWindowsAlong)
{
    makeLog(1);
    QFile::remove(dir("prog/help/index.html"));
    MessageWatch watch;
    EXPECT_FALSE(StartNubrixw(StartOptions{dir("prog/Nubrixw"), {dir("data/NUBRIX.MST")}}));
    EXPECT_TRUE(events_.empty());

    QFile::copy(QStringLiteral(NUBRIX_TEST_DATA "/../../help/index.html"), dir("prog/help/index.html"));
    start();
    main.reset(); // without the program block's end
    EXPECT_EQ(ClockF, nullptr);
    EXPECT_EQ(Form_In, nullptr);
}
