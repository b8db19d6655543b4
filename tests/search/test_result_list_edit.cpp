// The search result list over a started main window: a row edited in the
// edit window (and deleted there, packed at its close), QSL marks that reach
// the mirror, and a card's QR text opening its QSO.
#include "core/MirrorRules.h"
#include "core/InputWindow.h"
#include "tests/core/test_main_window_fixture.h"
#include "tests/core/test_input_window_fixture.h"
#include "core/LineInputDialog.h"
#include "search/ListSearchRules.h"
#include "search/ResultList.h"
#include "search/ResultModel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace gridtest;

namespace {

// Runs the result list against the global log of a started main window, together with the edit
// window and the hooks that open the lists. Those windows keep their caller waiting until they
// close, so each test queues the operator's actions on a zero timer first and then makes the call
// that opens the window. By the time the call returns, the window has closed and its results can
// be checked. Tests that register the main window's static hooks set them back to null at the end.
class ListEditTest : public GridTest {
protected:
    void TearDown() override
    {
        // The list works on the global log and the main window's settings, so it goes before both
        // are taken down.
        list.reset();
        LogBusy = 0;
        if (main && main->isVisible()) {
            main->ExitRequested = 1;
            main->close();
        }
        GridTest::TearDown();
    }
    void startWith(const std::vector<Qso>& qsos)
    {
        makeLog(qsos);
        start();
        watch_.reset();
        ASSERT_NE(InputWindows[kEditWindowNo], nullptr);
        list = std::make_unique<ResultList>(LOG, *main->MainAccess);
    }
    std::string callOf(int n)
    {
        // A record that cannot be read gives "none", which cannot be mistaken for a callsign in
        // these logs.
        QsoRecord q{};
        return ZVK_readv(&LOG, n, &q) == 0 ? enginetest::trim(q.Call) : "none";
    }
    std::string rowCall(int row) { return toCp932(list->Model->index(row, 1).data().toString().trimmed()); }
    // Runs what the operator does in the edit window once it is up.
    template <class F> void whenEditWindowShows(F f)
    {
        // The close at the end is what lets the waiting call return. What f captures by reference
        // must therefore live until that call is over.
        QTimer::singleShot(0, [f] {
            InputWindow& e = *InputWindows[kEditWindowNo];
            EXPECT_TRUE(e.isVisible());
            f(e);
            e.close();
        });
    }
    std::unique_ptr<ResultList> list;
};

std::vector<Qso> sixCalls()
{
    std::vector<Qso> q;
    // The calls are added in order, so JA1AAA is record 1 and JA1FFF record 6.
    for (const char* c : {"JA1AAA", "JA1BBB", "JA1CCC", "JA1DDD", "JA1EEE", "JA1FFF"})
        q.push_back({c});
    return q;
}

TEST_F(ListEditTest, ARowDeletedInTheEditWindowLeavesTheListAfterThePack)
{
    startWith(sixCalls());
    list->ResultRecNo = {2, 5, 3, 6};
    list->show();
    // Row 1 is record 5, JA1EEE; the mark has to stay with that call when the records are
    // renumbered.
    list->ToggleMark(1);
    inputtest::BoxWatch box;
    int shownRecord = 0;
    QString label;
    whenEditWindowShows([&](InputWindow& e) {
        shownRecord = e.EditRecordNo;
        label = e.FirstLbl->text();
        // This only notes the delete. The record is still in the log here and goes when the window
        // closes.
        e.KK2Click();
        EXPECT_TRUE(e.DeletePending);
    });
    // Row 2 of {2, 5, 3, 6} is record 3, the one that the window must open.
    list->JkGridDblClick(2, 1);
    EXPECT_EQ(shownRecord, 3);
    EXPECT_EQ(label, QStringLiteral("No3"));
    ASSERT_EQ(LOG.RecordCount(), 5);
    // Record 3 is gone; 5 and 6 are now 4 and 5, and the mark stayed with JA1EEE.
    EXPECT_EQ(list->ResultRecNo, (std::vector<int>{2, 4, 5}));
    EXPECT_EQ(list->RowMark, (std::vector<char>{0, 1, 0}));
    const char* calls[] = {"JA1BBB", "JA1EEE", "JA1FFF"};
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(rowCall(r), calls[r]);
    // Reads the log itself, to show that the record moved there and not just in the list.
    EXPECT_EQ(callOf(4), "JA1EEE");
}

TEST_F(ListEditTest, AnEditWithoutDeleteKeepsTheRows)
{
    startWith(sixCalls());
    list->ResultRecNo = {4, 1};
    list->show();
    int shownRecord = 0;
    whenEditWindowShows([&](InputWindow& e) { shownRecord = e.EditRecordNo; });
    list->JkGrid->setFocus();
    list->JkGrid->setCurrentIndex(list->Model->index(0, 1));
    // No choice is asked for here, so Enter opens the row in the edit window and the list stays
    // open.
    QTest::keyClick(list->JkGrid, Qt::Key_Return);
    EXPECT_EQ(shownRecord, 4);
    EXPECT_EQ(list->ResultRecNo, (std::vector<int>{4, 1}));
    EXPECT_EQ(LOG.RecordCount(), 6);
    EXPECT_TRUE(list->isVisible());
}

TEST_F(ListEditTest, MarksReachTheMirror)
{
    QDir().mkpath(dir("mirror"));
    // The settings are written before the main window starts, as it has to find them then.
    setting("Kankyo", "QDB2", toCp932(dir("mirror")));
    // 2048 is 2 to the power 11, so this turns on entry 11 of RigComUse, which is checked after
    // the start.
    setting("RigCom", "Use", "2048");
    startWith(sixCalls());
    ASSERT_TRUE(TheEnvSettings.RigComUse[11]);
    list->ResultRecNo = {2, 4};
    list->show();
    list->JkGrid->setFocus();
    list->JkGrid->setCurrentIndex(list->Model->index(1, 1));
    QTest::keyClick(list->JkGrid, Qt::Key_3, Qt::ShiftModifier);
    QsoRecord q{};
    ASSERT_EQ(ZVK_readv(&LOG, 4, &q), 0);
    EXPECT_EQ(q.QSL[2], '#');
    const std::string qdb = QsoDataPath(dataPath());
    const std::string mirror = QFile::encodeName(dir("mirror/NUBRIX.qdb")).toStdString();
    // Both files are read from disk below, so the log is flushed first.
    ASSERT_EQ(ZVK_flush(&LOG), 0);
    // The two files must agree from byte 32 on; the 32 bytes before that are not compared.
    EXPECT_EQ(enginetest::readFile(qdb).substr(32), enginetest::readFile(mirror).substr(32));
}

TEST_F(ListEditTest, ACardsQrTextOpensItsQso)
{
    startWith({{"JA1QRA", "24/05/01", "03:30U"}, {"JA1QRB", "24/05/01", "12:30J"}, {"JA1QRA", "24/05/02", "12:30J"}});
    list->ResultRecNo = {1, 2, 3};
    list->show();
    struct Case {
        const char* text;
        int record;
    };
    // Each card is 10 minutes off its record: 12:40 against 03:30 UTC, which is 12:30 in Japan,
    // and 12:20 against 12:30 a day later. Record 2 has the first card's date but another call.
    const Case cases[] = {
        {"!JA1QRA_240501_1240_7.026_CW_JA1ZZZ", 1}, // the UTC record at 12:30 JST
        {"!JA1QRA_240502_1220_7.1_CW_JA1ZZZ", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int shownRecord = 0;
        QString label;
        whenEditWindowShows([&](InputWindow& e) {
            shownRecord = e.EditRecordNo;
            label = e.FirstLbl->text();
        });
        list->CheckQrText(c.text);
        EXPECT_EQ(shownRecord, c.record);
        EXPECT_EQ(label, QStringLiteral("No%1").arg(c.record));
        // The list holds records 1, 2, 3 in order, so the row is the record number less one.
        EXPECT_EQ(list->CurrentRow(), c.record - 1);
    }
}

// The QSL list in callsign order from the main window's hook: in suffix
// order as the default options have it, rebuilt by callsign when the suffix
// box is cleared.
TEST_F(ListEditTest, TheNotReceivedListInCallsignOrderAndBySuffix)
{
    startWith({{"JR1ABC"}, {"JA1XYZ"}, {"JE1AAA"}, {"JA1XYZ"}});
    list.reset();
    RegisterMainLists();
    std::vector<std::vector<int>> shown;
    std::vector<QString> titles;
    // The function captures itself by reference, so that the first visit can queue it again for
    // the list that follows.
    std::function<void()> look = [&] {
        auto* w = qobject_cast<ResultList*>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr);
        shown.push_back(w->ResultRecNo);
        titles.push_back(w->windowTitle());
        if (shown.size() == 1) {
            EXPECT_TRUE(w->Status1->isVisible());
            EXPECT_EQ(w->Panel1->text(), QStringLiteral(" サフィックス:"));
            // Queued before the click, because the click closes this list and the next one comes
            // up before control returns to the test.
            QTimer::singleShot(0, look);
            w->SuffixCheck->click();
        } else {
            EXPECT_EQ(w->Panel1->text(), QStringLiteral(" コールサイン:"));
            w->X1->trigger();
        }
    };
    QTimer::singleShot(0, look);
    ASSERT_TRUE(MainWindow::KQ3Click);
    // Returns only after both lists have been closed, so everything they recorded can be checked
    // from here on.
    MainWindow::KQ3Click(4);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], (std::vector<int>{3, 1, 2, 4})); // AAAJE1, ABCJR1, XYZJA1
    // By callsign, both JA1XYZ records come first. Equal calls keep the order of the log, 2 before
    // 4.
    EXPECT_EQ(shown[1], (std::vector<int>{2, 4, 3, 1}));
    EXPECT_EQ(titles[0], QStringLiteral("QSL未着コールサイン順一覧（QSL受領チェック用）, （計4件） "));
    EXPECT_EQ(ResultListMode, 0);
    MainWindow::KK3Click = nullptr;
    MainWindow::KQ3Click = nullptr;
}

