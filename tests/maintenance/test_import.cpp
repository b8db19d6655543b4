// The import window on engine logs: QSO data, old data, CSV, fixed-column
// and master text merged whole; cancelled or failed runs leave every byte.
#include "maintenance/FieldWidthRules.h"
#include "maintenance/ImportRules.h"
#include "maintenance/ImportRun.h"
#include "maintenance/ImportWindow.h"
#include "maintenance/ToolBusy.h"
#include "search/ListWriters.h"
#include "core/TempIni.h"
#include "support/BoxAnswerer.h"
#include "tests/maintenance/MaintenanceFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <filesystem>

namespace maintenancetest {
namespace {

namespace fs = std::filesystem;
using Btn = QMessageBox::StandardButton;

// Drives the window without a person: ChooseFile returns the member chosen instead of opening a
// dialog, and BoxAnswerer gives the planned answers and records each box's text and caption. The
// tests then compare table bytes or reopened records.
class ImportTest : public LogTest {
protected:
    void SetUp() override
    {
        LogTest::SetUp();
        // The lambda reads chosen at the moment of the call, so a test may change the path between
        // two clicks of the same form.
        ImportWindow::ChooseFile = [this](const QString&, const QString&, const QString&, const QString&) {
            return QString::fromStdString(chosen);
        };
        // These callbacks are static and stay set from one test to the next. Clearing them here
        // matters because some tests install lambdas that refer to their own local variables.
        ImportWindow::MayEndProgram = {};
        ImportWindow::Imported = {};
        ImportWindow::GridDrawing = {};
    }
    std::string qdb() const { return dir + "/NUBRIX.qdb"; }
    std::string mst() const { return dir + "/NUBRIX.MST"; }
    // Another log's QSO table (Name 20 wide) with the given records; deleted ones marked.
    void makeSource(const std::string& path, const std::vector<std::vector<std::string>>& rows,
                    const std::vector<int>& deleted = {})
    {
        // Name is 20 wide here against 12 in the log that receives the records, so a merge must
        // convert widths and may have to cut a name.
        QsoTableLayout layout{};
        const int w[8] = {3, 3, 7, 4, 20, 28, 54, 54};
        for (int k = 0; k < 8; ++k)
            layout.Field[k].Width = w[k];
        ASSERT_EQ(dbf_create(path.c_str(), &layout), 0);
        auto b = std::make_unique<LogBlock>();
        std::memset(b.get(), 0, sizeof(LogBlock));
        ASSERT_EQ(NubrixOpen(nullptr, b.get(), path.c_str(), 2), 0);
        // A row is call, date, time and, if wanted, a name. Without the fourth entry the name set
        // by fillQso stays, which is why "Taro" turns up in expected records.
        for (const auto& r : rows) {
            enginetest::fillQso(*b, r[0], r[1], r[2]);
            if (r.size() > 3)
                setVar(b->Qso, VName, r[3]);
            ASSERT_EQ(DB_append(b.get(), 0), 0);
        }
        // These are record numbers counted from 1: {4} marks the fourth row, not the fifth.
        for (int n : deleted)
            ASSERT_EQ(dbf_delete(&b->QsoDbf, n), 0);
        ASSERT_EQ(NubrixClose(b.get(), 2), 0);
    }
    // After an import the log is closed: opened again, each record as "call date time name".
    std::vector<std::string> records()
    {
        // The block is closed, zeroed and opened from dataPath, so the list shows what reached the
        // disk and not what was left in memory. Some tests call this just to have the log open
        // again. The loop runs over record numbers, so records marked deleted are counted too.
        NubrixClose(block.get(), 5);
        std::memset(block.get(), 0, sizeof(LogBlock));
        EXPECT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 33), 0);
        std::vector<std::string> v;
        auto q = std::make_unique<QsoRecord>();
        for (int n = 1; n <= block->RecordCount(); ++n) {
            EXPECT_EQ(ZVK_readv(block.get(), n, q.get()), 0);
            v.push_back(enginetest::trim(q->Call) + " " + q->Date + " " + q->Time + " " +
                        cp932::toUtf8(enginetest::trim(q->Name())));
        }
        return v;
    }
    // Converts to CP932, the encoding of the files to be imported, and makes the new file the one
    // that ChooseFile returns next.
    void write(const std::string& name, const std::string& utf8)
    {
        enginetest::writeFile(dir + "/" + name, cp932::fromUtf8(utf8));
        chosen = dir + "/" + name;
    }
    // Temporary tables have "$im" in their names; the tests expect none after a finished,
    // cancelled or failed run.
    std::vector<std::string> leftovers()
    {
        std::vector<std::string> v;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().string().find("$im") != std::string::npos)
                v.push_back(e.path().filename().string());
        return v;
    }

    std::string chosen;
    TempIni ini;
    testsupport::BoxAnswerer boxes;
};

