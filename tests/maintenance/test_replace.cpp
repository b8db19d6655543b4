// Bulk replace: matching and cutting by whole characters, the slices every
// field is written through (read back by python3-dbfread), the run all or
// nothing, the mirror in step, and the window's questions.
#include "maintenance/BulkReplace.h"
#include "maintenance/ReplaceRules.h"
#include "core/TempIni.h"
#include "support/BoxAnswerer.h"
#include "tests/maintenance/MaintenanceFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>

#include <sys/resource.h>
#include <sys/wait.h>

namespace maintenancetest {
namespace {

// Runs the bulk replace from its text rule up to its window. ReplaceInField works on one field's
// text; PlanReplace applies it to a range of records and collects the changes, and ApplyReplace
// then writes them, so both must be given the same field. Results are read back by a separate DBF
// reader or compared as file bytes. The byte comparisons need the log closed first, and those
// tests open it again afterwards.
TEST(ReplaceRules, MatchesAtCharacterStartsAndCutsOnWholeCharacters)
{
    const std::string a = jp("ア"); // 0x83 0x41: its trail byte is 'A'
    const struct {
        const char* Name;
        std::string Field, Search, Replacement;
        bool Whole;
        std::optional<std::string> Want;
    } cases[] = {
        {"substring", "abc def   ", "c d", "X", false, "abXef     "},
        {"first occurrence only", "aa aa     ", "aa", "b", false, "b aa      "},
        {"longer, cut to width", "abcdef", "c", "XYZW", false, "abXYZW"},
        {"no match", "abcdef", "x", "y", false, std::nullopt},
        {"case-sensitive", "abcdef", "ABC", "y", false, std::nullopt},
        {"whole field", "ab    ", "ab", "xyz", true, "xyz   "},
        {"whole field, not a part", "abc   ", "ab", "xyz", true, std::nullopt},
        {"four backslashes: a blank field", "      ", "\\\\\\\\", "new", false, "new   "},
        {"four backslashes: not a filled one", "x     ", "\\\\\\\\", "new", false, std::nullopt},
        {"A is never the trail of ア", a + "    ", "A", "B", false, std::nullopt},
        {"A after ア", a + "A   ", "A", "B", false, a + "B   "},
        {"kanji cut whole", "ab    ", "b", jp("漢字漢"), false, "a" + jp("漢字") + " "},
    };
    // Each result has the field's own length. In the kanji case a and three kanji need 7 bytes in
    // a field of 6, so the third is left out whole and a blank fills the last byte. Trailing
    // blanks do not count when the whole field is compared. No match gives nullopt, not the
    // unchanged text.
    for (const auto& c : cases) {
        ReplaceRequest request;
        request.Search = c.Search;
        request.Replacement = c.Replacement;
        request.Whole = c.Whole;
        EXPECT_EQ(ReplaceInField(c.Field, request), c.Want) << c.Name;
    }
}

class ReplaceTest : public LogTest {
protected:
    void addRemarks(const std::string& remarks, const std::string& gl = "PM95")
    {
        // Starts over from fillClean, so nothing set for the previous record carries into the
        // next.
        fillClean(*block);
        setVar(block->Qso, VRemarks1, remarks);
        setText(block->Qso.GL, gl);
        appendCurrent();
    }
    // One field of every record as python3-dbfread reads it, blanks cut.
    std::string column(const char* name)
    {
        const std::string script = "import sys\nfrom dbfread import DBF\n"
                                   "for r in DBF(sys.argv[1], raw=True):\n"
                                   "    print(r[sys.argv[2]].rstrip(b' ').decode('cp932'))\n";
        enginetest::writeFile(dir + "/col.py", script);
        // The script's errors go into the returned text, so a failed run shows in the comparison
        // instead of looking like an empty column.
        return enginetest::runCommand("/usr/bin/python3 " + dir + "/col.py " + dir + "/NUBRIX.qdb " + name + " 2>&1");
    }
};

TEST_F(ReplaceTest, EachFieldIsWrittenThroughItsOwnSlice)
{
    addRemarks("r1");
    const struct {
        int Field;
        const char* Column;
        const char* Search;
        const char* Replacement;
    } cases[] = {
        {RFreq, "FREQ", "7.026", "14.074"}, {RMode, "MODE", "CW", "SSB"},
        {RGL, "GL", "PM95", "QM05"},        {RQsl, "QSL", "JN", "BY"},
        {RName, "NAME", "Taro", "Jiro"},    {RQth, "QTH", "千代田", "中央"},
        {RRemarks1, "REMARKS1", "r1", "x"}, {RRemarks2, "REMARKS2", "\\\\\\\\", "two"},
    };
    // The cases share one record and each changes another field, so a write that strayed into a
    // neighbour could spoil a later search.
    for (const auto& c : cases) {
        ReplaceRequest request;
        request.Field = c.Field;
        request.Search = jp(c.Search);
        request.Replacement = jp(c.Replacement);
        const auto changes = PlanReplace(*block, 1, 1, request);
        ASSERT_EQ(changes.size(), 1u) << c.Column;
        std::string error;
        ASSERT_TRUE(ApplyReplace(*block, c.Field, changes, &error)) << error;
        // The search text is just a part of the QTH, so the 区 after it stays behind the new text.
        const std::string want = c.Field == RQth ? "中央区" : c.Field == RQsl ? "BY" : c.Replacement;
        EXPECT_EQ(column(c.Column), want + "\n") << c.Column;
    }
    // The others are untouched and the log reads on.
    EXPECT_EQ(column("CALL"), "JA1ABC\n");
    QsoRecord q;
    ASSERT_EQ(ZVK_readv(block.get(), 1, &q), 0);
    EXPECT_EQ(cp932::trimRight(q.Remarks2()), "two");
}

TEST_F(ReplaceTest, RangeAndConfirmationDecideWhatIsWritten)
{
    for (const char* r : {"a-1", "a-2", "b-3", "a-4", "a-5"})
        addRemarks(r);
    // Field is left at its default, which must be RRemarks1 here, since ApplyReplace below writes
    // to that field.
    ReplaceRequest request;
    request.Search = "a-";
    request.Replacement = "Z";
    std::vector<int> asked;
    const ReplaceAnswer answers[] = {ReplaceAnswer::Yes, ReplaceAnswer::No, ReplaceAnswer::Cancel};
    // Record 3 has no match and gets no question, so the answers go to records 1, 2 and 4. Cancel
    // at 4 ends the plan but keeps the Yes given for 1. Record 5 lies outside the range.
    const auto changes = PlanReplace(*block, 1, 4, request, [&](const ReplaceChange& c) {
        asked.push_back(c.RecNo);
        return answers[asked.size() - 1];
    });
    EXPECT_EQ(asked, (std::vector<int>{1, 2, 4}));
    ASSERT_EQ(changes.size(), 1u);
    ASSERT_TRUE(ApplyReplace(*block, RRemarks1, changes));
    EXPECT_EQ(column("REMARKS1"), "Z1\na-2\nb-3\na-4\na-5\n");
}

TEST_F(ReplaceTest, AFailedRunLeavesEveryByteOfTheLog)
{
    for (int i = 0; i < 300; ++i)
        addRemarks("old " + std::to_string(i));
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    const std::string before = enginetest::readFile(dir + "/NUBRIX.qdb");
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), nullptr, 0), 0);
    ReplaceRequest request;
    request.Search = "old";
    request.Replacement = "new";
    const auto changes = PlanReplace(*block, 1, 300, request);
    ASSERT_EQ(changes.size(), 300u);
    // A child whose files may not grow: the copy of the table cannot be made.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit counts a file's total size, and 300 records go past 4096 bytes. With SIGXFSZ
        // ignored, the write beyond it fails with an error instead of ending the child.
        rlimit lim{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        std::string error;
        // Exit code 0 stands for the wanted outcome, a failure with a reason; 1 is a reported
        // success and 2 a failure without text.
        const bool ok = ApplyReplace(*block, RRemarks1, changes, &error);
        ::_exit(ok ? 1 : error.empty() ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    EXPECT_EQ(enginetest::readFile(dir + "/NUBRIX.qdb"), before);
    EXPECT_FALSE(std::filesystem::exists(dir + "/NUBRIX.qdb.$rp"));
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), nullptr, 0), 0);
}

