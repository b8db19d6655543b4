// The index list and the call memo over a started main window: rows along
// each index with the wrap at both ends and the edit window following, the
// list of each main-window search reached through the edit window; the
// memo's rows into LOG A with the kHz rule; their rules without windows.
#include "core/ByteLimitedEdit.h"
#include "core/InputWindow.h"
#include "core/Program.h"
#include "search/CallMemo.h"
#include "search/CallMemoRules.h"
#include "search/IndexList.h"
#include "tests/core/ModalScript.h"
#include "tests/core/test_main_window_fixture.h"

#include <QAction>
#include <QHeaderView>
#include <QPushButton>

#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

using namespace gridtest;

// What follows the first point is replaced by the kHz digits, so 14.195.5 with 1 gives 14.1, and a
// frequency without a point gets one. A blank frequency, an empty kHz or one with a letter leaves
// the text alone. The result is cut to the width: 1200.1234567 at width 8 becomes 1200.123.
TEST(CallMemoRules, KhzGoesOntoAFrequencyOnly)
{
    const struct {
        const char *freq, *khz;
        int width;
        const char* want;
    } cases[] = {
        {"7.000", "025", 10, "7.025"},   {"14", "025", 10, "14.025"},        {"14.195.5", "1", 10, "14.1"},
        {"", "025", 10, ""},             {"   ", "025", 10, "   "},          {"7.000", "x25", 10, "7.000"},
        {"7.000", "", 10, "7.000"},      {"1200.000", "1234567", 8, "1200.123"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MemoFrequency(c.freq, c.khz, c.width), c.want) << c.freq << " + " << c.khz;
}

TEST(CallMemoRules, ATakenRowLeavesTheLastEmptyAndLayoutsReadWidths)
{
    std::vector<MemoRow> rows(20);
    for (int i = 0; i < 20; ++i)
        rows[std::size_t(i)].call = "C" + std::to_string(i);
    // Taking the last row has nothing to pull up, so it is just emptied. Taking row 0 afterwards
    // moves all the others up by one, and the blank from row 19 lands in row 18.
    RemoveMemoRow(rows, 19);
    EXPECT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[18].call, "C18");
    EXPECT_EQ(rows[19].call, "");
    RemoveMemoRow(rows, 0);
    EXPECT_EQ(rows[0].call, "C1");
    EXPECT_EQ(rows[18].call, "");
    // The third number is the window width and the column widths start at the fifth. A column of 5
    // is replaced by 64, 100 is kept, and the missing third column gets 64 as well.
    const MemoLayout l = ParseMemoLayout("1,2,300,200,5,100");
    EXPECT_EQ(l.width, 300);
    EXPECT_EQ(l.columns, (std::array<int, 3>{64, 100, 64}));
    EXPECT_EQ(FormatMemoLayout(ParseMemoLayout(kCallMemoLayoutDefault)), kCallMemoLayoutDefault);
}

namespace {

class LogToolsTest : public GridTest {
protected:
    void SetUp() override
    {
        // Registration has to come before a test calls start(), after which TheIndexList and
        // TheCallMemo are expected to exist.
        GridTest::SetUp();
        RegisterIndexList();
        RegisterCallMemo();
    }
    void TearDown() override
    {
        if (main && main->isVisible()) {
            main->ExitRequested = 1;
            main->close();
        }
        GridTest::TearDown();
        // The hooks are static and would carry over into later tests. They are cleared last, so
        // that closing the main window and the base teardown can still reach the release hooks.
        CreateIndexList = ReleaseIndexList = CreateCallMemo = ReleaseCallMemo = nullptr;
        InputWindow::ShowIndexList = nullptr;
        InputWindow::ShowCallMemo = nullptr;
    }
    std::vector<int> rows() { return {TheIndexList->RowRecNo.begin(), TheIndexList->RowRecNo.end()}; }
    QString cell(int row, int col) { return TheIndexList->Grid1->model()->index(row, col).data().toString().trimmed(); }
};

std::vector<gridtest::Qso> twelve()
{
    // Callsign order differs from entry order.
    std::vector<gridtest::Qso> q;
    // Sorted by callsign the record numbers run 12, 2, 4, 6, 8, 10, 11, 9, 7, 5, 3, 1; the
    // expected rows of the callsign lists come from this sequence.
    for (const char* c :
         {"JA1LLL", "JA1BBB", "JA1KKK", "JA1CCC", "JA1JJJ", "JA1DDD", "JA1III", "JA1EEE", "JA1HHH", "JA1FFF",
          "JA1GGG", "JA1AAA"})
        q.push_back({c});
    return q;
}

} // namespace