// Of the five source records two arrive: one is in the log, one repeats an earlier source record
// and one is deleted. The long name is 1 + 6 * 2 = 13 bytes, and the sixth kanji would need bytes
// 12 and 13, so the cut leaves 11 bytes.
TEST_F(ImportTest, QsoDataMergedWithoutSameQsosDeletedRecordsAndCutOnWholeCharacters)
{
    ASSERT_EQ(append("JA1ABC", "24/05/06", "09:05J"), 0);
    chosen = dir + "/other.qdb";
    makeSource(chosen,
               {{"JA1ABC", "24/05/06", "09:05J"}, // in the log already
                {"JA2XYZ", "24/05/07", "10:00J", jp("A漢字漢字漢字")}, // 13 bytes into 12
                {"JA2XYZ", "24/05/07", "10:00J"}, // twice in the source
                {"JA3DEL", "24/05/08", "11:00J"}, // deleted
                {"JA4NEW", "24/05/09", "12:00U"}},
               {4});
    ImportWindow form(*block, ini);
    bool imported = false;
    ImportWindow::Imported = [&](bool master) { imported = !master; };
    form.show();
    form.RButton1->setChecked(true);
    // setChecked doesn't emit clicked, so the handler is called by hand. The same handler serves
    // whichever of the four radio buttons was chosen.
    form.RButton2Click();
    form.DateChk->setChecked(true);
    // For QSO data the first click only opens the source: the button then reads "start" and Spin2
    // shows the record total, with the deleted one included. The next click does the merge.
    form.Button1Click();
    ASSERT_EQ(form.Button1->text(), "開 始");
    EXPECT_EQ(form.Spin2->text(), "5");
    EXPECT_TRUE(form.Sabun1->isEnabled());
    // Yes to merging, OK to the box naming the first record to be taken, OK to the closing
    // message.
    boxes.plan = {Btn::Yes, Btn::Ok, Btn::Ok};
    form.Button1Click();
    EXPECT_TRUE(boxes.texts[0].endsWith("データを結合してよろしいですか？")) << boxes.texts[0].toStdString();
    EXPECT_EQ(boxes.texts[1], QStringLiteral("No1　JA1ABC　24/05/06　09:05J　7.026　CW\n・・・から結合します。"));
    EXPECT_EQ(boxes.texts.last(), QStringLiteral("データの結合が完了しました\n\nVemox NUBRIX/Winを終了します"));
    EXPECT_TRUE(imported);
    EXPECT_TRUE(form.ExitRequested());
    EXPECT_FALSE(fs::exists(dir + "/NUBRIX.qcx")) << "the callsign index goes with the old data";
    EXPECT_EQ(records(),
              (std::vector<std::string>{"JA1ABC 24/05/06 09:05J Taro", "JA2XYZ 24/05/07 10:00J A漢字漢字漢",
                                        "JA4NEW 24/05/09 12:00U Taro"}));
    EXPECT_TRUE(leftovers().empty());
    // The position numbers in front depend on where the window stood, so only the part after the
    // last comma is compared. It is 9 for RButton1 with DateChk ticked.
    EXPECT_EQ(ini.Get("Ketugo", "XY").substr(ini.Get("Ketugo", "XY").rfind(',')), ",9");
}

TEST_F(ImportTest, OverwriteCancelledOrFindingNothingLeavesEveryByte)
{
    ASSERT_EQ(append("JA1ABC", "24/05/06", "09:05J"), 0);
    ASSERT_EQ(append("JA2ABC", "24/05/06", "10:05J"), 0);
    // Flushed before the bytes are read, so that data still held by the engine can't make the
    // later comparison fail or pass by chance.
    ASSERT_EQ(ZVK_flush(block.get()), 0);
    const std::string before = enginetest::readFile(qdb());
    write("in.csv", "JA5AAA,2024/5/6,9:05,599,599,7.025,CW\nJA5BBB,2024/13/6,9:05,599,599,7.025,CW\n");
    ImportWindow form(*block, ini);
    form.show();
    form.RButton3->setChecked(true);
    form.RButton2Click();
    form.OverChk->setChecked(true);
    // Overwrite: yes; the doubtful second line: cancel.
    boxes.plan = {Btn::Yes, Btn::Cancel};
    // Text formats need no separate opening step: this one click chooses the file, asks and runs.
    form.Button1Click();
    EXPECT_EQ(boxes.texts[0],
              QStringLiteral("データに上書きします。\n\n使用中のデータは消去されます。よろしいですか？"));
    EXPECT_EQ(boxes.texts[1], QStringLiteral("変なデータがあったぞ！ インポートしますか？"));
    EXPECT_EQ(boxes.captions[1], QStringLiteral("2行目： 24/13/06 不正な日付／時刻09:05J"));
    EXPECT_EQ(boxes.texts.size(), 2);
    EXPECT_FALSE(form.ExitRequested());
    EXPECT_EQ(enginetest::readFile(qdb()), before);
    EXPECT_TRUE(leftovers().empty());
    // A text file with no lines: nothing to merge, the log as it was.
    write("empty.csv", "");
    boxes.plan = {Btn::Yes, Btn::Ok};
    // The same window is used again, this time for merging. The texts of the first run are still
    // in the list, which is why the check below looks at the last one.
    form.OverChk->setChecked(false);
    form.Button1Click();
    EXPECT_EQ(boxes.texts.last(), QStringLiteral("結合するデータはありませんでした"));
    EXPECT_EQ(enginetest::readFile(qdb()), before);
    EXPECT_EQ(records().size(), 2u);
}

