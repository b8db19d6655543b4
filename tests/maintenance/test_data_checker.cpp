// The data checker window on an engine log: the report file line by line,
// the clean log's message, the settings it keeps.
#include "maintenance/DataChecker.h"
#include "maintenance/DataCheckRules.h"
#include "core/TempIni.h"
#include "support/BoxAnswerer.h"
#include "tests/maintenance/MaintenanceFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <filesystem>
#include <fstream>

namespace maintenancetest {
namespace {

// The window gets its settings from the TempIni member, so what a form stores on closing can be
// read back in the same test.
class DataCheckerTest : public LogTest {
protected:
    std::string reportPath() { return dir + "/QsoError.txt"; }
    // Opened in binary so that the CR of each line end stays visible. It is checked, then
    // stripped, and the CP932 text becomes UTF-8 to match the literals in the tests.
    std::vector<std::string> reportLines()
    {
        std::ifstream in(reportPath(), std::ios::binary);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) {
            // getline takes away only the LF, so a blank report line must still arrive as a lone
            // CR; an empty string here means a bare LF was written.
            EXPECT_FALSE(l.empty() || l.back() != '\r') << "CR LF line ends";
            if (!l.empty() && l.back() == '\r')
                l.pop_back();
            lines.push_back(cp932::toUtf8(l));
        }
        return lines;
    }
    TempIni ini;
};

TEST_F(DataCheckerTest, AllNineChecksWriteOneLineEachBesideCleanRecords)
{
    // Every record starts again from fillClean before its single change, so one record carries one
    // fault. The trailing numbers are the record numbers that the report prints after "No.".
    auto add = [this](const std::function<void(LogBlock&)>& change) {
        fillClean(*block, "26/01/02", "12:00J");
        change(*block);
        appendCurrent();
    };
    add([](LogBlock&) {}); // 1
    add([](LogBlock& b) { setText(b.Qso.Call, "KA1ABC"); }); // 2
    add([](LogBlock& b) { setText(b.Qso.Date, "26/02/30"); }); // 3
    add([](LogBlock& b) { setVar(b.Qso, VHis, "59"); }); // 4
    add([](LogBlock& b) { setVar(b.Qso, VFreq, "123"); }); // 5
    add([](LogBlock& b) { setVar(b.Qso, VMode, "C"); }); // 6
    add([](LogBlock& b) { setText(b.Qso.Code, "9999"); }); // 7
    add([](LogBlock& b) { setText(b.Qso.QSL, "J  "); }); // 8
    add([](LogBlock& b) { setText(b.Qso.Call, "JA2ABC"); }); // 9
    add([](LogBlock& b) { setText(b.Qso.Call, "JA1ABC/P"); }); // 10
    add([](LogBlock& b) { setVar(b.Qso, VRemarks2, "x\x1f"); }); // 11
    add([](LogBlock&) {}); // 12
    // The order fault is reported on the record before the step back: 13 at 11:00J follows 12 at
    // 12:00J, and the line says No.12.
    add([](LogBlock& b) { setText(b.Qso.Time, "11:00J"); }); // 13: 12 is later
    add([](LogBlock&) {}); // 14

    // 511 is 2^9 - 1, nine set bits for the nine check boxes; the 2 after the comma goes to Spin1.
    ini.WriteString("Config", "Check", "511,2");
    DataChecker form(*block, ini, "7K,7L,7M,7N");
    QStringList opened;
    form.OpenReport = [&](const QString& p) { opened << p; };
    form.show();
    for (QCheckBox* c : form.Check)
        EXPECT_TRUE(c->isChecked());
    EXPECT_EQ(form.Spin1->text(), "2");
    EXPECT_EQ(form.Edit1->text(), "FT8,JT65;CW,A1");
    const QString written = form.Button1Click();
    EXPECT_EQ(written.toStdString(), reportPath());
    EXPECT_EQ(opened, QStringList{written});
    // After the two heading lines the highest record number comes first. Record 3 gets the
    // bad-date line alone, although 26/02/30 would also sort after record 4's 26/01/02.
    const std::vector<std::string> want = {
        "※以下、必ずしも間違いではありませんので、よくご確認ください。",
        "",
        "No.12\t日付・時間順でない",
        "No.11\t化け文字（&H01～&H1F）あり",
        "No.10\t移動エリアが/P==JA1ABC/P",
        "No.9\tエリア番号とJCC/Gコードの不一致==JA2ABC",
        "No.8\tQSL欄が空白",
        "No.7\t存在しないコード==9999",
        "No.6\t変なモード==C",
        "No.5\t認識できないバンド==123",
        "No.4\tHisRST==59, MyRST==579",
        "No.3\t不正な日付または時間",
        "No.2\t変な国内局==KA1ABC",
    };
    EXPECT_EQ(reportLines(), want);
    // The log's own record and count are where they were.
    EXPECT_EQ(block->RecordCount(), 14);
    form.close();
    EXPECT_EQ(ini.Get("Config", "Check"), "511,2");
}

TEST_F(DataCheckerTest, CleanLogWritesNoFileAndSaysSo)
{
    for (const char* t : {"10:00J", "11:00J"}) {
        fillClean(*block, "26/01/02", t);
        appendCurrent();
    }
    // The temporary stream closes at the end of this statement, so the old report is on disk
    // before the run that must leave it alone.
    std::ofstream(reportPath()) << "old\r\n";
    testsupport::BoxAnswerer boxes;
    DataChecker form(*block, ini, "7K,7L,7M,7N");
    form.show();
    // Nothing ticked: the date check runs and its box comes back ticked.
    for (QCheckBox* c : form.Check)
        c->setChecked(false);
    EXPECT_TRUE(form.Button1Click().isEmpty());
    EXPECT_EQ(boxes.texts, QStringList{QStringLiteral("特に異常は見つかりません")});
    EXPECT_TRUE(form.Check[1]->isChecked());
    EXPECT_EQ(enginetest::readFile(reportPath()), "old\r\n");
    // The letters are refused and the digits land behind the 1 already in the box: 1, then 1 and
    // 2, gives 112.
    QTest::keyClicks(form.Spin1, "a1b2");
    EXPECT_EQ(form.Spin1->text(), "112");
    QTest::keyClicks(form.Edit1, ";ssb");
    form.close();
    // 2 is bit 1 alone, the box Check[1] that the run ticked again by itself.
    EXPECT_EQ(ini.Get("Config", "Check"), "2,112");
    // The typed ";ssb" is stored in capitals.
    EXPECT_EQ(ini.Get("Config", "QSOchk"), "FT8,JT65;CW,A1;SSB");
    const QImage shot = form.grab().toImage();
    EXPECT_FALSE(shot.isNull());
}

} // namespace
} // namespace maintenancetest
