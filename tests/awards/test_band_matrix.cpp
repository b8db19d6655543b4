// The band matrix window offscreen on a real log.
#include "awards/BandMatrix.h"
#include "awards/TextCellModel.h"
#include "tests/awards/AwardsFixture.h"

#include "core/TempIni.h"

#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>

using namespace awardstest;

namespace {

// Runs the window over QSOs that add() appends to the fixture's log, and checks what it shows
// through its model, title, status bar and edit fields. The log must be filled before
// ShowBandMatrix, which reads it. A fresh fixture, and so a fresh TempIni, is built for each test,
// which keeps settings from leaking between them.
class BandMatrixTest : public MasterLogTest {
protected:
    void add(const std::string& code, const std::string& freq, const std::string& mode, const std::string& qsl)
    {
        // Callsign, date and time stay the same, so the records differ only in code, band, mode
        // and QSL text.
        enginetest::fillQso(*block, "JA1ZZZ", "24/05/01", "12:00J", code, freq);
        enginetest::setText(block->Qso.QSL, qsl);
        enginetest::setVar(block->Qso, VMode, mode);
        int answer = 0;
        ASSERT_EQ(ZVK_append(block.get(), 16, &answer), 0);
    }
    TempIni ini;
};

} // namespace

TEST_F(BandMatrixTest, OpensClosesAndStaysEmptyByTheRules)
{
    add("1002", "14.074", "CW", "J Y");
    add("1002", "7.0", "SSB", "J  ");
    BandMatrix f(*block, ini);
    const struct {
        const char* code;
        bool force;
        bool shown;
        bool visible;
        int rows;
        int cols;
    } cases[] = {
        {"1002", false, true, true, 3, 3},   {"", false, false, false, 0, 0}, // blank closes
        {"", true, true, true, 2, 2}, // forced blank: an empty 2 x 2 grid
        {"1003", false, false, false, 0, 0}, // nothing filed under the code
        {"1003", true, true, true, 2, 2},    {"1001$", false, false, false, 0, 0}, // a code of no class
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.code) + (c.force ? " forced" : ""));
        // Hidden first, so a visible window can only come from this call and not from an earlier
        // case.
        f.hide();
        EXPECT_EQ(f.ShowBandMatrix(c.code, c.force), c.shown);
        EXPECT_EQ(f.isVisible(), c.visible);
        if (c.shown) {
            EXPECT_EQ(f.Model->rowCount(), c.rows);
            EXPECT_EQ(f.Model->columnCount(), c.cols);
        }
    }
    f.ShowBandMatrix("1002", false);
    EXPECT_EQ(f.StatusBar1->text(), QStringLiteral("該当件数:2件"));
    EXPECT_TRUE(f.windowTitle().startsWith(QStringLiteral("1002 ")));
    EXPECT_TRUE(f.Hint.contains(QStringLiteral("・対象レコード番号＝[1]以降")));
    f.ShowBandMatrix("", true);
    EXPECT_EQ(f.windowTitle(), QStringLiteral("バンド・モード別"));
}

TEST_F(BandMatrixTest, ANewerRequestDuringTheWalkLeavesTheNewestMatrix)
{
    for (int i = 0; i < 300; ++i)
        add("1002", "14.074", "CW", "J  ");
    add("1003", "21.0", "FT8", "J Y");
    BandMatrix f(*block, ini);
    int calls = 0;
    // Runs at the first pump of the first build.
    QTimer::singleShot(0, &f, [&] {
        ++calls;
        EXPECT_FALSE(f.ShowBandMatrix("1003", false));
    });
    // No event loop runs in the test, so the timer fires only if the walk itself processes events.
    // The nested call returns false, yet the outer one returns true with the matrix of 1003: true
    // does not mean that its own code is shown.
    EXPECT_TRUE(f.ShowBandMatrix("1002", false));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(f.windowTitle().startsWith(QStringLiteral("1003 ")));
    ASSERT_EQ(f.Model->rowCount(), 2);
    EXPECT_EQ(f.Model->Cells()[0][1], QStringLiteral("FT8"));
    EXPECT_EQ(f.Model->Cells()[1][1], QStringLiteral("C"));
}

TEST_F(BandMatrixTest, SettingsAreReadAndWrittenBack)
{
    // The fifth value is the column width and the sixth the start number.
    ini.WriteString("Config", "BandCfm", "20,30,300,400,2,5");
    ini.WriteString("Config", "BandWkd", "X");
    {
        BandMatrix f(*block, ini);
        EXPECT_EQ(f.ColumnWidth, 40); // below 4 reads as 40
        EXPECT_EQ(f.StartEdit->text(), QStringLiteral("5"));
        EXPECT_EQ(f.RcvEdit->text(), QStringLiteral("X"));
        f.RcvEdit->clear();
    }
    EXPECT_EQ(ini.Get("Config", "BandCfm"), "20,30,300,400,2,5"); // never shown: nothing written
    {
        BandMatrix f(*block, ini);
        f.ShowBandMatrix("", true);
        f.RcvEdit->clear();
    }
    // Starting two characters before the last comma compares just the width and the start number,
    // 40,5.
    EXPECT_EQ(ini.Get("Config", "BandCfm").substr(ini.Get("Config", "BandCfm").rfind(',') - 2), "40,5");
    // A cleared field removes its key instead of storing an empty text.
    EXPECT_FALSE(ini.Has("Config", "BandWkd"));
}