TEST_F(ImportTest, CsvLinesWithTheirDuplicatesAndTheCheckThatDoesNotRun)
{
    ASSERT_EQ(append("JA1ABC", "24/05/06", "09:05J", "1001", "7.025"), 0);
    // The rows begin with a number column, which the rows of the overwrite test do without; both
    // forms are read.
    const std::string csv = "1,JA1ABC/2,2024/5/6,9:05,599,599,7.025,CW\n" // the log's QSO (base call)
                            "2,\"JA2, X\",2024/5/6,0905,599,599,7.025,CW\n" // quoted, a blank inside
                            "3,JA3AAA,2024/5/7,21:30Z,599,599,14.025,CW,,,,\"\"\"Q\"\"\"\n"
                            "4,JA3AAA,2024/5/7,21:30Z,599,599,14.025,CW\n"; // twice in the file
    write("in.csv", csv);
    {
        // The inner scope destroys the window before records() closes the log and opens it again
        // underneath.
        ImportWindow form(*block, ini);
        form.show();
        form.RButton3->setChecked(true);
        form.RButton2Click();
        form.DateChk->setChecked(true);
        // "JA2, X" holds a blank: asked, answered yes.
        boxes.plan = {Btn::Yes, Btn::Yes, Btn::Ok};
        form.Button1Click();
        EXPECT_EQ(boxes.captions[1], QStringLiteral("2行目： JA2, X"));
    }
    // Row 1 is dropped although its call ends in /2, as base call, time, frequency and mode match
    // the log. Row 2 keeps the comma inside its quotes, and 0905 without a zone becomes 09:05J. In
    // row 3 the Z is stored as U and the doubled quotes leave "Q" in quotes. Row 4 repeats row 3.
    EXPECT_EQ(records(),
              (std::vector<std::string>{"JA1ABC 24/05/06 09:05J Taro", "JA2, X 24/05/06 09:05J ",
                                        "JA3AAA 24/05/07 21:30U \"Q\""}));
    // Without DateChk the confirmation says that no duplicate check runs, and every line goes in.
    boxes.texts.clear();
    {
        ImportWindow form(*block, ini);
        form.show();
        form.RButton3->setChecked(true);
        form.RButton2Click();
        form.DateChk->setChecked(false);
        // No ends the run at the first box, so only the wording of the confirmation is tested
        // here.
        boxes.plan = {Btn::No};
        form.Button1Click();
        EXPECT_TRUE(boxes.texts[0].endsWith("データの重複をチェックせずに結合します。\n\nよろしいですか？"));
    }
}

TEST_F(ImportTest, FixedColumnTextAsksFiveTimesThenOffersToStopAsking)
{
    std::string text;
    for (int i = 0; i < 7; ++i) {
        // The line starts as 200 blanks and each text replaces exactly as many characters as it
        // has. A text of another length would push the later fields out of their columns.
        std::string l(200, ' ');
        l.replace(0, 6, "JA1AA" + std::to_string(i));
        l.replace(10, 4, "1001");
        l.replace(22, 5, "7.025");
        l.replace(47, 11, i == 0 ? "2405060905J" : "2405060905X"); // the others' zone letter is wrong
        text += l + "\r\n";
    }
    write("in.txt", text);
    ImportWindow form(*block, ini);
    form.show();
    form.RButton4->setChecked(true);
    form.RButton2Click();
    EXPECT_FALSE(form.DateChk->isEnabled());
    boxes.plan = {Btn::Yes, Btn::Yes, Btn::Yes, Btn::Yes, Btn::Yes, Btn::Yes, Btn::Yes, Btn::Ok};
    form.Button1Click();
    // One confirmation, five questions, the offer to stop asking and the closing message make
    // eight. The size is asserted first because the checks below index into the list.
    ASSERT_EQ(boxes.texts.size(), 8);
    EXPECT_TRUE(boxes.texts[0].endsWith("データの重複をチェックせずに結合します。\n\nよろしいですか？"));
    EXPECT_EQ(boxes.captions[1], QStringLiteral("2行目"));
    EXPECT_EQ(boxes.texts[6], QStringLiteral("警告なしでインポートしちゃいますか？"));
    EXPECT_EQ(records().size(), 7u);
}

