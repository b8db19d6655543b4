// F1 asks for the help context of the control that gets the key, else of
// its nearest ancestor in its window that has one, else for the index.
#include "platform/Help.h"

#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

using namespace nubrix;

namespace {

using Request = std::pair<unsigned, quintptr>;

class HelpKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallHelpKey();
        SetHelpHook([this](unsigned command, quintptr data) {
            requests_.emplace_back(command, data);
            return true;
        });
    }
    void TearDown() override { SetHelpHook({}); }
    std::vector<Request> requests_;
};

} // namespace

TEST_F(HelpKeyTest, TheFocusedControlOrItsNearestAncestorWithAContextAsks)
{
    QDialog form;
    SetHelpContext(&form, 30);
    auto* group = new QGroupBox(&form);          // no context of its own
    auto* ownEdit = new QLineEdit(group);
    SetHelpContext(ownEdit, 31);
    auto* plainEdit = new QLineEdit(group);
    auto* panel = new QGroupBox(&form);
    SetHelpContext(panel, 40);
    auto* panelEdit = new QLineEdit(panel);
    // A window of its own inside the form stops the walk: the form's
    // number is not its number.
    auto* childWindow = new QDialog(&form);
    auto* childEdit = new QLineEdit(childWindow);
    QWidget bare;
    auto* bareEdit = new QLineEdit(&bare);

    const struct {
        const char* what;
        QWidget* target;
        Request expected;
    } cases[] = {
        {"a control's own context", ownEdit, {HH_HELP_CONTEXT, 31}},
        {"the form's context through a plain container", plainEdit, {HH_HELP_CONTEXT, 30}},
        {"the nearer of two ancestors", panelEdit, {HH_HELP_CONTEXT, 40}},
        {"the form itself", &form, {HH_HELP_CONTEXT, 30}},
        {"no context in its window: the index", childEdit, {HH_DISPLAY_TOPIC, 0}},
        {"no context anywhere: the index", bareEdit, {HH_DISPLAY_TOPIC, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        requests_.clear();
        QTest::keyClick(c.target, Qt::Key_F1);
        ASSERT_EQ(requests_.size(), 1u); // once, though the key would travel up to the parents
        EXPECT_EQ(requests_[0], c.expected);
    }
}

TEST_F(HelpKeyTest, OnlyAPlainF1AsksAndTheKeyGoesNoFurther)
{
    InstallHelpKey(); // a second install adds no second filter
    QLineEdit edit;
    SetHelpContext(&edit, 12);
    QTest::keyClick(&edit, Qt::Key_F1, Qt::ShiftModifier);
    QTest::keyClick(&edit, Qt::Key_F2);
    EXPECT_TRUE(requests_.empty());
    QTest::keyClick(&edit, Qt::Key_F1);
    EXPECT_EQ(requests_, (std::vector<Request>{{HH_HELP_CONTEXT, 12}}));
    EXPECT_EQ(HelpContextFrom(nullptr), 0);
}
