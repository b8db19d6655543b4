// The grid's popup hands the selected record to the active input window;
// F1 in the grid's jump dialog asks for its help page.
#include "test_main_window_fixture.h"

#include "core/LineInputDialog.h"
#include "core/InputWindow.h"
#include "core/ByteLimitedEdit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

using namespace gridtest;

namespace {

// The six texts that go from a record into the input window. The order differs from that of
// items(): here the code comes before the name.
struct Stored {
    std::string call, code, name, qth, remarks1, remarks2;
};

class HandOverTest : public GridTest {
protected:
    // A log of these QSOs, oldest first.
    void makeStoredLog(const std::vector<Stored>& qsos)
    {
        // An empty log is created first, then filled through a block of its own. That block is
        // closed before start(), so the window opens a finished log.
        makeLog(std::vector<Qso>{});
        auto b = std::make_unique<LogBlock>();
        ASSERT_EQ(NubrixOpen(nullptr, b.get(), dataPath().c_str(), 33), 0);
        for (const Stored& q : qsos) {
            enginetest::fillQso(*b, q.call, "24/05/01", "12:00J", q.code, "7.026", q.remarks1);
            // The call above carries callsign, code and first remarks; the remaining three are set
            // one by one before the record is appended.
            enginetest::setVar(b->Qso, VName, q.name);
            enginetest::setVar(b->Qso, VQth, q.qth);
            enginetest::setVar(b->Qso, VRemarks2, q.remarks2);
            int answer = 0;
            ASSERT_EQ(ZVK_append(b.get(), 16, &answer), 0);
        }
        ASSERT_EQ(NubrixClose(b.get(), 0), 0);
    }
    // Starts on that log with LOG A the active input window.
    InputWindow* startOn(const std::vector<Stored>& qsos)
    {
        makeStoredLog(qsos);
        start();
        main->ActiveInputNo = 0;
        return InputWindows[0];
    }
    // Looked up by its object name, so the tests use the menu's own action.
    QAction* n11() const { return main->PMenu1->findChild<QAction*>(QStringLiteral("N11")); }
    // Goes through the record number, so a test does not depend on the row order.
    void selectRecord(int record) { grid->SetRow(main->ViewerRowOf(record)); }
    static std::vector<QString> items(const InputWindow& w)
    {
        return {w.CallsEd->text(), w.NameEd->text(), w.CodeEd->text(),
                w.QthEd->text(),   w.Rmk1Ed->text(), w.Rmk2Ed->text()};
    }
};

} // namespace

TEST_F(HandOverTest, N11IsOfferedOnlyForAShownLogWindow)
{
    InputWindow* logA = startOn({{"JA1ABC", "1001", "Taro", "Tokyo", "", ""}});
    ASSERT_TRUE(logA);
    const struct {
        int active;
        bool shown;
        bool enabled;
    } cases[] = {{0, false, false}, {0, true, true}, {kEditWindowNo, true, false}, {kConditionFormNo, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.active);
        logA->setVisible(c.shown);
        main->ActiveInputNo = c.active;
        // The popup handler sets the action's state, so it must run after the visibility and the
        // active number of the case are set. LOG A is visible in the last two cases too, but N11
        // stays off because another window is the active one.
        main->PMenu1Popup();
        EXPECT_EQ(n11()->isEnabled(), c.enabled);
    }
}

TEST_F(HandOverTest, N11HandsEveryItemOfTheSelectedRecordAndKeepsWhatIsBlank)
{
    InputWindow* logA = startOn({
        {"JA1ABC", "1001", "Taro", "Tokyo", "first rmk", "second rmk"},
        {"JA2XYZ/2", "2002", "Jiro", "Nagoya", "", ""},
    });
    ASSERT_TRUE(logA);

    // Record 1 is not the newest, so the handed texts must come from the selected row.
    selectRecord(1);
    n11()->trigger();
    EXPECT_TRUE(logA->isVisible());
    EXPECT_EQ(items(*logA), (std::vector<QString>{"JA1ABC", "Taro", "1001", "Tokyo", "first rmk", "second rmk"}));

    // The second record's remarks are blank: the first one's stay.
    selectRecord(2);
    n11()->trigger();
    EXPECT_EQ(items(*logA), (std::vector<QString>{"JA2XYZ/2", "Jiro", "2002", "Nagoya", "first rmk", "second rmk"}));
    // Handing over reads the record, which makes it the log's current one.
    EXPECT_EQ(LOG.CurRecNo(), 2);
}

TEST_F(HandOverTest, SingleTagsHandOneItemAndNoTagOnlyReads)
{
    InputWindow* logA = startOn({
        {"JA1ABC", "1001", "Taro", "Tokyo", "r1", "r2"},
        {"JA3QQQ", "3003", "Saburo", "Osaka", "x1", "x2"},
    });
    ASSERT_TRUE(logA);
    selectRecord(1);
    const struct {
        int tag;
        std::vector<QString> after;
    } cases[] = {
        {0, {"", "", "", "", "", ""}},
        {1, {"", "", "", "", "", "r2"}},
        {2, {"", "", "", "", "r1", "r2"}},
        {3, {"", "", "1001", "Tokyo", "r1", "r2"}},
        {4, {"", "Taro", "1001", "Tokyo", "r1", "r2"}},
        {5, {"JA1ABC", "Taro", "1001", "Tokyo", "r1", "r2"}},
    };
    // The window is not cleared between the tags, so the texts add up and each step shows what its
    // tag brought. Tag 3 brings code and QTH together; tag 0 makes the record current and hands
    // nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        main->N23Click(c.tag);
        EXPECT_EQ(LOG.CurRecNo(), 1);
        EXPECT_EQ(items(*logA), c.after);
    }
}

TEST_F(HandOverTest, F1InTheJumpDialogAsksForItsHelpContext)
{
    startOn({{"JA1ABC", "1001", "Taro", "Tokyo", "", ""}});
    std::vector<std::pair<unsigned, quintptr>> requests;
    SetHelpHook([&requests](unsigned command, quintptr data) {
        requests.emplace_back(command, data);
        return true;
    });
    // KT1Click(2) does not return while its modal dialog is open, so the keys are scheduled before
    // the call and sent from the dialog's own event loop. Escape then closes it and lets the test
    // go on.
    QTimer::singleShot(0, [] {
        ASSERT_EQ(QApplication::activeModalWidget(), TheLineInputDialog);
        QTest::keyClick(TheLineInputDialog->Combo()->lineEdit(), Qt::Key_F1);
        QTest::keyClick(TheLineInputDialog->Combo()->lineEdit(), Qt::Key_Escape);
    });
    main->KT1Click(2);
    // The hook refers to the local list of requests, so it is removed before that list goes out of
    // scope.
    SetHelpHook({});
    EXPECT_EQ(requests, (std::vector<std::pair<unsigned, quintptr>>{{HH_HELP_CONTEXT, 69}}));
}
