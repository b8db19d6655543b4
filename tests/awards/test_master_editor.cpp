// The master data editor offscreen on the test master: the position text,
// saving, browsing, deletions, the village merge and the closing work read
// back by python3-dbfread.
#include "awards/MasterEditRules.h"
#include "awards/MasterEditor.h"
#include "tests/awards/AwardsFixture.h"
#include "tests/support/BoxAnswerer.h"

#include "core/MainWindow.h"
#include "core/TempIni.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <algorithm>
#include <sstream>

using namespace awardstest;
using testsupport::BoxAnswerer;

namespace {

std::string hex(const std::array<std::uint8_t, 6>& b)
{
    // Six pairs and five blanks make 17 characters plus the terminator, so the 32 bytes are
    // enough.
    char out[32];
    std::snprintf(out, sizeof out, "%02X %02X %02X %02X %02X %02X", b[0], b[1], b[2], b[3], b[4], b[5]);
    return out;
}

class EditorTest : public MasterLogTest {
protected:
    // Reads the stored record from offset 0, where the deletion mark stands, so the code starts at
    // 1, the name at 7 and the position at 50. A failed read gives an empty string instead of 56
    // characters.
    std::string rawOf(int n)
    {
        std::string raw(56, '\0');
        return dbf_read2(&block->MasterDbf, n, raw.data(), 0, 56) == 0 ? raw : std::string();
    }
    // The codes python3-dbfread lists (live records), one a line, then
    // the number of deleted ones.
    std::string dbfreadCodes()
    {
        // The script is passed to the shell between double quotes, so its own strings use single
        // quotes only. With raw=True the fields arrive as bytes, which is why each code is decoded
        // before it is printed.
        const std::string script = "import sys\n"
                                   "from dbfread import DBF\n"
                                   "t = DBF(sys.argv[1], raw=True, load=True)\n"
                                   "for r in t.records:\n"
                                   "    print(r['CODE'].rstrip().decode('ascii'))\n"
                                   "print('deleted', len(t.deleted))\n";
        // Error output joins the normal output, so a Python failure shows up among the lines read
        // back.
        return enginetest::runCommand("/usr/bin/python3 -c \"" + script + "\" " + dataPath + " 2>&1");
    }
    // The test master holds no towns or villages: a few of each.
    void addTownsAndVillages()
    {
        // The first flag character is the class: two rows are towns ('7') and three are villages
        // ('8'). The rows are not in code order, so a master that ends up in code order after them
        // must have been sorted.
        const struct {
            const char *code, *name, *flag;
        } rows[] = {
            {"13001A", "Town A", "7  1"},    {"01001B", "Village B", "8  8"}, {"01001A", "Town C", "7  8"},
            {"13001B", "Village D", "8  1"}, {"47001C", "Village E", "8  6"},
        };
        std::vector<MasterRecord> add;
        for (const auto& r : rows)
            add.push_back(testdata::MakeMasterRecord(r.code, r.name, r.flag));
        // A failed ASSERT leaves only this helper, not the test that called it. The callers
        // therefore count what arrived before they go on.
        ASSERT_EQ(testdata::AppendMasterRecords(*block, add), 0);
    }
    // The fixture holds this, so it outlives the editors that the test bodies create on the stack.
    TempIni ini;
};

// Ignores both texts and refuses whatever the engine asks. It has to be taken out again after use,
// or later questions would be refused as well.
int answerNo(const char*, const char*) { return kAnswerNo; }

} // namespace