TEST_F(ImportTest, MasterLinesAddedAnsweredAndCancelledWithTheMasterAsBefore)
{
    // Lays out one fixed-column line: code from column 0, name from 6, class at 40 and the
    // position text from 45.
    const auto line = [](const std::string& code, char cls, const std::string& name) {
        std::string l(45, ' ');
        l.replace(0, code.size(), code);
        l.replace(6, name.size(), name);
        l[40] = cls;
        return l + "N35 41 22 E139 41 30";
    };
    // The cases are a new code, one that must add nothing, and two lines of the odd class '9' that
    // get different answers.
    write("m.txt",
          line("1302", '4', "Kawasaki") + "\n" + line("1001", '4', "Again") + "\n" + line("1303", '9', "Odd") + "\n" +
              line("1304", '9', "Dropped") + "\n");
    const int before = block->MasterDbf.RecordCount;
    {
        ImportWindow form(*block, ini);
        form.show();
        form.MasCheck->setChecked(true);
        form.MasCheckClick();
        EXPECT_EQ(form.OverChk->text(), "マスターデータに上書き");
        // Master import works on text only, so the button for QSO data is off while MasCheck is
        // ticked.
        EXPECT_FALSE(form.RButton1->isEnabled());
        // OK to merge, yes; the two odd lines: yes writes, no skips; done.
        boxes.plan = {Btn::Ok, Btn::Yes, Btn::Yes, Btn::No, Btn::Ok};
        form.Button1Click();
        EXPECT_EQ(boxes.texts[0], QStringLiteral("このデータを結合します。"));
        EXPECT_TRUE(form.ExitRequested());
    }
    EXPECT_FALSE(fs::exists(dir + "/NUBRIX.mcx"));
    // Called for its reopening: the import replaced the master file, and the count must come from
    // the new one.
    records();
    ASSERT_EQ(int(block->MasterDbf.RecordCount), before + 2); // a copy: the field is packed
    std::vector<std::string> codes;
    for (int n = 1; n <= block->MasterDbf.RecordCount; ++n) {
        char rec[56];
        ASSERT_EQ(dbf_read2(&block->MasterDbf, n, rec, 0, 56), 0);
        // The code is the six bytes behind the record's first byte; trim takes off the padding so
        // that it compares with plain text.
        codes.push_back(enginetest::trim(std::string(rec + 1, 6).c_str()));
    }
    // Records are numbered from 1 and the vector from 0, so index before is the first added
    // record. 1302 and 1303 stand there in file order; 1001 and the refused 1304 are missing.
    EXPECT_EQ(codes[std::size_t(before)], "1302");
    EXPECT_EQ(codes[std::size_t(before) + 1], "1303");
    // Overwriting, then cancelled at an odd line: the master as it was.
    ASSERT_EQ(ZVK_flush(block.get()), 0);
    const std::string master = enginetest::readFile(mst());
    boxes.texts.clear();
    {
        // The chosen file is still m.txt. The first two lines raise no question, so Cancel comes
        // at 1303 with part of the new master already worked through.
        ImportWindow form(*block, ini);
        form.show();
        form.MasCheck->setChecked(true);
        form.OverChk->setChecked(true);
        form.MasCheckClick();
        boxes.plan = {Btn::Ok, Btn::Yes, Btn::Cancel};
        form.Button1Click();
        EXPECT_EQ(boxes.texts[0], QStringLiteral("データに上書きします。"));
        EXPECT_FALSE(form.ExitRequested());
    }
    EXPECT_EQ(enginetest::readFile(mst()), master);
    EXPECT_TRUE(leftovers().empty());
}

// The newest QSO in the log is 24/05/06 09:05J, and Sabun1Click looks for the first source record
// later than that.
TEST_F(ImportTest, OnlyNewerQsosAndTheStartRecord)
{
    ASSERT_EQ(append("JA1ABC", "24/05/06", "09:05J"), 0);
    chosen = dir + "/older.qdb";
    // The year 98 has to count as 1998. Compared as plain digits, 98 would sort after 24 and the
    // old record would be offered as new.
    makeSource(chosen, {{"JA1OLD", "98/05/06", "09:05J"}, {"JA1OLD", "24/05/06", "09:00J"}});
    {
        ImportWindow form(*block, ini);
        form.show();
        // Opens the source only; Sabun1Click needs an opened source to search.
        form.Button1Click();
        form.Sabun1Click();
        EXPECT_EQ(boxes.texts.last(), QStringLiteral("結合すべき新しい交信はありません！"));
    }
    chosen = dir + "/newer.qdb";
    makeSource(chosen,
               {{"JA1OLD", "98/05/06", "09:05J"}, {"JA1NEW", "24/05/06", "09:06J"}, {"JA2NEW", "24/05/07", "00:00J"}});
    ImportWindow form(*block, ini);
    form.show();
    form.Button1Click();
    boxes.plan = {Btn::Ok};
    form.Sabun1Click();
    // Record 1 is from 1998 and record 2 is one minute later than the log's last QSO, so the merge
    // is set to start at 2.
    EXPECT_EQ(form.Spin1->text(), "2");
    EXPECT_TRUE(boxes.texts.last().startsWith(QStringLiteral("No2　JA1NEW　")));
}