// Runs f on the modal window of type T once it is up (the scans pump
// events, so it may come a few turns later).
template <class T> void whenActive(std::function<void(T&)> f, int tries = 0)
{
    // Tries again on each turn of the event loop until the window is up. After 100000 further
    // tries the test fails instead of going on without end.
    QTimer::singleShot(0, [f, tries] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()))
            f(*w);
        else if (tries < 100000)
            whenActive<T>(f, tries + 1);
        else
            ADD_FAILURE() << "no such window came up";
    });
}

TEST_F(ListEditTest, SubstringSearchAsksShowsTheHitsAndAsksAgain)
{
    // JA1BBB and JA1BBX contain "1BB"; JH1ABB does not, as an A stands between its digit and the
    // two Bs.
    startWith({{"JA1BBB"}, {"JA2CCC"}, {"JA1BBX"}, {"JH1ABB"}});
    list.reset();
    RegisterMainLists();
    std::vector<int> rows;
    QString title;
    int asked = 0;
    whenActive<LineInputDialog>([&](LineInputDialog& in) {
        ++asked;
        EXPECT_EQ(in.windowTitle(), QStringLiteral("コールサイン部分文字列検索"));
        in.Combo()->setCurrentText(QStringLiteral("1BB"));
        // Each step is queued before the key or close that leads to it: Enter brings up the hits,
        // and closing those brings up the question again.
        whenActive<ResultList>([&](ResultList& w) {
            rows = w.ResultRecNo;
            title = w.windowTitle();
            whenActive<LineInputDialog>([&](LineInputDialog& again) {
                ++asked;
                // Escape at the second question ends the search, which is why asked stops at 2.
                QTest::keyClick(&again, Qt::Key_Escape);
            });
            w.close();
        });
        QTest::keyClick(in.Combo(), Qt::Key_Return);
    });
    ASSERT_TRUE(MainWindow::KK3Click);
    MainWindow::KK3Click(kFindCall);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(rows, (std::vector<int>{1, 3}));
    EXPECT_EQ(title, QStringLiteral("コールサイン部分文字列検索（\"1BB\"は2件）"));
    MainWindow::KK3Click = nullptr;
    MainWindow::KQ3Click = nullptr;
}