// The bytes are degrees, minutes and seconds of the latitude, then of the longitude, with the top
// bit of a seconds byte marking south or west. For S33,52,04 that is 33 = 21, 52 = 34 and 4 + 80 =
// 84 in hex.
TEST(MasterEditRules, PositionTextToStoredBytes)
{
    // Text without a position is still accepted: its first byte is FF, which no latitude up to 90
    // can produce. Rejected rows leave the bytes empty because they are compared only when the
    // text is accepted.
    const struct {
        const char* text;
        bool ok;
        const char* bytes;
    } cases[] = {
        {"N35,41,22 E139,41,30", true, "23 29 16 8B 29 1E"},
        {"S33,52,04 E151,12,36", true, "21 34 84 97 0C 24"}, // south bit on the latitude seconds
        {"N40,42,46 W074,00,21", true, "28 2A 2E 4A 00 95"}, // W from the seventh character on
        {"S22,54,00 W043,10,00", true, "16 36 80 2B 0A 80"},
        {"N", true, "FF 00 00 00 00 00"}, // one character: no position
        {"", true, "FF 00 00 00 00 00"},
        {"N 35,41,22 E139,41,30", true, "FF 00 00 00 00 00"}, // second character blank
        {"N35,60,00 E139,00,00", false, ""}, // minutes 60
        {"N35,00,60 E139,00,00", false, ""}, // seconds 60
        {"N35,00,00 E139,60,00", false, ""},
        {"X35,41,22 E139,41,30", false, ""}, // no hemisphere letter
        {"N-35,41,22 E139,41,30", false, ""}, // a sign
        {"N35,-41,22 E139,41,30", false, ""},
        {"N35,41,22 E139,41", false, ""}, // a number missing
        {"N91,00,00 E139,00,00", false, ""}, // latitude above 90
        {"N90,00,00 E181,00,00", false, ""}, // longitude above 180
        {"N90,00,00 W180,00,00", true, "5A 00 00 B4 00 80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const MasterPosition p = ParseMasterPosition(c.text);
        EXPECT_EQ(p.Ok, c.ok);
        if (c.ok) {
            EXPECT_EQ(hex(p.Bytes), c.bytes);
        }
    }
    // A 'W' before the seventh character is not the west mark.
    EXPECT_EQ(hex(ParseMasterPosition("N1W2,3,4,5,6").Bytes), "01 02 03 04 05 06");
    // Here the W is the eighth character and does count, so the longitude seconds become 6 | 0x80
    // = 86 hex. In the text before, the W stood third and merely parted 1 from 2.
    EXPECT_EQ(hex(ParseMasterPosition("N1,2,3,W4,5,6").Bytes), "01 02 03 04 05 86");

    // Small letters are accepted as keys, yet the text "c" reads as blank below. The edit
    // therefore has to turn a typed letter into a capital before its text is used as a mark. A '-'
    // cannot be typed, but one already in the text is kept.
    for (char c : std::string(" CWcw"))
        EXPECT_TRUE(MasterMarkKeyAllowed(c)) << c;
    for (char c : std::string("-Xa1"))
        EXPECT_FALSE(MasterMarkKeyAllowed(c)) << c;
    EXPECT_EQ(MasterMarkOfText("C"), 'C');
    EXPECT_EQ(MasterMarkOfText("-"), '-');
    EXPECT_EQ(MasterMarkOfText("c"), ' ');
    EXPECT_EQ(MasterMarkOfText(""), ' ');
    // Tags 0 to 3 stand for classes 4 to 7, tag 4 for class 3, and tag 5 gives 0.
    const int classes[] = {4, 5, 6, 7, 3, 0};
    for (int tag = 0; tag < 6; ++tag)
        EXPECT_EQ(MasterDeletionClass(tag), classes[tag]);
}

TEST_F(EditorTest, SavesEditsAndRefusesABadPosition)
{
    MasterEditor ed(*block, ini);
    ASSERT_TRUE(ed.PrepareFor("1002"));
    const int n = ed.RecNo;
    ASSERT_EQ(n, masterNo("1002"));
    EXPECT_EQ(ed.Edit1->text(), QStringLiteral("1002"));
    EXPECT_EQ(ed.Label7->text(), QStringLiteral("No%1").arg(n));
    const std::string before = rawOf(n);

    // Sixty minutes make the position unreadable, and the save has to give up before it writes
    // anything. Comparing all 56 raw bytes would also reveal a partial write.
    ed.Edit4->setText(QStringLiteral("N43,60,00 E141,00,00"));
    EXPECT_FALSE(ed.Save());
    EXPECT_EQ(rawOf(n), before);

    ed.Edit2->setText(QStringLiteral("Renamed"));
    // South puts the top bit on latitude seconds 0, giving 0x80 at byte 52. West puts it on
    // longitude seconds 59, at byte 55.
    ed.Edit4->setText(QStringLiteral("S43,46,00 W141,20,59"));
    ed.wEd[0]->setText(QStringLiteral("C"));
    ed.wEd[3]->setText(QStringLiteral("W"));
    ASSERT_TRUE(ed.Save());
    const std::string after = rawOf(n);
    EXPECT_EQ(after.substr(1, 6), "1002  ");
    EXPECT_EQ(after.substr(7, 34), cp932::padRight("Renamed", 34));
    EXPECT_EQ(static_cast<unsigned char>(after[50]), 43);
    EXPECT_EQ(static_cast<unsigned char>(after[52]), 0x80);
    EXPECT_EQ(static_cast<unsigned char>(after[55]), 0x80 | 59);
    // Wget_bit unpacks the marks from block->Master, so the record must be read into it first.
    // Sixteen marks need 17 characters with the terminator.
    char marks[17] = {};
    ASSERT_EQ(dbf_read(&block->MasterDbf, n, &block->Master), 0);
    Wget_bit(marks, block.get());
    EXPECT_EQ(std::string(marks), "C  W            ");
    // A name alone neither sorts nor touches the flag.
    EXPECT_EQ(ed.Changes, 0);

    // An update the engine's question answers no: the screen shows the record again.
    NubrixSetConfirm(&answerNo);
    ed.Edit2->setText(QStringLiteral("Not kept"));
    EXPECT_FALSE(ed.Save());
    NubrixSetConfirm(nullptr);
    EXPECT_EQ(ed.Edit2->text(), QStringLiteral("Renamed"));
    EXPECT_EQ(rawOf(n), after);

    // The mark edits take blank, C, W (as capitals) and nothing else.
    ed.wEd[5]->clear();
    // Setting the text directly would bypass the key filter, so real key events are sent.
    QTest::keyClick(ed.wEd[5], Qt::Key_X);
    EXPECT_EQ(ed.wEd[5]->text(), QString());
    QTest::keyClick(ed.wEd[5], Qt::Key_C);
    EXPECT_EQ(ed.wEd[5]->text(), QStringLiteral("C"));
    // The edit already holds C, and the result is W and not CW: a new mark replaces the old one.
    QTest::keyClicks(ed.wEd[5], QStringLiteral("w"));
    EXPECT_EQ(ed.wEd[5]->text(), QStringLiteral("W"));
}

TEST_F(EditorTest, BrowsingWrapsAtBothEnds)
{
    MasterEditor ed(*block, ini);
    // The engine's own bottom and top of index 41 supply the expected ends. The top comes last
    // because LoadDisplay shows the current record, and the browsing has to start there.
    ASSERT_EQ(ZVK_btm(block.get(), 41), 0);
    const int last = block->MasterDbf.CurRecNo;
    ASSERT_EQ(ZVK_top(block.get(), 41), 0);
    const int first = block->MasterDbf.CurRecNo;
    ed.LoadDisplay();
    ed.Scroll(-1);
    EXPECT_EQ(ed.RecNo, last);
    ed.Scroll(1);
    EXPECT_EQ(ed.RecNo, first);
    ed.Scroll(10);
    ed.Scroll(-10);
    EXPECT_EQ(ed.RecNo, first);
    // From a record found by code, one step goes to its neighbour in class order.
    ASSERT_TRUE(ed.PrepareFor("1002"));
    const int found = ed.RecNo;
    ed.Scroll(1);
    // The expected neighbour is worked out without the editor, by starting at the found record in
    // index 41 and skipping one. The record number was saved before scrolling because Scroll
    // changes RecNo.
    ASSERT_EQ(ZVK_idxrmv(block.get(), found, 41, nullptr), 0);
    ASSERT_EQ(ZVK_skip(block.get(), 1, 41), 0);
    EXPECT_EQ(ed.RecNo, int(block->MasterDbf.CurRecNo));
    EXPECT_NE(ed.RecNo, found);
}

TEST_F(EditorTest, NewCodeAndDeletionsLandInCodeOrderAtClose)
{
    addTownsAndVillages();
    const int count = block->MasterDbf.RecordCount;
    int towns = 0;
    MasterRecord r{};
    // The read fails past the last record and so ends the loop. Class 7 of ChosonCheck covers
    // towns and villages alike, since it goes by the code and not by the flag.
    for (int n = 1; dbf_read(&block->MasterDbf, n, &r) == 0; ++n)
        towns += ChosonCheck(std::string(r.Code, 6).c_str()) == 7;
    ASSERT_EQ(towns, 5);
    {
        // The editor and the box answerer end with this inner scope, before the block is closed
        // further down. The plan holds the answers to the coming boxes and is filled again before
        // each action that asks.
        BoxAnswerer boxes;
        MasterEditor ed(*block, ini);
        // A new town code: offered for adding, saved, the dialog closes.
        boxes.plan = {QMessageBox::Yes};
        ASSERT_TRUE(ed.PrepareFor("01001Z"));
        EXPECT_TRUE(ed.NewRecord);
        EXPECT_EQ(boxes.texts.value(0), QStringLiteral("該当データがありません。追加しますか？"));
        EXPECT_EQ(boxes.captions.value(0), QStringLiteral("01001Z"));
        ed.Edit2->setText(QStringLiteral("New town"));
        ed.Edit3->setText(QStringLiteral("7  1"));
        ASSERT_TRUE(ed.Save());
        // Changes gathers bits for the work due at the close. A new record asks for a sort, and
        // the deletions below add the packing.
        EXPECT_EQ(ed.Changes, kMasterSortNeeded);
        // One record, then the class of towns and villages.
        ASSERT_TRUE(ed.PrepareFor("1001"));
        const int one = ed.RecNo;
        boxes.plan = {QMessageBox::Yes};
        ed.DeleteOne();
        boxes.plan = {QMessageBox::Yes};
        ed.DeleteClass(3);
        EXPECT_EQ(boxes.texts.last(), QStringLiteral("町村マスター削除。よろしいですか？"));
        EXPECT_EQ(boxes.captions.last(), QStringLiteral("削除するぞ"));
        // No more than marks until the editor closes.
        EXPECT_EQ(int(block->MasterDbf.RecordCount), count + 1);
        // Byte 0 of the raw record is the deletion mark. The record stays where it is, so its
        // number remains usable until the packing.
        EXPECT_EQ(rawOf(one)[0], '*');
        EXPECT_EQ(ed.Changes, kMasterSortNeeded | kMasterPackNeeded);
        ASSERT_TRUE(FinishMasterEdit(*block, ed.Changes));
    }
    EXPECT_EQ(LogBusy, 0);
    // One record was added, 1001 was deleted, and the class deletion took the five towns and
    // villages plus the new one. That leaves count + 1 - 1 - 6, or six fewer than before.
    const int live = count + 1 - 1 - (towns + 1);
    EXPECT_EQ(int(block->MasterDbf.RecordCount), live);
    // Another program reads the file next, so the engine closes it first.
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    std::istringstream lines(dbfreadCodes());
    std::vector<std::string> codes;
    for (std::string l; std::getline(lines, l);)
        codes.push_back(l);
    // The extra line is the number of deleted records, which the script prints last.
    ASSERT_EQ(codes.size(), std::size_t(live) + 1);
    EXPECT_EQ(codes.back(), "deleted 0");
    codes.pop_back();
    // The script strips trailing blanks, so they are put back and the order is checked on the six
    // characters as stored.
    std::vector<std::string> padded;
    for (const auto& c : codes)
        padded.push_back(cp932::padRight(c, 6));
    EXPECT_TRUE(std::is_sorted(padded.begin(), padded.end()));
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "1001"), 0);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), "01001Z"), 0); // a town: gone with its class
    // Leaves the block open again, as the test found it.
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), nullptr, 0), 0);
}

