// Counts by band and call area: against a count of python3-dbfread's rows,
// the unknowns listed and counted nowhere, and the window.
#include "awards/AreaCountRules.h"
#include "awards/CallAreaCounts.h"
#include "awards/TextCellModel.h"
#include "core/DateTimes.h"
#include "core/TempIni.h"
#include "engine/EngineFixture.h"
#include "platform/text/Cp932.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QPushButton>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <random>
#include <sstream>

namespace {

using namespace nubrix;

// Appends QSOs to a test log and has them counted twice: by CountByArea, and by a Python script
// that reads the same file with dbfread and shares no code with it. table() and ownCount() bring
// both results to the same text, so one string compare covers cells, stations and unknowns. Other
// tests check small logs against fixed numbers, or drive the CallAreaCounts window over the same
// block.
class AreaCountTest : public enginetest::EngineTest {
protected:
    void add(const std::string& call, const std::string& freq, const std::string& mode, bool dx = false)
    {
        enginetest::fillQso(*block, call, "26/01/02", "12:00J", "1001", freq);
        enginetest::setVar(block->Qso, VMode, mode);
        block->Qso.Flags = dx ? kFlagDx : 0;
        int answer = 0;
        // A failed ASSERT leaves only this function, which is why loops that call it look at
        // HasFatalFailure().
        ASSERT_EQ(ZVK_append(block.get(), 16, &answer), 0);
    }
    // The table python3-dbfread's rows give under the same rules, written
    // on their own: "row col count" lines, then "distinct N" and "unknown N".
    std::string ownCount(int from, int to, const std::string& modes)
    {
        // Frequencies are looked up by their exact text, so a new one in a test needs an entry in
        // bands or counts as unknown. The area is taken from the DX flag, then a single digit
        // after a slash, then the 7K to 7N prefixes, then the third character: JA9BBB/0 gives 0
        // and so column 10, JR6QQQ/P gives 6, 7N4AAA gives 1. Stations are collected before the
        // mode filter, by their first 16 characters.
        const std::string script = R"(
import sys, collections
from dbfread import DBF
t = DBF(sys.argv[1], raw=True, load=True)
lo, hi, modes = int(sys.argv[2]), int(sys.argv[3]), [m for m in sys.argv[4].split(',') if m]
bands = {'1.91': 1, '3.525': 2, '7.026': 3, '14.074': 5, '21.2': 7, '50.3': 10, '144.1': 11,
         '433.0': 12, '1295': 13, '10240': 17, '1295.000000': 13, '14.0740000': 5}
area1 = ['7K', '7L', '7M', '7N']
cells, unknown, calls = collections.Counter(), 0, set()
for n, r in enumerate(t.records, 1):
    if n < lo or n > hi:
        continue
    call = r['CALL'].decode('ascii').rstrip()
    calls.add(call[:16])
    if modes and r['MODE'].decode('ascii').rstrip() not in modes:
        continue
    flags = int.from_bytes(r['FLAGS'], 'little')
    col = None
    if flags & 8:
        col = 11
    else:
        digits = [p for p in call.split('/')[1:] if len(p) == 1 and p.isdigit()]
        if digits:
            col = int(digits[0])
        elif call[:2] in area1:
            col = 1
        elif len(call) > 2 and call[2].isdigit():
            col = int(call[2])
        if col == 0:
            col = 10
    row = bands.get(r['FREQ'].decode('ascii').rstrip())
    unknown += (col is None) + (row is None)
    if col is not None and row is not None:
        cells[(row, col)] += 1
for (row, col), v in sorted(cells.items()):
    print(row, col, v)
print('distinct', len(calls))
print('unknown', unknown)
)";
        const std::string py = dir + "/count.py";
        enginetest::writeFile(py, script);
        // Error output is merged in, so a script that fails shows its message in the failed
        // compare. The quotes keep an empty mode list as an argument of its own.
        return enginetest::runCommand("/usr/bin/python3 " + py + " " + dir + "/NUBRIX.qdb " + std::to_string(from) +
                                      " " + std::to_string(to) + " '" + modes + "' 2>&1");
    }
    static std::string table(const AreaCounts& c)
    {
        std::ostringstream out;
        // Row by row and without zeros, the order in which the script prints its sorted cells.
        // Totals are left out.
        for (int r = 1; r < kAreaTotalRow; ++r)
            for (int col = 1; col < kAreaTotalCol; ++col)
                if (const auto v = c.Cell[std::size_t(r)][std::size_t(col)])
                    out << r << ' ' << col << ' ' << v << '\n';
        // The list begins with a heading, which is not an unknown; it has to be there even when
        // nothing is unknown, or the subtraction would wrap around.
        out << "distinct " << c.Distinct << "\nunknown " << c.Unknown.size() - 1 << '\n';
        return out.str();
    }
};

