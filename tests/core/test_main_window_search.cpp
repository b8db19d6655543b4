// The main window's searches by menu item: callsign, area code with the
// area list, record number, and a text towards older and newer records.
#include "test_main_window_fixture.h"
#include "ModalScript.h"

#include "core/ByteLimitedEdit.h"
#include "core/InputWindow.h"

#include <QAction>
#include <QLabel>

using namespace gridtest;
using modaltest::ModalScript;

namespace {

// Builds a log from given callsigns and codes, starts the program on it and keeps a pointer to the
// edit window, where the searches by callsign, code and number show their record.
class Searches : public GridTest {
protected:
    // A log of (callsign, code) pairs, oldest first.
    void startOn(const std::vector<std::pair<std::string, std::string>>& qsos)
    {
        // makeLog creates an empty log, which is then opened directly through the engine to append
        // the records. It is closed again before start(), so the program opens a finished file.
        makeLog(std::vector<Qso>{});
        auto b = std::make_unique<LogBlock>();
        ASSERT_EQ(NubrixOpen(nullptr, b.get(), dataPath().c_str(), 33), 0);
        // Date and time are the same for all records, so their order comes from the order of
        // appending: the first pair becomes record 1.
        for (const auto& [call, code] : qsos) {
            enginetest::fillQso(*b, call, "24/05/01", "12:00J", code);
            int answer = 0;
            ASSERT_EQ(ZVK_append(b.get(), 16, &answer), 0);
        }
        ASSERT_EQ(NubrixClose(b.get(), 0), 0);
        start();
        watch_.reset();
        edit = InputWindows[kEditWindowNo];
        ASSERT_NE(edit, nullptr);
    }
    // Stands for picking a menu item, so the item must exist and be enabled first. A failed
    // assertion leaves this helper, not the calling test.
    void trigger(const char* name)
    {
        QAction* a = main->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        ASSERT_TRUE(a->isEnabled()) << name;
        a->trigger();
    }
    // Goes through the model, so the answer is a record number whichever way the grid is sorted.
    int selectedRecord() const { return model->RecordOfGridRow(grid->Row()); }
    InputWindow* edit = nullptr;
};

} // namespace

TEST_F(Searches, CallsignWithSeveralMatchesAndNone)
{
    startOn({{"JA1AA", "1001"}, {"JA1BB", "1001"}, {"JA1AA", "1002"}});
    {
        ModalScript script;
        // One trigger asks twice: JA9ZZ brings up the box for no match, then the prompt returns
        // and takes JA1AA.
        script.line(QStringLiteral("JA9ZZ")).line(QStringLiteral("JA1AA"));
        trigger("KC1");
        EXPECT_EQ(script.boxes, QStringList{QStringLiteral("該当データがありません")});
        EXPECT_EQ(script.captions, QStringList{QStringLiteral("JA9ZZ")});
        EXPECT_EQ(script.lines.size(), 2);
        EXPECT_TRUE(edit->isVisible());
        EXPECT_EQ(edit->EditSource, 16);
        // Records 1 and 3 both match, so the label says there are several instead of giving a
        // record number.
        EXPECT_EQ(edit->FirstLbl->text(), QStringLiteral("[JA1AA]は複数あります"));
        EXPECT_EQ(edit->Items[ItCall]->text().trimmed(), QStringLiteral("JA1AA"));
        edit->close();
    }

    ModalScript one;
    one.line(QStringLiteral("JA1BB"));
    trigger("KC1");
    // With a single match the record itself is loaded, and the label gives its number.
    EXPECT_EQ(edit->EditRecordNo, 2);
    EXPECT_EQ(edit->FirstLbl->text(), QStringLiteral("No2"));
    edit->close();
}

