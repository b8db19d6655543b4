// The Wkd/Cfm tally window offscreen on a real log.
#include "awards/WkdCfmWindow.h"
#include "tests/awards/AwardsFixture.h"
#include "awards/MasterRecords.h"
#include "awards/TextCellModel.h"

#include "core/TempIni.h"
#include "core/Helpers.h"
#include "core/EnvSettings.h"
#include "platform/FramePlacement.h"
#include "tests/support/BoxAnswerer.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>

using namespace awardstest;

namespace {

// Every test starts from six QSOs with one station and one area, 1004, whose '-' mark a tally must
// leave alone. The expected counts follow from the table in SetUp, so a changed row there changes
// them.
class WkdCfmWindowTest : public MasterLogTest {
protected:
    void SetUp() override
    {
        MasterLogTest::SetUp();
        // A skip or failure in the base SetUp does not end this function, and the lines below need
        // an open log.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The code gives the area, the frequency the band row, and a Y in the third place of qsl
        // makes the contact count as confirmed: 1002 is confirmed on 7.026 but only worked on
        // 14.074.
        const struct {
            const char* code;
            const char* freq;
            const char* qsl;
        } qsos[] = {
            {"1002", "7.026", "J Y"},  {"1002", "14.074", "J  "}, {"1003", "7.0", "J  "},
            {"100103", "21.0", "J Y"}, {"500A", "14.0", "P Y"},   {"501A", "28.0", "B Y"},
        };
        for (const auto& q : qsos) {
            enginetest::fillQso(*block, "JA1ZZZ", "24/05/01", "12:00J", q.code, q.freq);
            enginetest::setText(block->Qso.QSL, q.qsl);
            int answer = 0;
            ASSERT_EQ(ZVK_append(block.get(), 16, &answer), 0);
        }
        // An area that takes no marks.
        const int n = masterNo("1004");
        MasterRecord r;
        ASSERT_EQ(dbf_read(&block->MasterDbf, n, &r), 0);
        PackMarks(r, " -              ");
        // Only the five mark bytes at offset 45 are written, so the rest of the record stays as it
        // was read.
        ASSERT_EQ(dbf_write2(&block->MasterDbf, n, r.WkdCfm, 45, 5), 0);
        // Leaves out the 500A contact, whose qsl begins with P, while 501A with its B still
        // counts.
        TheEnvSettings.NoWkd = "P";
        TheEnvSettings.NonRcv = 'N';
    }
    QString cell(WkdCfmWindow& f, int row, int col) { return f.Model->Cells()[std::size_t(row)][std::size_t(col)]; }
    TempIni ini;
};

} // namespace

TEST_F(WkdCfmWindowTest, RetallyFillsTheGridByClassAndBand)
{
    WkdCfmWindow f(*block, ini);
    ASSERT_EQ(f.Model->rowCount(), 18);
    ASSERT_EQ(f.Model->columnCount(), 7);
    EXPECT_EQ(cell(f, 0, 2), QStringLiteral("市 Wkd/Cfm"));
    EXPECT_EQ(cell(f, 17, 0), QStringLiteral("ALL"));
    // Record 3 is neither the raised start (1) nor the last record (6), so the check after the
    // tally can tell that the position was put back.
    block->QsoDbf.CurRecNo = 3;
    f.Spin1->setText(QStringLiteral("-5"));
    f.ResetClick(false);
    EXPECT_EQ(f.Spin1->text(), QStringLiteral("1"));
    EXPECT_EQ(int(block->QsoDbf.CurRecNo), 3); // the start number did not stay behind
    // Each text is worked/confirmed, and a confirmed area counts in both numbers. The ALL row
    // counts an area once, so it is not the sum of the bands: the cities add up to 2+1+1 = 4
    // worked, but 1002 is on two bands and leaves 3.
    const struct {
        int row;
        int col;
        const char* text;
    } cells[] = {
        {3, 2, "2/1"}, // 7 MHz cities: 1002 C, 1003 W
        {5, 2, "1/0"}, // 14 MHz: 1002 W
        {7, 2, "1/1"}, // 21 MHz: 1001 from its ward
        {7, 4, "1/1"}, // 21 MHz: the ward itself
        {5, 1, ""}, // 14 MHz DX via P is left out
        {9, 1, "1/1"}, // 28 MHz DX
        {17, 2, "3/2"}, // ALL cities: 1001, 1002 (W and C on two bands once), 1003
        {17, 1, "1/1"},
    };
    for (const auto& c : cells)
        EXPECT_EQ(cell(f, c.row, c.col), QString::fromUtf8(c.text)) << c.row << "," << c.col;
    // Past the count the start is the last record.
    f.Spin1->setText(QStringLiteral("99"));
    // Activation alone brings the start into range, here from 99 down to the six records of the
    // log.
    f.FormActivate(false);
    EXPECT_EQ(f.Spin1->text(), QStringLiteral("6"));
    // The reset alone: every cell empty, the '-' marks kept.
    f.ResetClick(true);
    // Row 0 and column 0 hold the headings, so the check starts at 1.
    for (int r = 1; r < 18; ++r)
        for (int c = 1; c < 7; ++c)
            EXPECT_TRUE(cell(f, r, c).isEmpty());
    MasterRecord rec;
    // Read from the master table, not the grid, to show that the reset reached the stored marks.
    // 1002 had marks from the tally above and must be blank again.
    ASSERT_EQ(ReadMasterRecord(*block, masterNo("1004"), &rec), 0);
    EXPECT_EQ(UnpackMarks(rec), " -              ");
    ASSERT_EQ(ReadMasterRecord(*block, masterNo("1002"), &rec), 0);
    EXPECT_EQ(UnpackMarks(rec), std::string(16, ' '));
    const WkdCfmCounts zero = CountWkdCfm(*block);
    EXPECT_EQ(zero.Wkd, WkdCfmCounts{}.Wkd);
}