TEST_F(ImportTest, OldDataRecordsWithTheirCallsignForms)
{
    // One record per line with tabs between the fields; a leading '*' marks a deleted one. The
    // script turns this into a binary file of the old format.
    const std::string records_ = "JA1ABC\t\t240506\t0905J\t599\t579\t7.025\tCW\t1001\tPM95\tJ\t太郎\n"
                                 "*JA2DEL\t\t240507\t1200J\n"
                                 "W1AW\tKH6\t240508\t2359U\t5\t5\t14.2\tSSB\t\t\t\t\t\t$DX\n";
    enginetest::writeFile(dir + "/old.in", records_);
    chosen = dir + "/old.dbs";
    enginetest::runCommand("/usr/bin/python3 " NUBRIX_TEST_DATA "/olddata/make_dbs.py " + chosen + " < " + dir +
                           "/old.in");
    ImportWindow form(*block, ini);
    form.show();
    form.RButton2->setChecked(true);
    form.RButton2Click();
    EXPECT_FALSE(form.DateChk->isEnabled());
    form.Button1Click();
    // The total of 3 includes the deleted record, which the merge then leaves out.
    ASSERT_EQ(form.Spin2->text(), "3");
    EXPECT_FALSE(form.Sabun1->isEnabled());
    boxes.plan = {Btn::Yes, Btn::Ok};
    form.Button1Click();
    // The second field goes in front of the call: W1AW with KH6 becomes KH6/W1AW, while an empty
    // one leaves JA1ABC as it is. 240508 and 2359U become 24/05/08 and 23:59U.
    EXPECT_EQ(records(), (std::vector<std::string>{"JA1ABC 24/05/06 09:05J 太郎", "KH6/W1AW 24/05/08 23:59U "}));
}

TEST_F(ImportTest, FilesThatAreNotWhatTheyClaimImportNothing)
{
    ASSERT_EQ(append("JA1ABC", "24/05/06", "09:05J"), 0);
    ASSERT_EQ(ZVK_flush(block.get()), 0);
    const std::string before = enginetest::readFile(qdb());
    const struct {
        const char* name;
        // A std::string and not a char pointer, because the binary case begins with a NUL. Its
        // length of 6 is given explicitly; otherwise the text would end before its first byte.
        std::string bytes;
        int radio;
    } cases[] = {
        {"text.qdb", "not a table at all, just some words\r\n", 1},
        {"text.dbs", "not old data either\r\n", 2},
        {"binary.csv", std::string("\0\x01\x02\xff,\x1a", 6), 3},
        {"long.txt", std::string(5000, 'x') + "\r\n", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        enginetest::writeFile(dir + "/" + c.name, c.bytes);
        chosen = dir + "/" + c.name;
        ImportWindow form(*block, ini);
        form.show();
        QRadioButton* radios[] = {form.RButton1, form.RButton2, form.RButton3, form.RButton4};
        radios[c.radio - 1]->setChecked(true);
        form.RButton2Click();
        boxes.texts.clear();
        // Yes to merge; every doubtful line skipped (No); then the closing message.
        boxes.plan = {Btn::Yes, Btn::No, Btn::No, Btn::No, Btn::Ok};
        form.Button1Click();
        EXPECT_EQ(boxes.texts.last(), QStringLiteral("結合するデータはありませんでした"));
        EXPECT_FALSE(form.ExitRequested());
        EXPECT_EQ(enginetest::readFile(qdb()), before);
        EXPECT_TRUE(leftovers().empty());
    }
}

// The user agrees to the merge, but MayEndProgram reports input that is to be kept. The import
// ends with the program closing, so it has to be refused before anything is written.
TEST_F(ImportTest, UnsavedInputKeptStopsTheRunBeforeItStarts)
{
    ASSERT_EQ(append("JA1ABC", "24/05/06", "09:05J"), 0);
    ASSERT_EQ(ZVK_flush(block.get()), 0);
    const std::string before = enginetest::readFile(qdb());
    write("in.csv", "JA5AAA,2024/5/6,9:05,599,599,7.025,CW\n");
    int asked = 0;
    ImportWindow::MayEndProgram = [&] {
        ++asked;
        return false;
    };
    ImportWindow form(*block, ini);
    form.show();
    form.RButton3->setChecked(true);
    form.RButton2Click();
    boxes.plan = {Btn::Yes};
    form.Button1Click();
    // Asked exactly once, after the confirmation, and the single recorded box shows that the
    // refusal brings no message.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(boxes.texts.size(), 1) << "nothing said after the kept input";
    EXPECT_FALSE(form.ExitRequested());
    EXPECT_EQ(enginetest::readFile(qdb()), before);
    EXPECT_EQ(records().size(), 1u);
}

// Merging and changing widths both put a new file in place of the table, so a mirror of the old
// one no longer matches. Both ways are run and must give the same result.
TEST_F(ImportTest, TheMirrorBecomesACopyOfTheReplacedTableOrGoesOff)
{
    ASSERT_EQ(append("JA1ABC", "24/05/06", "09:05J"), 0);
    fs::create_directories(dir + "/mirror");
    const std::string mirrorPath = dir + "/mirror/NUBRIX.qdb";
    const struct {
        const char* name;
        std::function<bool(LogBlock&)> run;
    } runs[] = {
        {"merge",
         [](LogBlock& log) {
             // The import without its window: Begin prepares the new table, Append adds the record
             // filled through Record(), and Commit puts the table in place. Any step that fails
             // ends the run with false.
             QsoImportTarget target(log);
             std::string error;
             ImportedQso q;
             q.Items = {"JA9NEW", "24/05/07", "10:00J", "599", "599", "7.025", "CW", "", "", "", "", "", "", ""};
             if (!target.Begin(false, &error))
                 return false;
             FillQso(target.Record(), q);
             return target.Append(0, &error) && target.Commit(&error);
         }},
        {"width change",
         [](LogBlock& log) {
             return ConvertWidths(log, {3, 3, 7, 4, 20, 28, 54, 54}, false);
         }},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(r.run(*block));
        DbfHandle mirror{};
        // On success the handle is left open on the new mirror, so the caller has to close it, as
        // the test does before comparing the bytes.
        ASSERT_TRUE(MirrorAfterReplace(qdb(), mirror, mirrorPath));
        EXPECT_GT(mirror.FileHandle, 0);
        dbf_close(&mirror);
        EXPECT_EQ(enginetest::readFile(mirrorPath), enginetest::readFile(qdb()));
        // A mirror that cannot be written is reported, never half made.
        EXPECT_FALSE(MirrorAfterReplace(qdb(), mirror, dir + "/none/NUBRIX.qdb"));
        EXPECT_FALSE(fs::exists(dir + "/none"));
        // The run has replaced the table, so the old block is wiped and the log opened afresh
        // before the next one.
        std::memset(block.get(), 0, sizeof(LogBlock));
        ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 33), 0);
    }
    // Name has the 20 of the width change, and the count is the first QSO plus the one merged; the
    // conversion keeps both.
    EXPECT_EQ(block->Qso.FieldWidth[VName], 20);
    EXPECT_EQ(block->RecordCount(), 2);
}

