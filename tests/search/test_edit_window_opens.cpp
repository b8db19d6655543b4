// Every way into the edit window from the main window and its lists, the
// first time after a start and after an earlier edit: the window shows the
// record's date and time and an unchanged save leaves the record as it was.
#include "core/InputWindow.h"
#include "core/LineInputDialog.h"
#include "search/ListSearchRules.h"
#include "search/ResultList.h"
#include "search/ResultModel.h"
#include "tests/core/edit_window_round_trip.h"
#include "tests/core/test_main_window_fixture.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QTableView>
#include <QTest>
#include <functional>

using namespace gridtest;

namespace {

// The view's double-click signal, as a person's double click on the cell
// gives it.
void doubleClick(QAbstractItemView* view, const QModelIndex& index)
{
    // The cell is made current before the signal goes out, so a slot that reads the current cell
    // and one that uses the signal's index get the same record.
    view->setCurrentIndex(index);
    emit view->doubleClicked(index);
}

// Runs f on the modal window of type T once it is up.
template <class T> void whenActive(std::function<void(T&)> f, int tries = 0)
{
    // The zero timer fires once an event loop runs, in practice the modal window's own, so this
    // must be called before the action that opens the window. Each miss queues another try; after
    // 100000 the test fails instead of polling on.
    QTimer::singleShot(0, [f, tries] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()))
            f(*w);
        else if (tries < 100000)
            whenActive<T>(f, tries + 1);
        else
            ADD_FAILURE() << "no such window came up";
    });
}

class EditWindowOpens : public GridTest {
protected:
    void TearDown() override
    {
        // The list was built on LOG and the main window's MainAccess, so it goes before that
        // window is closed.
        list.reset();
        LogBusy = 0;
        MainWindow::KK3Click = nullptr;
        MainWindow::KQ3Click = nullptr;
        if (main && main->isVisible()) {
            main->ExitRequested = 1;
            main->close();
        }
        GridTest::TearDown();
    }
    InputWindow& edit() { return *InputWindows[kEditWindowNo]; }
    // Saves and closes the edit window once the list's modal wait has it up.
    void whenEditWindowShows(edittest::RoundTrip& trip)
    {
        // Queued before the double click, because the list waits inside it until the edit window
        // closes. The trip is held by reference and must outlive that wait.
        QTimer::singleShot(0, [this, &trip] {
            ASSERT_TRUE(edit().isVisible());
            trip.saveUnchanged(edit());
            edit().close();
        });
    }
    void openFromGrid(int record)
    {
        int row = -1;
        // Model rows count from 0 and RecordOfGridRow from 1, hence r + 1; the loop ends at the
        // first match.
        for (int r = 0; r < grid->model()->rowCount() && row < 0; ++r)
            if (model->RecordOfGridRow(r + 1) == record)
                row = r;
        ASSERT_GE(row, 0);
        doubleClick(grid, grid->model()->index(row, 1));
    }
    void openFromList(int record)
    {
        list = std::make_unique<ResultList>(LOG, *main->MainAccess);
        list->ResultRecNo = {1, 2, 3};
        list->show();
        doubleClick(list->JkGrid, list->Model->index(record - 1, 1));
    }
    void openFromSubstringList(int record, edittest::RoundTrip& trip)
    {
        RegisterMainLists();
        // Each step is queued before the key or click that opens the next window, as those calls
        // block. Return in the input dialog brings up the list, and closing the list brings the
        // input dialog back, which the Escape step ends. That step is queued early and simply
        // polls until a LineInputDialog is the active modal window again.
        whenActive<LineInputDialog>([this, record, &trip](LineInputDialog& in) {
            in.Combo()->setCurrentText(QStringLiteral("JA1QR"));
            whenActive<ResultList>([this, record, &trip](ResultList& w) {
                EXPECT_EQ(w.ResultRecNo, (std::vector<int>{1, 2, 3}));
                whenActive<LineInputDialog>([](LineInputDialog& again) { QTest::keyClick(&again, Qt::Key_Escape); });
                whenEditWindowShows(trip);
                doubleClick(w.JkGrid, w.Model->index(record - 1, 1));
                w.close();
            });
            QTest::keyClick(in.Combo(), Qt::Key_Return);
        });
        MainWindow::KK3Click(kFindCall);
    }
    void openFromQrCheck(int record, edittest::RoundTrip& trip)
    {
        list = std::make_unique<ResultList>(LOG, *main->MainAccess);
        list->ResultRecNo = {1, 2, 3};
        list->show();
        list->activateWindow();
        // The card of record 1, read as JST.
        ASSERT_EQ(record, 1);
        // Record 1 is stamped 03:30U, which is 12:30 in JST; the card says 12:40, so the case
        // passes only if the lookup allows a ten-minute gap.
        QApplication::clipboard()->setText(QStringLiteral("!!JA1QRA_240501_1240_7.026_CW_JA1ZZZ"));
        QApplication::processEvents();
        ASSERT_TRUE(list->Q1->isEnabled());
        whenEditWindowShows(trip);
        QTest::keyClick(list->JkGrid, Qt::Key_F4);
    }
    std::unique_ptr<ResultList> list;
};

enum Path { Grid, List, SubstringList, QrCheck };

struct Opening {
    const char* name;
    Path path;
    int record;
    bool first; // the first edit after the start
};

// GoogleTest finds this by argument lookup and prints the name; without it a failure would show
// the struct's raw bytes.
void PrintTo(const Opening& o, std::ostream* os) { *os << o.name; }

class EditOpensTest : public EditWindowOpens, public ::testing::WithParamInterface<Opening> { };

TEST_P(EditOpensTest, ShowsTheStampAndAnUnchangedSaveKeepsTheRecord)
{
    const Opening& p = GetParam();
    makeLog({{"JA1QRA", "24/05/01", "03:30U"}, {"JA1QRB", "20/09/09", "09:09J"}, {"JA1QRC", "24/05/02", "12:30J"}});
    start();
    ASSERT_NE(InputWindows[kEditWindowNo], nullptr);
    // The earlier edit takes a record other than the tested one, 1 when 3 is tested and otherwise
    // 3, so values left over from it would show up.
    if (!p.first) {
        // Another record shown and closed before.
        main->VwrGrid1DblClick(p.record == 3 ? 1 : 3, 1);
        ASSERT_TRUE(edit().isVisible());
        edit().close();
    }
    edittest::RoundTrip trip(p.record);
    switch (p.path) {
    case Grid:
        openFromGrid(p.record);
        ASSERT_TRUE(edit().isVisible());
        trip.saveUnchanged(edit());
        edit().close();
        break;
    case List:
        // The list blocks in the double click, so the saving step is queued first; the grid path
        // above returns at once and saves directly.
        whenEditWindowShows(trip);
        openFromList(p.record);
        break;
    case SubstringList: openFromSubstringList(p.record, trip); break;
    case QrCheck: openFromQrCheck(p.record, trip); break;
    }
    trip.expectKept();
}

const Opening kOpenings[] = {
    {"GridFirst", Grid, 2, true},
    {"GridLater", Grid, 2, false},
    {"ResultListFirst", List, 3, true},
    {"ResultListLater", List, 3, false},
    {"SubstringListFirst", SubstringList, 2, true},
    {"SubstringListLater", SubstringList, 2, false},
    {"QrCheckFirst", QrCheck, 1, true},
    {"QrCheckLater", QrCheck, 1, false},
};

// The names become part of the test names, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Openings, EditOpensTest, ::testing::ValuesIn(kOpenings),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