// Without a menu entry the search asks once: the row taken with Enter is
// the answer and SelectedRecordNo; a list closed otherwise answers 0.
TEST_F(ListEditTest, SubstringPickAnswersTheRecordTakenWithEnter)
{
    startWith({{"JA1BBB"}, {"JA2CCC"}, {"JA1BBX"}, {"JH1ABB"}});
    list.reset();
    RegisterMainLists();
    const struct {
        const char* name;
        bool enter;
        int want;
    } cases[] = {{"second row with Enter", true, 3}, {"closed", false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int asked = 0;
        whenActive<LineInputDialog>([&](LineInputDialog& in) {
            ++asked;
            in.Combo()->setCurrentText(QStringLiteral("1BB"));
            whenActive<ResultList>([&](ResultList& w) {
                if (c.enter) {
                    // The hits are records 1 and 3. Down goes from row 0 to row 1, so Enter takes
                    // record 3.
                    w.JkGrid->setCurrentIndex(w.Model->index(0, 0));
                    QTest::keyClick(w.JkGrid, Qt::Key_Down);
                    QTest::keyClick(w.JkGrid, Qt::Key_Return);
                } else {
                    w.close();
                }
            });
            QTest::keyClick(in.Combo(), Qt::Key_Return);
        });
        ASSERT_TRUE(MainWindow::PickBySubstring);
        // Starts from a number that neither case expects, so the 0 after a plain close shows that
        // the search wrote it.
        TheMainWindow->SelectedRecordNo = 99;
        EXPECT_EQ(MainWindow::PickBySubstring(kFindCall), c.want);
        EXPECT_EQ(TheMainWindow->SelectedRecordNo, c.want);
        // Unlike the menu search, this one does not ask again once the list has closed.
        EXPECT_EQ(asked, 1);
    }
    MainWindow::KK3Click = nullptr;
    MainWindow::KQ3Click = nullptr;
    MainWindow::PickBySubstring = nullptr;
}

} // namespace