// The checks differ. HasCsvDuplicate compares the base call, time, frequency and mode, and against
// the log it looks at six characters of the call. HasSameQso wants the full call and also the
// code.
TEST_F(ImportTest, DuplicatesSoughtInTheLogAndInTheRunAsEachCheckCountsThem)
{
    // The log: a suffix form, a longer call with the same six characters, a
    // UTC time, a deleted QSO and a call one character longer than a line's.
    ASSERT_EQ(append("JA1ABC/1", "24/05/06", "09:05J"), 0);
    ASSERT_EQ(append("JA1ABCD", "24/05/06", "10:00J"), 0);
    ASSERT_EQ(append("W1AW", "24/05/06", "11:00U", "1001", "14.025"), 0);
    ASSERT_EQ(append("JA2DEL", "24/05/06", "12:00J"), 0);
    // The fourth QSO keeps its number and still counts as a record, but a line that matches it
    // isn't a duplicate.
    ASSERT_EQ(dbf_delete(&block->QsoDbf, 4), 0);
    ASSERT_EQ(append("JA3XYZ", "24/05/06", "13:00J"), 0);
    // The order of the lines matters: the tenth and eleventh are duplicates only because the third
    // and fifth were appended before them.
    const struct {
        const char *call, *time, *freq, *mode;
        bool duplicate;
    } lines[] = {
        {"JA1ABC", "09:05J", "7.026", "CW", true},     // the first six characters of JA1ABC/1
        {"JA1ABC/P", "10:00J", "7.026", "CW", true},   // base call; JA1ABCD's first six
        {"JA1ABC", "09:05J", "7.026", "SSB", false},   // another mode
        {"JA1ABC", "09:05J", "3.5", "CW", false},      // another frequency
        {"JA1ABC", "09:06J", "7.026", "CW", false},    // another minute
        {"W1AW", "11:00Z", "14.025", "CW", true},      // Z and U are both UTC
        {"W1AW", "11:00J", "14.025", "CW", false},     // JST is another time
        {"JA2DEL", "12:00J", "7.026", "CW", false},    // deleted in the log
        {"JA3XY", "13:00J", "7.026", "CW", false},     // JA3XYZ is another station
        {"JA1ABC", "09:05J", "7.026", "SSB", true},    // the third line, merged before
        {"JA1ABC/2", "09:06J", "7.026", "CW", true},   // the fifth line by its base call
        {"JA1ABCX", "09:06J", "7.026", "CW", false},   // in the run only the whole base call counts
    };
    QsoImportTarget target(*block);
    std::string error;
    ASSERT_TRUE(target.Begin(false, &error)) << error;
    int appended = 0;
    for (const auto& l : lines) {
        SCOPED_TRACE(std::string(l.call) + " " + l.time + " " + l.freq + " " + l.mode);
        ImportedQso q;
        q.Items = {l.call, "24/05/06", l.time, "599", "579", l.freq, l.mode, "1001", "PM95", "", "", "", "", ""};
        FillQso(target.Record(), q);
        // The check comes before Append; the other way round, every line would find itself.
        EXPECT_EQ(target.HasCsvDuplicate(target.Record()), l.duplicate);
        if (!l.duplicate) {
            ASSERT_TRUE(target.Append(0, &error)) << error;
            ++appended;
        }
    }
    // The whole-record check, first asked for after the run's appends: the
    // log's QSO and the ones merged count; another code does not.
    const struct {
        const char *call, *time, *code;
        bool same;
    } whole[] = {
        {"JA3XYZ", "13:00J", "1001", true},
        {"JA3XYZ", "13:00J", "1301", false},
        {"JA1ABCX", "09:06J", "1001", true},
        {"JA1ABC", "09:05J", "1001", false}, // only JA1ABC/1 is in the log
    };
    for (const auto& r : whole) {
        SCOPED_TRACE(std::string(r.call) + " " + r.time + " " + r.code);
        ImportedQso q;
        q.Items = {r.call, "24/05/06", r.time, "599", "579", "7.026", "CW", r.code, "PM95", "", "", "", "", ""};
        FillQso(target.Record(), q);
        EXPECT_EQ(target.HasSameQso(target.Record()), r.same);
    }
    EXPECT_EQ(target.Appended(), appended);
    ASSERT_TRUE(target.Commit(&error)) << error;
    // The 5 includes the deleted QSO, which keeps its place in the file. Seven of the twelve lines
    // aren't duplicates, so there are 12 records in the end.
    EXPECT_EQ(records().size(), 5u + std::size_t(appended));
}