TEST_F(EditorTest, NewCodeIsFoundByCodeAfterTheClose)
{
    BoxAnswerer boxes;
    {
        MasterEditor ed(*block, ini);
        boxes.plan = {QMessageBox::Yes};
        ASSERT_TRUE(ed.PrepareFor("0199"));
        ed.Edit2->setText(QStringLiteral("Between"));
        ed.Edit3->setText(QStringLiteral("4  1"));
        ASSERT_TRUE(ed.Save());
        ASSERT_TRUE(FinishMasterEdit(*block, ed.Changes));
    }
    // The offer to add the code is the one question allowed here. Saving and the closing work must
    // ask nothing, and a surplus box has its text printed.
    EXPECT_EQ(boxes.texts.size(), 1) << boxes.texts.join(QStringLiteral(" / ")).toStdString();
    const int n = masterNo("0199");
    // The record before this one is read next, so there has to be one.
    ASSERT_GT(n, 1);
    // A code merely appended would have no record after it. A lower code before and a higher one
    // after show that the sort moved it into place.
    ASSERT_EQ(dbf_read(&block->MasterDbf, n - 1, &block->Master), 0);
    EXPECT_LT(std::string(block->Master.Code, 6), "0199  ");
    ASSERT_EQ(dbf_read(&block->MasterDbf, n + 1, &block->Master), 0);
    EXPECT_GT(std::string(block->Master.Code, 6), "0199  ");
    // Declined: nothing to edit.
    MasterEditor ed(*block, ini);
    boxes.plan = {QMessageBox::No};
    EXPECT_FALSE(ed.PrepareFor("0199X"));
}