TEST_F(AreaCountTest, CountsMatchAnOwnCountOfTheRows)
{
    // The last two calls agree in their first 16 characters and count as one station, so the 13
    // calls give at most 12. JA1ABC and JA1ABC/3 stay two.
    const char* calls[] = {"JA1ABC",
                           "JA1ABC/3",
                           "7K1XYZ",
                           "7N4AAA",
                           "JH0ZZZ",
                           "JR6QQQ/P",
                           "W1AW/3",
                           "JA9BBB/0",
                           "JAXABC",
                           "JE2CCC",
                           "8J1RL",
                           "JA1ABCDEFGHIJKLMNO",
                           "JA1ABCDEFGHIJKLMNP"};
    const char* freqs[] = {"1.91",  "3.525", "7.026", "14.074", "21.2", "50.3",
                           "144.1", "433.0", "1295",  "10240",  "123"};
    const char* modes[] = {"CW", "FM", "SSB", "FT8", "CWR"};
    std::mt19937 rng(7);
    for (int i = 0; i < 600; ++i) {
        const std::string call = calls[rng() % std::size(calls)];
        add(call, freqs[rng() % std::size(freqs)], modes[rng() % std::size(modes)], call.rfind("W1", 0) == 0);
        if (HasFatalFailure())
            return;
    }
    const struct {
        int From, To;
        // From 0 starts below the first record, and 600 to 600 is a single one.
        const char* Modes;
    } ranges[] = {{0, 600, ""}, {1, 600, "CW,FM"}, {37, 412, "SSB"}, {600, 600, ""}};
    for (const auto& r : ranges) {
        AreaCountRange range;
        range.From = r.From;
        range.To = r.To;
        range.Modes = SplitModes(r.Modes);
        const AreaCounts c = CountByArea(*block, range);
        EXPECT_EQ(table(c), ownCount(r.From, r.To, r.Modes)) << r.From << "-" << r.To << " " << r.Modes;
        // Totals add up both ways.
        long long sum = 0;
        for (int row = 1; row < kAreaTotalRow; ++row)
            sum += c.Cell[std::size_t(row)][kAreaTotalCol];
        // table() skips the totals, so they are checked here: the band totals must add up to the
        // corner cell.
        EXPECT_EQ(sum, c.Cell[kAreaTotalRow][kAreaTotalCol]);
    }
}

// Frequency and mode fields wider than eight bytes, callsigns that share
// their first 16 bytes but not their area, and more stations than a first
// table holds.
class WideAreaCountTest : public AreaCountTest {
protected:
    void createLog() override
    {
        QsoTableLayout layout{};
        const int w[8] = {3, 3, 12, 12, 12, 28, 54, 54};
        for (int k = 0; k < 8; ++k)
            layout.Field[k].Width = w[k];
        ASSERT_EQ(dbf_create((dir + "/NUBRIX.qdb").c_str(), &layout), 0);
    }
};