// Writes the log as CSV rows, imports them over the same log and compares item by item. Quoting,
// commas, zones, portable calls and flags must all survive the round trip.
TEST_F(ImportTest, TheResultListsCsvImportsBackToTheSameRecords)
{
    const auto add = [this](const char* call, const char* time, const std::string& name, const std::string& remarks,
                            std::uint16_t flags) {
        enginetest::fillQso(*block, call, "24/05/06", time, "1001", "7.025", remarks);
        setVar(block->Qso, VName, name);
        block->Qso.Flags = flags;
        appendCurrent();
    };
    add("JA1ABC", "09:05J", jp("太郎"), "a, \"quoted\" remark", 0);
    // In CP932 the second byte of both characters is 0x5C, the backslash. Code that treats that
    // byte as an escape sign would damage this remark.
    add("KH6/W1AW", "21:30U", "Bob", jp("ソ表"), kFlagDx);
    add("JA2XYZ/3", "00:00J", "", "", 0);
    std::string csv;
    std::vector<std::vector<std::string>> want;
    auto q = std::make_unique<QsoRecord>();
    for (int n = 1; n <= block->RecordCount(); ++n) {
        ASSERT_EQ(ZVK_readv(block.get(), n, q.get()), 0);
        csv += FormatCsvRow(*q, n, nullptr) + "\r\n";
        std::vector<std::string> items;
        // The wanted items are taken before the import replaces the log. Trailing blanks are only
        // padding and are trimmed on both sides.
        for (int i = 1; i <= 14; ++i)
            items.push_back(std::string(cp932::trimRight(ItemText(*q, i))));
        // The flags aren't among the 14 items, so they are added as a fifteenth. That shows
        // whether the DX mark comes back too.
        items.push_back(std::to_string(q->Flags));
        want.push_back(items);
    }
    enginetest::writeFile(dir + "/list.csv", csv);
    chosen = dir + "/list.csv";
    ImportWindow form(*block, ini);
    form.show();
    form.RButton3->setChecked(true);
    form.RButton2Click();
    // With overwriting the file takes the log's place, so record n matches want[n - 1] and the
    // count stays 3.
    form.OverChk->setChecked(true);
    boxes.plan = {Btn::Yes, Btn::Ok};
    form.Button1Click();
    ASSERT_TRUE(form.ExitRequested());
    records();
    ASSERT_EQ(block->RecordCount(), 3);
    for (int n = 1; n <= 3; ++n) {
        ASSERT_EQ(ZVK_readv(block.get(), n, q.get()), 0);
        std::vector<std::string> items;
        for (int i = 1; i <= 14; ++i)
            items.push_back(std::string(cp932::trimRight(ItemText(*q, i))));
        items.push_back(std::to_string(q->Flags));
        EXPECT_EQ(items, want[std::size_t(n - 1)]) << n;
    }
}