TEST_F(Searches, AreaCodeFromTheListStepsToItsClass)
{
    startOn({{"JA1AA", "10010"}, {"JA1BB", "100105"}, {"JA1CC", "100201"}, {"JA1DD", "1003"}});
    std::vector<char> asked;
    std::string chosen;
    const auto saved = MainWindow::ShowAreaCodeList;
    // The hook reads chosen by reference, so each case below sets its answer without a new hook.
    // It returns the picked code in place of a real list.
    MainWindow::ShowAreaCodeList = [&](char area) {
        asked.push_back(area);
        return chosen;
    };
    const struct {
        const char* chosen;
        int record; // 0: not found
    } cases[] = {
        {"1001", 2}, // a city: its county-coded neighbour is stepped over to the ward
        {"10010", 1}, // a county: found at once
        {"1002", 3}, // a city with one ward
        {"10020", 0}, // a county with only a ward of another class
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        chosen = c.chosen;
        // Reset so that a search without result cannot pass on the record number left by the case
        // before.
        edit->EditRecordNo = 0;
        ModalScript script;
        // A single digit is no code yet: it names the area and opens the list through the hook.
        // The code returned from there is what gets sought.
        script.line(QStringLiteral("1"));
        trigger("KJ1");
        if (c.record) {
            EXPECT_TRUE(script.boxes.isEmpty());
            EXPECT_EQ(edit->EditRecordNo, c.record);
            EXPECT_EQ(edit->EditSource, 17);
        } else {
            // 100201 does begin with 10020, but a match on the first digits is not enough when the
            // class differs.
            EXPECT_EQ(script.boxes, QStringList{QStringLiteral("該当データがありません")});
            EXPECT_EQ(edit->EditRecordNo, 0);
        }
        edit->close();
    }
    // One call for each of the four cases, all with the digit typed.
    EXPECT_EQ(asked, std::vector<char>(4, '1'));
    // Typed codes are sought as they are.
    ModalScript typed;
    typed.line(QStringLiteral("1003"));
    trigger("KJ1");
    EXPECT_EQ(edit->EditRecordNo, 4);
    edit->close();
    MainWindow::ShowAreaCodeList = saved;
}

TEST_F(Searches, RecordNumberSelectsItsRowInEitherOrder)
{
    startOn({{"JA1AA", "1001"}, {"JA1BB", "1001"}, {"JA1CC", "1001"}, {"JA1DD", "1001"}});
    for (const bool descending : {false, true}) {
        SCOPED_TRACE(descending);
        // The first pass runs in the order the program starts with; N25 turns it round for the
        // second.
        if (descending)
            trigger("N25");
        ASSERT_EQ(model->Descending(), descending);
        ModalScript script;
        script.line(QStringLiteral("2"));
        trigger("KR2");
        // Row 1 is the newest record when descending, so record 2 of 4 lies in row 3.
        EXPECT_EQ(grid->Row(), descending ? 4 - 2 + 1 : 2);
        EXPECT_EQ(selectedRecord(), 2);
        EXPECT_EQ(edit->EditRecordNo, 2);
        EXPECT_EQ(edit->EditSource, 24);
        edit->close();
    }
}

TEST_F(Searches, TextTowardsOlderAndNewerStopsAtBothEnds)
{
    startOn({{"JA1AA", "1001"}, {"JA1XB", "1001"}, {"JA1AC", "1001"}, {"JA1XD", "1001"}, {"JA1AE", "1001"}});
    // Searching on needs a text from an earlier search, so the item is off at first.
    EXPECT_FALSE(main->findChild<QAction*>(QStringLiteral("S2"))->isEnabled());
    {
        ModalScript script;
        script.line(QStringLiteral("XB"));
        trigger("V1");
        EXPECT_EQ(selectedRecord(), 2);
        EXPECT_EQ(grid->Col(), ItCall);
        EXPECT_TRUE(script.boxes.isEmpty());
    }
    {
        ModalScript script;
        script.line(QStringLiteral("JA1X"));
        trigger("V1");
        // Record 2 was selected, yet 4 is found: a new text is sought from the newest record on,
        // not from the selection.
        EXPECT_EQ(selectedRecord(), 4);
    }
    trigger("S2");
    // The same text is taken further back without a prompt: 2 is the next older record with JA1X.
    EXPECT_EQ(selectedRecord(), 2);
    {
        ModalScript script;
        trigger("S2");
        EXPECT_EQ(script.boxes, QStringList{QStringLiteral("該当データがありません")});
        // A search without result leaves the selection where it was.
        EXPECT_EQ(selectedRecord(), 2);
    }
    trigger("P1");
    // The other direction uses the same text and starts from the selected record 2.
    EXPECT_EQ(selectedRecord(), 4);
    {
        ModalScript script;
        trigger("P1");
        EXPECT_EQ(script.boxes, QStringList{QStringLiteral("該当データがありません")});
    }
    // From the newest record towards newer there is nothing.
    main->VwrGrid1->SetRow(main->ViewerRowOf(5));
    {
        ModalScript script;
        trigger("P1");
        EXPECT_EQ(script.boxes, QStringList{QStringLiteral("該当データがありません")});
    }
    // A text in another item: its column is selected.
    {
        ModalScript script;
        script.line(QStringLiteral("Taro"));
        trigger("V1");
        // The newest record is found first again, this time through its name.
        EXPECT_EQ(selectedRecord(), 5);
        EXPECT_EQ(grid->Col(), ItName);
    }
}