TEST_F(EditorTest, VillageMergeRewritesEveryTownAndVillage)
{
    addTownsAndVillages();
    int villages = 0;
    MasterRecord r{};
    // Villages are counted by the flag, because the merge changes the flag and not the code.
    // Without at least one, the checks after the merge would prove nothing.
    for (int n = 1; dbf_read(&block->MasterDbf, n, &r) == 0; ++n)
        villages += r.Flag[0] == '8';
    ASSERT_GT(villages, 0);
    BoxAnswerer boxes;
    MasterEditor ed(*block, ini);
    ASSERT_TRUE(ed.PrepareFor("1001"));
    boxes.plan = {QMessageBox::Yes};
    ed.MergeVillages();
    EXPECT_EQ(boxes.texts.value(0), QStringLiteral("マスターデータ中の<村>フラグを<町>に変換しますか？"));
    EXPECT_EQ(LogBusy, 0);
    int towns = 0;
    for (int n = 1; dbf_read(&block->MasterDbf, n, &r) == 0; ++n) {
        EXPECT_NE(r.Flag[0], '8') << n;
        // The code still tells towns and villages apart from the rest, so a merged village is
        // recognised here and its flag must now be '7'.
        if (ChosonCheck(std::string(r.Code, 6).c_str()) == 7) {
            EXPECT_EQ(r.Flag[0], '7');
            ++towns;
        }
    }
    // The class index (rebuilt at the reopen) finds no village.
    char key[2] = "8";
    EXPECT_NE(ZVK_seek(block.get(), key, 35), 0);
    char town[2] = "7";
    // Finding a town shows that the class index works, so the failed search for '8' cannot come
    // from an empty index.
    ASSERT_EQ(ZVK_seek(block.get(), town, 35), 0);
    // The merge finishes its own work, so nothing is left for the close to do.
    EXPECT_EQ(ed.Changes, 0);
}