TEST_F(LogToolsTest, TheIndexListWrapsAtTheEndsAndTheEditWindowFollows)
{
    makeLog(twelve());
    start();
    ASSERT_NE(TheIndexList, nullptr);
    IndexList& list = *TheIndexList;
    list.Kind = 24;
    // Refill starts from the record the log stands on, so the read has to come first. Kind 24 is
    // entry order, which makes record 3 the first row and 12 the tenth.
    ASSERT_EQ(ZVK_read(&LOG, 3, 3), 0);
    ASSERT_TRUE(list.Refill());
    EXPECT_EQ(rows(), (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    InputWindow& edit = *InputWindows[kEditWindowNo];
    EXPECT_EQ(edit.EditRecordNo, 3);
    EXPECT_EQ(edit.CallsEd->text().trimmed(), QStringLiteral("JA1KKK"));
    // Down on row 10 at the last record: record 1 comes in as row 10.
    list.RowClick(9);
    EXPECT_EQ(edit.EditRecordNo, 12);
    list.LineMove(1);
    EXPECT_EQ(rows(), (std::vector<int>{4, 5, 6, 7, 8, 9, 10, 11, 12, 1}));
    EXPECT_EQ(list.CurrentRow(), 9);
    EXPECT_EQ(edit.EditRecordNo, 1);
    EXPECT_EQ(edit.FirstLbl->text(), QStringLiteral("No1"));
    // Up on row 1 scrolls back; Page Down goes nine on from row 1.
    list.RowClick(0);
    // Record 4 is in row 1 here, so moving up scrolls record 3 in at the top.
    list.LineMove(-1);
    EXPECT_EQ(rows().front(), 3);
    // Nine on from record 3 is 12, so the former last row becomes the first and one row is shared
    // between the pages. The rest wraps to 1 to 9, and Page Up goes back nine to 3.
    list.PageMove(1);
    EXPECT_EQ(rows(), (std::vector<int>{12, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    list.PageMove(-1);
    EXPECT_EQ(rows().front(), 3);

    // Callsign order: the rows follow the callsigns, wrapping after the last.
    list.Kind = 16;
    // Six callsigns, JA1GGG to JA1LLL, are left in the order from here, so the remaining four rows
    // wrap round to JA1AAA.
    ASSERT_EQ(ZVK_read(&LOG, 11, 3), 0); // JA1GGG
    ASSERT_TRUE(list.Refill());
    QStringList calls;
    for (int r = 0; r < IndexList::kRows; ++r)
        calls << cell(r, 1);
    EXPECT_EQ(calls.join(QLatin1Char(',')),
              QStringLiteral("JA1GGG,JA1HHH,JA1III,JA1JJJ,JA1KKK,JA1LLL,JA1AAA,JA1BBB,JA1CCC,JA1DDD"));
}

TEST_F(LogToolsTest, EachSearchOfTheMainMenuPagesItsIndexFromTheEditWindow)
{
    // Twelve QSOs: callsign, code and entry order all differ (record n has
    // the code 10(13-n)).
    makeLog(std::vector<gridtest::Qso>{});
    {
        // The log is filled through a block of its own and closed again before start(), so the
        // main window opens a finished log.
        auto b = std::make_unique<LogBlock>();
        ASSERT_EQ(NubrixOpen(nullptr, b.get(), dataPath().c_str(), 33), 0);
        int n = 0;
        for (const gridtest::Qso& q : twelve()) {
            ++n;
            // Record 1 gets code 1012 and record 12 gets 1001, so code order is entry order
            // reversed. The search for 1005 therefore starts at record 8, runs down to 1 and wraps
            // to 12 and 11.
            enginetest::fillQso(*b, q.call, "24/05/01", "12:00J", std::to_string(1000 + 13 - n));
            int answer = 0;
            ASSERT_EQ(ZVK_append(b.get(), 16, &answer), 0);
        }
        ASSERT_EQ(NubrixClose(b.get(), 0), 0);
    }
    start();
    InputWindow* edit = InputWindows[kEditWindowNo];
    ASSERT_NE(edit, nullptr);
    const struct {
        const char* item; // the search menu's
        const char* typed;
        int source;
        const char* title;
        std::vector<int> rows, paged; // before and after Page Down
    } cases[] = {
        {"KC1", "JA1GGG", 16, "コールサイン順一覧", {11, 9, 7, 5, 3, 1, 12, 2, 4, 6}, {6, 8, 10, 11, 9, 7, 5, 3, 1, 12}},
        {"KJ1", "1005", 17, "JCC/Gコード順一覧", {8, 7, 6, 5, 4, 3, 2, 1, 12, 11}, {11, 10, 9, 8, 7, 6, 5, 4, 3, 2}},
        {"KR2", "11", 24, "入力順一覧", {11, 12, 1, 2, 3, 4, 5, 6, 7, 8}, {8, 9, 10, 11, 12, 1, 2, 3, 4, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        {
            // The script must be in place before the trigger, because the menu item asks for its
            // text in a modal prompt. The inner scope ends the script before the index list comes
            // up.
            modaltest::ModalScript script;
            script.line(QString::fromUtf8(c.typed));
            QAction* a = main->findChild<QAction*>(QString::fromLatin1(c.item));
            ASSERT_NE(a, nullptr);
            ASSERT_TRUE(a->isEnabled());
            a->trigger();
        }
        ASSERT_TRUE(edit->isVisible());
        EXPECT_EQ(edit->EditSource, c.source);
        bool shown = false;
        QString title, callTitle;
        std::vector<int> before, after;
        int followed = 0;
        // The button's click returns only once the list is closed, so the look at the list, Page
        // Down and Escape are queued beforehand. What they see is stored in locals and checked
        // after the click.
        QTimer::singleShot(0, [&] {
            shown = TheIndexList->isVisible();
            title = TheIndexList->windowTitle();
            callTitle = TheIndexList->Grid1->model()->headerData(1, Qt::Horizontal).toString();
            before = rows();
            QTest::keyClick(TheIndexList->Grid1, Qt::Key_PageDown);
            after = rows();
            followed = edit->EditRecordNo;
            QTest::keyClick(TheIndexList->Grid1, Qt::Key_Escape);
        });
        // The edit window's NextLOG button.
        edit->Qbtn[16]->click();
        EXPECT_TRUE(shown);
        EXPECT_FALSE(TheIndexList->isVisible());
        EXPECT_EQ(title, QString::fromUtf8(c.title));
        EXPECT_EQ(callTitle, QStringLiteral("Call"));
        EXPECT_EQ(before, c.rows);
        EXPECT_EQ(after, c.paged);
        // Paging makes the first row of the new page the edited record, and the edit window keeps
        // it after the list has closed.
        EXPECT_EQ(followed, c.paged.front());
        EXPECT_EQ(edit->EditRecordNo, c.paged.front());
        // Closed so that the visibility check of the next case proves that its own search opened
        // the window.
        edit->close();
    }
}

TEST_F(LogToolsTest, AnEmptyLogShowsNoRowsAndNoList)
{
    makeLog(0);
    start();
    ASSERT_NE(TheIndexList, nullptr);
    TheIndexList->RowRecNo.fill(7); // as a former showing left them
    EXPECT_FALSE(TheIndexList->Refill());
    EXPECT_EQ(rows(), std::vector<int>(10, 0));
    EXPECT_EQ(cell(0, 0), QString());
    bool shown = false;
    // The reject keeps the test from hanging should the list come up after all.
    QTimer::singleShot(0, [&] {
        shown = TheIndexList->isVisible();
        TheIndexList->reject();
    });
    EXPECT_EQ(TheIndexList->ShowIndexList(24), 0);
    EXPECT_FALSE(shown);
    // With no modal wait the queued step has not run yet. It is run here, while the local it
    // writes to is still alive.
    QApplication::processEvents();
}

TEST_F(LogToolsTest, TheIndexListTitlesItsKind)
{
    makeLog(3);
    start();
    // Kind 99 stands for a number with no title of its own and falls back to the entry-order
    // title.
    for (auto [kind, title] : {std::pair{16, "コールサイン順一覧"}, {17, "JCC/Gコード順一覧"}, {99, "入力順一覧"}}) {
        QTimer::singleShot(0, [] { TheIndexList->reject(); });
        TheIndexList->ShowIndexList(kind);
        EXPECT_EQ(TheIndexList->windowTitle(), QString::fromUtf8(title));
    }
}

TEST_F(LogToolsTest, TheMemoPutsItsRowIntoTheActiveLogWindow)
{
    makeLog(1);
    start();
    ASSERT_NE(TheCallMemo, nullptr);
    CallMemo& memo = *TheCallMemo;
    InputWindow& a = *InputWindows[0];
    // The target is given directly, so the test does not depend on which window the desktop has
    // made active.
    memo.TargetWindow = [&a] { return &a; };
    memo.FreqWidth = 7;
    auto put = [&](int row, const char* call, const char* khz) {
        memo.PopGrid->item(row, 1)->setText(QString::fromLatin1(call));
        memo.PopGrid->item(row, 2)->setText(QString::fromLatin1(khz));
    };
    put(0, "JA1ZZZ", "025");
    a.FreqEd->SetTextLimited(QStringLiteral("7.000"));
    ASSERT_TRUE(memo.TakeRow(0));
    EXPECT_EQ(a.CallsEd->text(), QStringLiteral("JA1ZZZ"));
    EXPECT_EQ(a.FreqEd->text(), QStringLiteral("7.025"));
    EXPECT_TRUE(memo.Used);
    // No frequency yet: kHz alone makes none.
    a.FreqEd->clear();
    ASSERT_TRUE(memo.TakeRow(0));
    EXPECT_EQ(a.FreqEd->text(), QString());
    // Taken rows go with KSet27; the last row does not stay twice.
    memo.ClearTaken = true;
    // Taking row 18 pulls JA9LAST up from row 19, and row 19 must then be empty instead of keeping
    // a second copy.
    put(19, "JA9LAST", "");
    put(18, "JA8NEXT", "");
    ASSERT_TRUE(memo.TakeRow(18));
    EXPECT_EQ(memo.Cell(18, 1), QStringLiteral("JA9LAST"));
    EXPECT_EQ(memo.Cell(19, 1), QString());
    // No enabled window: nothing is taken.
    memo.TargetWindow = [] { return nullptr; };
    EXPECT_FALSE(memo.TakeRow(0));
}

TEST_F(LogToolsTest, TheMemoTypesCallsignsAsTheInputWindowDoes)
{
    makeLog(1);
    start();
    CallMemo& memo = *TheCallMemo;
    memo.SpaceToSlash = true;
    memo.show();
    auto type = [&](int column, const QString& keys) {
        // Qt deletes a closed cell editor later, through the event loop. Without this flush
        // findChild could return the editor of the previous call.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        memo.PopGrid->setCurrentCell(2, column);
        memo.PopGrid->edit(memo.PopGrid->model()->index(2, column));
        auto* editor = memo.PopGrid->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor, keys);
        // Tab commits the editor's text to the cell, which the checks then read.
        QTest::keyClick(editor, Qt::Key_Tab);
    };
    // Letters are raised to capitals and, with SpaceToSlash on, the blank becomes a slash; in the
    // kHz column the letters are dropped and the digits stay.
    type(1, QStringLiteral("ja1abc p"));
    EXPECT_EQ(memo.Cell(2, 1), QStringLiteral("JA1ABC/P"));
    type(2, QStringLiteral("0a2b5"));
    EXPECT_EQ(memo.Cell(2, 2), QStringLiteral("025"));
    memo.close();
}