TEST_F(WideAreaCountTest, LongTextsAndManyStationsMatchAnOwnCount)
{
    // The first four share their first 16 characters and so are one station, yet fall in areas 3,
    // 5, 1 and 1. The last two are one station as well, one with area 7 and one with none.
    const char* longCalls[] = {"JA1ABCDEFGHIJKLM/3", "JA1ABCDEFGHIJKLM/5", "JA1ABCDEFGHIJKLM", "JA1ABCDEFGHIJKLMN",
                               "JAXABCDEFGHIJKLM/7", "JAXABCDEFGHIJKLM"};
    const char* freqs[] = {"7.026", "1295.000000", "14.0740000", "123.4567890", "14.074"};
    // CONTESTIA and CONTESTIA8 agree in their first eight bytes; a mode filter that compared no
    // further would count both.
    const char* modes[] = {"CW", "CONTESTIA", "CONTESTIA8", "FT8"};
    constexpr int kStations = 70000;
    std::mt19937 rng(11);
    ASSERT_EQ(dbf_write_batch_begin(&block->QsoDbf), 0);
    for (int i = 0; i < kStations + 2000; ++i) {
        std::string call;
        if (i % 37 == 0) {
            call = longCalls[rng() % std::size(longCalls)];
        } else {
            // The first 70000 records each take a new number, apart from those given a long call;
            // the last 2000 draw from the same numbers again.
            const int k = i < kStations ? i : int(rng() % kStations);
            call = "J" + std::string(1, char('A' + k % 26)) + std::to_string(k % 10);
            // Base 26 digits of k / 10 fill the call up to eight characters. With k = 12345 the
            // start is JV5, then 1234 gives M, V, B, A, A: JV5MVBAA. No two numbers give the same
            // call, and the third character is the area.
            for (int v = k / 10; call.size() < 8; v /= 26)
                call += char('A' + v % 26);
        }
        enginetest::fillQso(*block, call, "26/01/02", "12:00J", "1001", freqs[rng() % std::size(freqs)]);
        enginetest::setVar(block->Qso, VMode, modes[rng() % std::size(modes)]);
        block->Qso.Flags = 0;
        ASSERT_EQ(DB_append(block.get(), 0), 0);
    }
    // Ended before the count, since the script opens the file from another process.
    ASSERT_EQ(dbf_write_batch_end(&block->QsoDbf), 0);
    // One range (the own count reads the rows slowly): stations are counted
    // over every mode, areas and bands over the listed ones.
    AreaCountRange range;
    range.From = 2;
    range.To = kStations + 2000;
    range.Modes = SplitModes("CW,CONTESTIA8");
    EXPECT_EQ(table(CountByArea(*block, range)), ownCount(range.From, range.To, "CW,CONTESTIA8"));
}

TEST_F(AreaCountTest, UnknownsAreListedAndCountedNowhere)
{
    add("JA1ABC", "7.026", "CW");
    add("JAXABC", "7.026", "CW"); // no area
    add("JA2ABC", "123", "CW"); // no band
    add("JAYABC", "999", "CW"); // neither
    add("W1AW/2", "14.074", "CW", true);
    AreaCountRange range;
    range.To = 5;
    const AreaCounts c = CountByArea(*block, range);
    std::vector<std::string> lines;
    for (const auto& l : c.Unknown)
        lines.push_back(cp932::toUtf8(l));
    // A record with neither area nor band gets two lines, the area first, and the script adds two
    // for it as well.
    const std::vector<std::string> want = {"～ 識別できないデータの一覧 ～", "エリアが不明 No2 JAXABC 26/01/02",
                                           "バンドが不明 No3 JA2ABC 123MHz", "エリアが不明 No4 JAYABC 26/01/02",
                                           "バンドが不明 No4 JAYABC 999MHz"};
    EXPECT_EQ(lines, want);
    EXPECT_EQ(c.Cell[3][1], 1);
    EXPECT_EQ(c.Cell[5][kAreaDxCol], 1) << "the DX flag wins over a portable digit";
    EXPECT_EQ(c.Cell[kAreaTotalRow][kAreaTotalCol], 2);
    // Stations count even when their area or band is unknown.
    EXPECT_EQ(c.Distinct, 5);
}

TEST_F(AreaCountTest, AStopCountsNothingPastTheTickThatStopped)
{
    for (int i = 0; i < 1200; ++i) {
        // The calls repeat only from record 1101 on, so the first 999 records are 999 stations.
        add("JA1A" + std::to_string(i % 1100), "7.026", "CW");
        if (HasFatalFailure())
            return;
    }
    AreaCountRange range;
    range.To = 1200;
    int ticks = 0;
    // Ticks come before records 500 and 1000; the second one stops.
    const AreaCounts c = CountByArea(*block, range, [&ticks] { return ++ticks < 2; });
    EXPECT_TRUE(c.Stopped);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(c.Cell[3][1], 999);
    EXPECT_EQ(c.Cell[kAreaTotalRow][kAreaTotalCol], 999);
    EXPECT_EQ(c.Distinct, 999) << "stations past the stop are not counted";
}

