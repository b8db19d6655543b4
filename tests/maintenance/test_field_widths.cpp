// The field-width change: limits, the widths taken, and the conversion read
// back by python3-dbfread (strict CP932), whole or not at all.
#include "maintenance/FieldWidthRules.h"
#include "maintenance/FieldWidths.h"
#include "support/BoxAnswerer.h"
#include "tests/maintenance/MaintenanceFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>

#include <sys/resource.h>
#include <sys/wait.h>

namespace maintenancetest {
namespace {

// Each case lies just outside or inside a limit. Tag 7 runs from 54 to 254, so 53 becomes 54, 300
// becomes 254 and 100 stays. The tag is one more than the index of the window's Keta edit: Keta[6]
// shows the same upper limit of 254 further down.
TEST(FieldWidthRules, WidthsOutsideTheirRangeTakeTheNearerEnd)
{
    const struct {
        int Tag, Value, Want;
    } cases[] = {{1, 2, 3},     {1, 33, 32},   {3, 6, 7},   {4, 40, 32},  {5, 11, 12},
                 {6, 129, 128}, {7, 300, 254}, {7, 53, 54}, {7, 100, 100}};
    for (const auto& c : cases)
        EXPECT_EQ(ClampWidth(c.Tag, c.Value), c.Want) << c.Tag << " " << c.Value;

    // Eight widths are stored but only seven are entered; the eighth, Remarks2, is worked out from
    // what happens to Remarks1.
    const std::array<std::uint8_t, 8> current = {3, 3, 7, 4, 12, 28, 54, 100};
    EXPECT_EQ(NewWidths(current, {3, 3, 7, 4, 12, 28, 54}), current) << "Remarks2 keeps its width";
    // Remarks1 goes from 54 to 80, so Remarks2 becomes 80 as well, even though that shrinks it
    // from 100.
    const std::array<std::uint8_t, 8> wider = {5, 3, 7, 4, 12, 28, 80, 80};
    EXPECT_EQ(NewWidths(current, {5, 3, 7, 4, 12, 28, 80}), wider);
}

// One record's texts in the new layout: plain texts are copied, any other
// is cut on whole characters, and a NUL ends a text in both.
TEST(FieldWidthRules, RecordTextsAreCutOnWholeCharactersAndEndAtANul)
{
    const std::uint8_t from[8] = {3, 3, 7, 4, 8, 8, 8, 8};
    // The part in front of the variable fields is 44 bytes: the deletion mark, six for the call
    // and 37 fillers. It has to come through unchanged whatever the widths are.
    const std::string fixed = " JA1ABC" + std::string(37, '#');
    // One byte for "a" and two for each kanji. A width of 4 would split the second kanji, so the
    // cut falls after 3 bytes and a blank fills the fourth.
    const std::string kanji = "a" + jp("漢字"); // 5 bytes
    const struct {
        std::string Name; // 8 bytes as stored
        std::uint8_t To;
        std::string Want;
    } cases[] = {
        {"abc     ", 12, "abc         "},
        {"abcdefgh", 5, "abcde"},
        {"abcdefgh", 8, "abcdefgh"},
        {std::string("ab\0xyz  ", 8), 12, "ab          "},
        {std::string("ab\0xyz  ", 8), 5, "ab   "},
        {kanji + "   ", 4, "a" + jp("漢") + " "},
        {kanji + "   ", 12, kanji + "       "},
        {"abcdefg\x88", 12, "abcdefg     "}, // a lead byte without its trail
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::array<std::uint8_t, 8> to = {3, 3, 7, 4, c.To, 8, 8, 8};
        // The source record carries the deletion mark '*', while the expected output starts with a
        // blank: a converted record is written as a live one.
        const std::string raw = "*" + fixed.substr(1) + "599599" + "7.026  " + "CW  " + c.Name + "Tokyo   " +
            "rig     " + std::string(8, ' ');
        // The eight source widths add up to 3+3+7+4+8+8+8+8 = 49. The target has 41 plus the width
        // under test, as only Name changes.
        ASSERT_EQ(raw.size(), 44u + 49u);
        // Prefilled with '?' so that a byte the conversion fails to write shows up in the
        // comparison instead of passing as a blank.
        std::string out(44u + 41u + c.To, '?');
        ConvertRawRecord(raw.data(), from, to, out.data());
        EXPECT_EQ(out, fixed + "599599" + "7.026  " + "CW  " + c.Want + "Tokyo   " + "rig     " + std::string(8, ' '));
    }
}

// Works on a real table file: the tests convert it, then have another program read the result, so
// that a mistake shared by the engine's writer and reader can't hide.
class FieldWidthTest : public LogTest {
protected:
    // Name 20 wide, Remarks2 wider than Remarks1.
    void createLog() override
    {
        QsoTableLayout layout{};
        const int w[8] = {3, 3, 7, 4, 20, 28, 54, 100};
        for (int k = 0; k < 8; ++k)
            layout.Field[k].Width = w[k];
        ASSERT_EQ(dbf_create((dir + "/NUBRIX.qdb").c_str(), &layout), 0);
    }
    std::string qdb() { return dir + "/NUBRIX.qdb"; }
    // The widths from NAME on, then each live record decoded strictly as CP932.
    std::string rows()
    {
        // The slice from index 10 prints the last four fields with their widths. Strict decoding
        // raises an error on half a character, and as 2>&1 puts that error into the returned text,
        // the comparison with the expected rows fails.
        const std::string script = "import sys\nfrom dbfread import DBF\n"
                                   "t = DBF(sys.argv[1], raw=True)\n"
                                   "print(' '.join('%s:%d' % (f.name, f.length) for f in t.fields[10:]))\n"
                                   "for r in t:\n"
                                   "    print(*(r[k].decode('cp932', 'strict').rstrip() for k in "
                                   "('CALL', 'NAME', 'REMARKS2')))\n";
        enginetest::writeFile(dir + "/rows.py", script);
        return enginetest::runCommand("/usr/bin/python3 " + dir + "/rows.py " + qdb() + " 2>&1");
    }
    void add(const std::string& call, const std::string& name, const std::string& remarks2 = "r2")
    {
        fillClean(*block);
        setText(block->Qso.Call, call);
        setVar(block->Qso, VName, name);
        setVar(block->Qso, VRemarks2, remarks2);
        appendCurrent();
    }
};

TEST_F(FieldWidthTest, ConversionCutsOnWholeCharactersAndLeavesDeletedRecordsOut)
{
    // 1 + 9 * 2 = 19 bytes, which fits the present width of 20 but not the coming 12.
    const std::string name = "a" + jp("漢字漢字漢字漢字漢"); // 19 bytes
    const std::string long2(90, 'x');
    add("JA1AAA", name, long2);
    add("JA1BBB", "gone");
    add("JA1CCC", "short");
    // Record numbers start at 1, so this marks JA1BBB. After the conversion JA1CCC moves up to
    // number 2, which the last lines of the test check.
    ASSERT_EQ(dbf_delete(&block->QsoDbf, 2), 0);
    enginetest::writeFile(dir + "/OTHER.$db", "another log's");
    // Closed while the bytes are copied and opened again for the conversion, so that the copy is
    // the finished file that the backup is compared with.
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    const std::string old = enginetest::readFile(qdb());
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), nullptr, 0), 0);

    // Name 12 (an odd end inside the sixth kanji); Remarks untouched, so
    // Remarks2 keeps its 100.
    const std::array<std::uint8_t, 8> w = NewWidths({3, 3, 7, 4, 20, 28, 54, 100}, {3, 3, 7, 4, 12, 28, 54});
    std::string error;
    ASSERT_TRUE(ConvertWidths(*block, w, true, &error)) << error;
    EXPECT_EQ(rows(), "NAME:12 QTH:28 REMARKS1:54 REMARKS2:100\nJA1AAA a漢字漢字漢 " + long2 + "\nJA1CCC short r2\n");
    // The third argument of ConvertWidths decides the first byte of the new file: 26 with true, 3
    // with false.
    EXPECT_EQ(enginetest::readFile(qdb()).at(0), char(26));
    // A successful conversion leaves the previous table, byte for byte, as the .$db file;
    // OTHER.$db shows that just this log's own backup name is used.
    EXPECT_EQ(enginetest::readFile(dir + "/NUBRIX.$db"), old);
    EXPECT_EQ(enginetest::readFile(dir + "/OTHER.$db"), "another log's");
    EXPECT_FALSE(std::filesystem::exists(dir + "/NUBRIX.$bk"));

    // Remarks changed: Remarks2 takes its width; without Check1 version 3.
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), nullptr, 0), 0);
    // Starts from w, the widths now in the file. Remarks1 changes from 54 to 80, so Remarks2 drops
    // from 100 to 80 and the 90 x's lose their last ten.
    ASSERT_TRUE(ConvertWidths(*block, NewWidths(w, {3, 3, 7, 4, 12, 28, 80}), false, &error)) << error;
    EXPECT_EQ(rows(),
              "NAME:12 QTH:28 REMARKS1:80 REMARKS2:80\nJA1AAA a漢字漢字漢 " + long2.substr(0, 80) +
                  "\nJA1CCC short r2\n");
    EXPECT_EQ(enginetest::readFile(qdb()).at(0), char(3));
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), nullptr, 0), 0);
    QsoRecord q;
    ASSERT_EQ(ZVK_readv(block.get(), 2, &q), 0);
    EXPECT_EQ(cp932::trimRight(q.Call), "JA1CCC");
}