TEST_F(WkdCfmWindowTest, ActivationReadsTheStartAndCloseWritesTheSettings)
{
    // A stored start of 0 lies below the first record, so activation has to show 1.
    ini.WriteString("Config", "WcNum", "0");
    {
        WkdCfmWindow f(*block, ini);
        f.FormActivate(true);
        EXPECT_EQ(f.Spin1->text(), QStringLiteral("1"));
        f.Edit1->setText(QStringLiteral("CW,FT8"));
        f.Spin1->setText(QStringLiteral("4"));
        f.FormCloseQuery();
    }
    EXPECT_EQ(ini.Get("Config", "WcMode"), "CW,FT8");
    EXPECT_EQ(ini.Get("Config", "WcNum"), "4");
    const std::string disp = ini.Get("Config", "WcDisp");
    // Three commas, so four values are stored.
    EXPECT_EQ(std::count(disp.begin(), disp.end(), ','), 3);
    {
        WkdCfmWindow f(*block, ini);
        // The frame, borders included: a window framed earlier in the run
        // taught the placement its borders.
        EXPECT_GE(StoredFrame(&f).width(), 588);
        // The first window left WcMode in the store, so its absence after this close means it was
        // deleted and not merely never written.
        f.Edit1->clear();
        f.FormCloseQuery();
    }
    EXPECT_FALSE(ini.Has("Config", "WcMode")); // an empty filter deletes the key
}

TEST_F(WkdCfmWindowTest, PrintsTheWindowOnAPage)
{
    WkdCfmWindow f(*block, ini);
    f.show();
    f.ResetClick(false);
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("tally.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    f.PrintForm(printer);
    QProcess p;
    // The -layout switch keeps a grid row on one text line, which the row search below relies on,
    // and the last "-" sends the text to standard output. Without the pdftotext program the wait
    // fails and the test stops there.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    ASSERT_GT(QFileInfo(pdf).size(), 1000);
    for (const char* want : {"3/2", "1/0", "ALL", "5600", "再集計"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(want))) << want << "\n" << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromLatin1(NowText(5))));
    // Each band's line holds its cells in column order (empty cells print nothing).
    const struct {
        const char* band;
        QStringList cells;
    } rows[] = {
        {"7", {"2/1"}},
        {"14", {"1/0"}},
        {"21", {"1/1", "1/1"}}, // the city from its ward, and the ward
        {"28", {"1/1"}},
        {"ALL", {"1/1", "3/2", "1/1"}},
        {"50", {}},
    };
    for (const auto& r : rows) {
        QStringList found;
        // Tells a missing line from an empty row: band 50 expects no cells, so without this flag a
        // page lacking that line would pass.
        bool seen = false;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            QStringList words = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // The whole first word must match, so 5600 is not taken for 50. A line "21 1/1 1/1"
            // leaves the two cells once the band is removed.
            if (words.isEmpty() || words.front() != QLatin1String(r.band))
                continue;
            seen = true;
            words.removeFirst();
            found = words;
            break;
        }
        EXPECT_TRUE(seen) << r.band;
        EXPECT_EQ(found, r.cells) << r.band << ": " << found.join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(WkdCfmWindowTest, ARetallyThatCannotReadTheLogSaysSo)
{
    WkdCfmWindow f(*block, ini);
    // A child of a hidden window is never visible, so the progress bar check at the end means
    // something only with the window shown.
    f.show();
    // The path is a fixed array that may be filled to its end without a terminator, hence the
    // bounded length.
    const std::string qdb(block->QsoPath, strnlen(block->QsoPath, sizeof block->QsoPath));
    const std::string aside = qdb + ".aside";
    ASSERT_EQ(std::rename(qdb.c_str(), aside.c_str()), 0);
    testsupport::BoxAnswerer boxes;
    f.ResetClick(false);
    // The log goes back before the checks, since a failed ASSERT returns at once and would leave
    // it under the other name.
    ASSERT_EQ(std::rename(aside.c_str(), qdb.c_str()), 0);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(boxes.texts[0].startsWith(QStringLiteral("Wkd/Cfmの集計ができませんでした。")));
    EXPECT_FALSE(f.ProgressBar1->isVisible());
}