TEST_F(AreaCountTest, WindowCountsPrintsAndKeepsItsSettings)
{
    add("JA1ABC", "7.026", "CW");
    add("JA1ABC", "7.026", "CW");
    add("7K3ABC", "14.074", "FM");
    add("JAXABC", "7.026", "CW");
    TempIni ini;
    ini.WriteString("EriaWin", "Rec", "0");
    ini.WriteString("EriaWin", "Mode", "CW,FM");
    CallAreaCounts w(*block, ini, "7K,7L,7M,7N");
    w.show();
    EXPECT_EQ(w.Spin1->text(), "1") << "a range from 0 starts at 1";
    EXPECT_EQ(w.Spin2->text(), "4");
    // JAXABC has no area but is still a station, next to JA1ABC and 7K3ABC.
    EXPECT_EQ(w.windowTitle(), QStringLiteral("エリア別交信件数（全交信局数は 3局）"));
    EXPECT_EQ(w.Model->Cells()[3][1], "2");
    // 7K3ABC belongs to area 1 by its 7K prefix, not to area 3 by its digit.
    EXPECT_EQ(w.Model->Cells()[5][1], "1");
    EXPECT_EQ(w.Model->Cells()[18][12], "3");
    EXPECT_EQ(w.Model->Cells()[5][2], "") << "a count of 0 is empty";
    EXPECT_TRUE(w.List1->isVisible());
    EXPECT_EQ(w.List1->count(), 2);
    EXPECT_EQ(w.List1->item(1)->text(), QStringLiteral("エリアが不明 No4 JAXABC 26/01/02"));

    const auto rows = w.ExportRows();
    ASSERT_EQ(rows.size(), 19u);
    EXPECT_EQ(cp932::toUtf8(rows[0]), ",１,２,３,４,５,６,７,８,９,φ,DX,計");
    EXPECT_EQ(rows[3], "7M,2,,,,,,,,,,,2");
    EXPECT_EQ(rows[15], "5600M,,,,,,,,,,,,");
    EXPECT_EQ(cp932::toUtf8(rows[18]), "計,3,,,,,,,,,,,3");

    QTemporaryDir tmp;
    const QString pdf = tmp.filePath(QStringLiteral("counts.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    w.PrintForm(printer);
    QProcess p;
    // The PDF is turned back into text on standard output; without pdftotext the wait fails and
    // the test stops here.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString text = QString::fromUtf8(p.readAllStandardOutput());
    for (const char* want : {"1.9", "5600", "10G", "DX"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(want))) << want << "\n" << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromLatin1(NowText(5))));
    EXPECT_FALSE(w.grab().toImage().isNull());

    w.Edit1->setText(QStringLiteral(" "));
    w.close();
    // Closing writes the settings, while the window object still exists. The start is saved as the
    // corrected 1, and a blank mode list removes its key.
    EXPECT_EQ(ini.Get("EriaWin", "Rec"), "1");
    EXPECT_FALSE(ini.Has("EriaWin", "Mode"));
    EXPECT_FALSE(ini.Get("EriaWin", "XY").empty());
}

TEST_F(AreaCountTest, TabLeavesTheGridForTheRangeModeAndRecount)
{
    add("JA1ABC", "7.026", "CW");
    add("JA2ABC", "14.074", "FT8");
    add("JA1ABC", "7.026", "CW");
    TempIni ini;
    CallAreaCounts w(*block, ini, "7K,7L,7M,7N");
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("エリア別交信件数（全交信局数は 2局）"));
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.EriaGrid->setFocus();
    // From the grid by Tab alone: records 3 on, CW, counted again.
    QTest::keyClick(w.EriaGrid, Qt::Key_Tab);
    ASSERT_EQ(w.focusWidget(), w.Spin1) << "Tab stayed in the grid";
    // Selects the old text, so that the typed 3 replaces the 1 instead of joining it.
    QTest::keyClick(w.Spin1, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w.Spin1, "3");
    QTest::keyClick(w.Spin1, Qt::Key_Tab);
    QTest::keyClick(w.Spin2, Qt::Key_Tab);
    ASSERT_EQ(w.focusWidget(), w.Edit1);
    // Typed in lower case, yet it must find the CW record.
    QTest::keyClicks(w.Edit1, "cw");
    QTest::keyClick(w.Edit1, Qt::Key_Tab);
    ASSERT_EQ(w.focusWidget(), w.Speed1);
    // Space presses the button and starts the recount. Record 3 alone is left, so one station and
    // one contact remain.
    QTest::keyClick(w.Speed1, Qt::Key_Space);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("エリア別交信件数（全交信局数は 1局）"));
    EXPECT_EQ(w.Model->Cells()[5][2], "");
    EXPECT_EQ(w.Model->Cells()[3][1], "1");
    // Back from the panel into the grid, where its pop-up menu is.
    for (QWidget* from : std::initializer_list<QWidget*>{w.Speed1, w.Edit1, w.Spin2, w.Spin1})
        QTest::keyClick(from, Qt::Key_Backtab);
    EXPECT_EQ(w.focusWidget(), w.EriaGrid);
}

} // namespace