TEST_F(FieldWidthTest, AFullDiskLeavesTheLogAsItWas)
{
    // In the new layout a record takes 44 + 457 = 501 bytes, so 200 records need about 100,000,
    // far beyond the 8192 allowed below. The write must fail partway through the copy.
    for (int i = 0; i < 200; ++i)
        add("JA1A" + std::to_string(i), "name " + std::to_string(i));
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    const std::string old = enginetest::readFile(qdb());
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), nullptr, 0), 0);
    // The size limit holds for the whole process and its hard value can't be raised again without
    // privilege, so the conversion runs in a child. With SIGXFSZ ignored, an oversized write
    // returns an error instead of killing that child.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{8192, 8192};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        std::string error;
        // The exit code carries the result: 0 for a refusal with an error text, 1 if the
        // conversion claimed success, 2 for a refusal without a text. _exit skips destructors and
        // exit handlers, which belong to the parent's copy of the test.
        const bool ok = ConvertWidths(*block, {3, 3, 7, 4, 12, 28, 200, 200}, false, &error);
        ::_exit(ok ? 1 : error.empty() ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    // The table is unchanged and neither the work file nor a backup remains; the .$db backup
    // appears only in the tests where the conversion succeeds.
    EXPECT_EQ(enginetest::readFile(qdb()), old);
    EXPECT_FALSE(std::filesystem::exists(dir + "/NUBRIX.$bk"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/NUBRIX.$db"));
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), nullptr, 0), 0);
}

} // namespace
} // namespace maintenancetest