TEST_F(ImportTest, ChoicesEnableWhatTheyUseAndComeBackAtTheNextShow)
{
    // The last number is 8 for DateChk plus the number of the radio button: 11 is 8 + 3, CSV with
    // the check on.
    ini.WriteString("Ketugo", "XY", "40,50,11"); // CSV with DateChk
    {
        ImportWindow form(*block, ini);
        form.show();
        EXPECT_TRUE(form.RButton3->isChecked());
        EXPECT_TRUE(form.DateChk->isChecked());
        // DateChk can be used with QSO data and CSV only. The last case repeats CSV with MasCheck
        // ticked and shows that the master choice overrides it.
        const struct {
            QRadioButton* radio;
            bool master, dateChk;
        } cases[] = {
            {form.RButton1, false, true},  {form.RButton2, false, false}, {form.RButton3, false, true},
            {form.RButton4, false, false}, {form.RButton3, true, false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.radio->text().toStdString() + (c.master ? " master" : ""));
            c.radio->setChecked(true);
            form.MasCheck->setChecked(c.master);
            form.MasCheckClick();
            EXPECT_EQ(form.DateChk->isEnabled(), c.dateChk);
            EXPECT_EQ(form.RButton1->isEnabled(), !c.master);
            EXPECT_EQ(form.OverChk->text(), c.master ? "マスターデータに上書き" : "QSOデータに上書き");
        }
        EXPECT_EQ(form.Button1->text(), "開く(&O)");
        EXPECT_FALSE(form.Spin1->isEnabled());
        EXPECT_FALSE(form.Sabun1->isEnabled());
        EXPECT_EQ(form.Panel1->text(), "上級者向けの機能です。");
        EXPECT_FALSE(form.grab().toImage().isNull());
        form.MasCheck->setChecked(false);
        form.RButton4->setChecked(true);
        form.close();
    }
    const std::string xy = ini.Get("Ketugo", "XY");
    // 8 + 4. DateChk is disabled for fixed-column text but keeps its tick, and the tick is what
    // gets stored.
    EXPECT_EQ(xy.substr(xy.rfind(',')), ",12") << xy; // TXT, DateChk as it was left
    // 9 is 8 + 1, the same ending that a merge of QSO data with DateChk stores, and it brings back
    // both choices.
    ini.WriteString("Ketugo", "XY", "40,50,9"); // out of range: QSO data
    ImportWindow form(*block, ini);
    form.show();
    EXPECT_TRUE(form.RButton1->isChecked());
    EXPECT_TRUE(form.DateChk->isChecked());
}

// The scope raises both flags if no tool is running and takes them back when it ends. A scope that
// wasn't granted must leave them alone, or its end would free the file while the first tool is
// still at work.
TEST(ToolBusy, OneToolAtATimeAndTheFlagsPutBack)
{
    ASSERT_EQ(ToolBusy, 0);
    ASSERT_EQ(LogBusy, 0);
    {
        ToolBusyScope first;
        EXPECT_TRUE(first.Held());
        EXPECT_EQ(ToolBusy, 1);
        EXPECT_EQ(LogBusy, 1);
        {
            ToolBusyScope second;
            EXPECT_FALSE(second.Held()) << "a second tool does not start";
        }
        EXPECT_EQ(ToolBusy, 1) << "the first tool still holds the file";
        EXPECT_EQ(LogBusy, 1);
    }
    EXPECT_EQ(ToolBusy, 0);
    EXPECT_EQ(LogBusy, 0);
}

TEST_F(ImportTest, LeftoversOfACutRunGo)
{
    // Work files are named after the table, the master or the log, except ~restore.qdb.tmp, which
    // has a fixed name in the log's folder.
    for (const std::string& f : {qdb() + ".$im", qdb() + ".$im-j", qdb() + ".$rp", qdb() + ".pk", dir + "/NUBRIX.$bk",
                                 dir + "/~restore.qdb.tmp", mst() + ".$im", mst() + ".pk"})
        enginetest::writeFile(f, "x");
    enginetest::writeFile(dir + "/OTHER.$bk", "x");
    RemoveToolLeftovers(qdb(), mst());
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir))
        left.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order, so the names are sorted to keep failure output the
    // same from run to run.
    std::sort(left.begin(), left.end());
    for (const std::string& name : left)
        EXPECT_TRUE(name.rfind("NUBRIX.", 0) == 0 || name == "OTHER.$bk") << name;
    EXPECT_TRUE(fs::exists(dir + "/OTHER.$bk")) << "another log's file stays";
    // NUBRIX.qdb.$im begins with "NUBRIX." like the log's real files and passes the name test
    // above, so it is looked for directly.
    EXPECT_FALSE(fs::exists(qdb() + ".$im"));
    EXPECT_FALSE(fs::exists(dir + "/NUBRIX.$bk"));
}

} // namespace
} // namespace maintenancetest
