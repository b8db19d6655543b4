// The program block makes the windows of the start list after the main
// window, in their order, and releases them in reverse before it.
#include "test_main_window_fixture.h"

#include "core/LineInputDialog.h"
#include "core/ClockWindow.h"
#include "core/Program.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTranslator>

using namespace gridtest;

namespace {

// The pointers refer to the program's own hook variables, so assigning through them changes what a
// start calls.
struct HookSlot {
    const char* name;
    std::function<void()>* create;
    std::function<void()>* release;
};

// Swaps the create and release hooks for recorders, so events_ shows the order of calls without
// making the real windows. "+" marks a create, "-" a release.
class StartListTest : public GridTest {
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        for (const HookSlot& h : slots_) {
            // Saved before the overwrite, in slots_ order, which TearDown relies on to pair them
            // up again.
            saved_.emplace_back(*h.create, *h.release);
            *h.create = [this, h] { events_.push_back(std::string("+") + h.name); };
            *h.release = [this, h] { events_.push_back(std::string("-") + h.name); };
        }
    }
    void TearDown() override
    {
        // The recorders hold this, so they have to be out of the hooks before the fixture is
        // destroyed.
        for (std::size_t i = 0; i < std::size(slots_); ++i) {
            *slots_[i].create = saved_[i].first;
            *slots_[i].release = saved_[i].second;
        }
        GridTest::TearDown();
    }
    const HookSlot slots_[7] = {
        {"AreaCodeEntry", &MainWindow::CreateAreaCodeEntry, &MainWindow::ReleaseAreaCodeEntry},
        {"AreaQsoList", &CreateAreaQsoList, &ReleaseAreaQsoList},
        {"IndexList", &CreateIndexList, &ReleaseIndexList},
        {"PrintProgressBox", &CreatePrintProgressBox, &ReleasePrintProgressBox},
        {"CallMemo", &CreateCallMemo, &ReleaseCallMemo},
        {"RigAntTable", &CreateRigAntTable, &ReleaseRigAntTable},
        {"SuffixSearch", &CreateSuffixSearch, &ReleaseSuffixSearch},
    };
    std::vector<std::pair<std::function<void()>, std::function<void()>>> saved_;
    std::vector<std::string> events_;
};

} // namespace

TEST_F(StartListTest, MadeInOrderAfterTheMainWindowAndReleasedInReverse)
{
    makeLog(2);
    start();
    EXPECT_EQ(events_,
              (std::vector<std::string>{"+AreaCodeEntry", "+AreaQsoList", "+IndexList", "+PrintProgressBox",
                                        "+CallMemo", "+RigAntTable", "+SuffixSearch"}));
    // The line input dialog and the clock have no recorder here, so the real ones are made and
    // checked through their global pointers.
    ASSERT_TRUE(TheLineInputDialog);
    ASSERT_TRUE(TheClockWindow);
    EXPECT_EQ(TheClockWindow->parent(), main.get());
    // Drops the create events so that only the releases made by EndProgram, which takes over the
    // main window, are compared.
    events_.clear();
    EndProgram(std::move(main));
    EXPECT_EQ(events_,
              (std::vector<std::string>{"-SuffixSearch", "-RigAntTable", "-CallMemo", "-PrintProgressBox", "-IndexList",
                                        "-AreaQsoList", "-AreaCodeEntry"}));
    EXPECT_EQ(TheClockWindow, nullptr);
    EXPECT_EQ(TheLineInputDialog, nullptr);
}

TEST_F(StartListTest, AFailedStartMakesNoneAndAMainWindowThatGoesTakesItsWindowsAlong)
{
    makeLog(1);
    // With the help page gone the start fails; no hook, create or release, may have run by then.
    QFile::remove(dir("prog/help/index.html"));
    MessageWatch watch;
    EXPECT_FALSE(StartProgram(StartOptions{dir("prog/Nubrixw"), {dir("data/NUBRIX.MST")}}));
    EXPECT_TRUE(events_.empty());

    QFile::copy(QStringLiteral(NUBRIX_TEST_DATA "/../../help/index.html"), dir("prog/help/index.html"));
    start();
    // Destroying the main window alone has to clear the global pointers too; otherwise they would
    // point to windows that are gone.
    main.reset(); // without the program block's end
    EXPECT_EQ(TheClockWindow, nullptr);
    EXPECT_EQ(TheLineInputDialog, nullptr);
}

TEST(QtTranslations, QtsOwnButtonsAndDialogsSpeakJapanese)
{
    // The translator is installed for the whole application and belongs to the caller, who has to
    // remove and delete it.
    QTranslator* t = LoadQtTranslations();
    ASSERT_NE(t, nullptr) << "qt6-translations-l10n is installed by scripts/setup";
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Texts are taken while the translator is installed and compared after its removal, so a
    // failed check can't leave it behind for other tests.
    const QString yes = box.button(QMessageBox::Yes)->text(), cancel = box.button(QMessageBox::Cancel)->text();
    const QString lookIn = QCoreApplication::translate("QFileDialog", "Look in:");
    QCoreApplication::removeTranslator(t);
    delete t;
    EXPECT_TRUE(yes.contains(QStringLiteral("はい"))) << yes.toStdString();
    EXPECT_NE(cancel, QStringLiteral("Cancel"));
    EXPECT_NE(lookIn, QStringLiteral("Look in:"));
    EXPECT_EQ(QMessageBox(QMessageBox::NoIcon, {}, {}, QMessageBox::Yes).button(QMessageBox::Yes)->text(),
              QStringLiteral("&Yes"))
        << "removed again for the other tests";
}