namespace maintenancetest {
namespace {

// MayEndProgram and ExitRequested are static callbacks that outlive the window. The test sets them
// back to nullptr after use, because the second one refers to a local variable.
TEST_F(FieldWidthTest, WindowConvertsAfterBothQuestionsAndAsksTheProgramToEnd)
{
    add("JA1AAA", "taro");
    FieldWidthWindow w(*block);
    w.show();
    EXPECT_EQ(w.Keta[4]->text(), "20");
    EXPECT_EQ(w.Keta[6]->text(), "54");
    EXPECT_FALSE(w.Check1->isChecked());
    testsupport::BoxAnswerer boxes;
    EXPECT_FALSE(w.Button1Click()) << "nothing changed";
    EXPECT_TRUE(boxes.texts.isEmpty());

    const struct {
        int Edit;
        const char* Typed;
        const char* Left;
    } edits[] = {{0, "2", "3"}, {6, "300", "254"}, {6, "80", "80"}};
    // Each edit is emptied first so that the typed text stands alone, and Keta1Exit is called
    // directly, as on leaving the field. The last entry leaves Remarks1 at 80; width 3 in Keta[0]
    // is what the table has already.
    for (const auto& e : edits) {
        w.Keta[std::size_t(e.Edit)]->setText("");
        QTest::keyClicks(w.Keta[std::size_t(e.Edit)], e.Typed);
        w.Keta1Exit(w.Keta[std::size_t(e.Edit)]);
        EXPECT_EQ(w.Keta[std::size_t(e.Edit)]->text(), e.Left) << e.Typed;
    }
    // No to the backup question ends it; then Yes, OK.
    boxes.plan = {QMessageBox::No};
    EXPECT_FALSE(w.Button1Click());
    // Unsaved input kept: nothing converted, nothing more said.
    const std::string before = enginetest::readFile(qdb());
    FieldWidthWindow::MayEndProgram = [] { return false; };
    boxes.plan = {QMessageBox::Yes, QMessageBox::Ok};
    // Both questions are answered in favour, but MayEndProgram returns false and the file stays as
    // it is.
    EXPECT_FALSE(w.Button1Click());
    FieldWidthWindow::MayEndProgram = nullptr;
    // One box from the run stopped by No, two from the run stopped by MayEndProgram.
    EXPECT_EQ(boxes.texts.size(), 3);
    EXPECT_EQ(enginetest::readFile(qdb()), before);
    boxes.texts.clear();
    bool exitAsked = false;
    FieldWidthWindow::ExitRequested = [&] { exitAsked = true; };
    boxes.plan = {QMessageBox::Yes, QMessageBox::Ok, QMessageBox::Ok};
    EXPECT_TRUE(w.Button1Click());
    FieldWidthWindow::ExitRequested = nullptr;
    EXPECT_TRUE(exitAsked);
    ASSERT_EQ(boxes.texts.size(), 3);
    EXPECT_TRUE(boxes.texts[2].startsWith(QStringLiteral("変換に成功しました！"))) << boxes.texts[2].toStdString();
    EXPECT_TRUE(boxes.texts[2].endsWith(QStringLiteral("Vemox NUBRIX/Winを終了します")));
    // Remarks1 was the one width really changed, so Remarks2 follows it to 80 and Name keeps its
    // 20.
    EXPECT_EQ(rows(), "NAME:20 QTH:28 REMARKS1:80 REMARKS2:80\nJA1AAA taro r2\n");
    EXPECT_FALSE(w.grab().toImage().isNull());
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), nullptr, 0), 0);
}

} // namespace
} // namespace maintenancetest