TEST_F(ReplaceTest, TheMirrorFollowsEveryChangedRecord)
{
    for (const char* r : {"m-1", "x-2", "m-3"})
        addRemarks(r);
    const std::string mirrorPath = dir + "/MIRROR.qdb";
    QsoTableLayout layout{};
    // These widths must equal the log's own, or the records could not match byte for byte at the
    // end.
    const int widths[8] = {3, 3, 7, 4, 12, 28, 54, 54};
    for (int k = 0; k < 8; ++k)
        layout.Field[k].Width = widths[k];
    ASSERT_EQ(dbf_create(mirrorPath.c_str(), &layout), 0);
    DbfHandle mirror{};
    ASSERT_EQ(dbf_open(mirrorPath.c_str(), &mirror), 0);
    for (int n = 1; n <= 3; ++n)
        ASSERT_EQ(QDBdupAppend(block.get(), &mirror, n, 0), 0);
    ASSERT_EQ(QDBdupAppend(block.get(), &mirror, 0, 255), 0);

    TempIni ini;
    ini.WriteString("Config", "Replace", "1,6,0");
    BulkReplaceWindow w(*block, ini, &mirror);
    w.show();
    EXPECT_TRUE(w.Radio[RRemarks1]->isChecked());
    EXPECT_EQ(w.Spin2->text(), "3");
    w.Edit1->setText("m-");
    w.Edit2->setText(QStringLiteral("済"));
    testsupport::BoxAnswerer boxes;
    // Answers in the order the boxes come: Yes to the question, then Ok to the message with the
    // count, whose text is therefore the second one.
    boxes.plan = {QMessageBox::Yes, QMessageBox::Ok};
    EXPECT_EQ(w.Button1Click(), 2);
    EXPECT_EQ(boxes.texts.value(1), QStringLiteral("2 個の文字列を置き換えました。"));
    w.close();
    ASSERT_EQ(dbf_close(&mirror), 0);
    ASSERT_EQ(NubrixClose(block.get(), 0), 0);
    // Record for record the same bytes (the headers carry each table's own id).
    const auto records = [](const std::string& bytes) {
        // Bytes 8 and 9 of a DBF header hold its length, low byte first: 0x41 0x01 gives 0x41 |
        // 0x100, or 321. The casts keep a byte above 0x7F from turning negative. A text too short
        // to hold the length is returned whole.
        return bytes.size() < 10 ? bytes : bytes.substr(std::uint8_t(bytes[8]) | std::uint8_t(bytes[9]) << 8);
    };
    EXPECT_EQ(records(enginetest::readFile(mirrorPath)), records(enginetest::readFile(dir + "/NUBRIX.qdb")));
    EXPECT_EQ(column("REMARKS1"), "済1\nx-2\n済3\n");
    EXPECT_EQ(ini.Get("Config", "Replace"), "1,6,0");
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), nullptr, 0), 0);
}

} // namespace
} // namespace maintenancetest
