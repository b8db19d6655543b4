// Old QSO data files made by python3 (and read back by python3-dbfread),
// and whole text lines without their ends, cut on whole characters.
#include <filesystem>
#include <vector>

#include "EngineFixture.h"
#include "platform/text/Cp932.h"

using namespace enginetest;
namespace fs = std::filesystem;

namespace {

// Builds old QSO data files with a Python script, opens them through the DbsDbr calls and checks
// the fields, the deletion mark and the error codes; a last test reads text lines through T_Open
// and T_GetDbs. Test input is written in UTF-8 while the engine hands back CP932, so expected
// Japanese text goes through u() first. Each test owns an OldFolder, which removes its scratch
// folder when the test ends.
struct OldFolder {
    std::string dir = scratchFolder("nubrix-olddata");
    // The error_code form does not throw on a file system error, which would end the program if it
    // left a destructor.
    ~OldFolder()
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Makes "<dir>/<name>" with the committed maker from records (UTF-8, tab-separated).
    std::string make(const std::string& name, const std::string& records) const
    {
        const std::string in = dir + "/" + name + ".in", out = dir + "/" + name;
        writeFile(in, records);
        // The command's output is dropped, so a maker that fails shows up only when the file is
        // opened or read.
        runCommand("/usr/bin/python3 " NUBRIX_TEST_DATA "/olddata/make_dbs.py " + out + " < " + in);
        return out;
    }
};

std::string u(const char* utf8) { return nubrix::cp932::fromUtf8(utf8); }

} // namespace

TEST(EngineOldData, RecordsReadAsTheHandleHoldsThem)
{
    OldFolder f;
    const std::string dbs =
        f.make("old.dbs",
               "JA1ABC\t\t240506\t0905J\t599\t579\t7.025\tCW\t1001\tPM95\tJ\t太郎\t東京都千代田区\t$DX\tx\n"
               "*JA2XYZ\t1\t240507\t1200U\n"
               "W1AW\tKH6\t991231\t2359Z\t5\t5\t14.2\tSSB\t\t\t\t\t\t\t" +
                   std::string(27, 'r') + "漢字\n");
    // The file is a table other readers take.
    EXPECT_EQ(runCommand("/usr/bin/python3 -c \"from dbfread import DBF; t = DBF('" + dbs +
                         "', encoding='cp932', load=True); print(len(t.records), len(t.deleted), "
                         "t.records[0]['NAME'])\""),
              "2 1 太郎\n");
    DbsHandle h{};
    ASSERT_EQ(DbsDbrOpen(&h, dbs.c_str()), 0);
    EXPECT_EQ(h.RecordCount, 3);
    ASSERT_EQ(DbsDbrRead(&h, 1), 0);
    // Fields come padded with spaces to their full width, here 7, and end with a NUL.
    EXPECT_STREQ(h.Call, "JA1ABC ");
    EXPECT_STREQ(h.Suffix, "   ");
    EXPECT_STREQ(h.Date, "24/05/06");
    EXPECT_STREQ(h.Time, "09:05J");
    EXPECT_EQ(h.Time[5], 'J');
    EXPECT_STREQ(h.Freq, "7.025  ");
    // Widths count CP932 bytes, not characters: two kanji are 4 bytes, and 8 spaces make the 12 of
    // the name. The QTH below is 14 + 14 = 28.
    EXPECT_EQ(std::string(h.Name), u("太郎") + std::string(8, ' '));
    EXPECT_EQ(std::string(h.QTH), u("東京都千代田区") + std::string(14, ' '));
    EXPECT_EQ(std::string(h.Remarks1).substr(0, 3), "$DX");
    EXPECT_EQ(h.Deleted, 0);
    ASSERT_EQ(DbsDbrRead(&h, 2), 0);
    // A deleted record is still read and still counts; only its flag tells it apart.
    EXPECT_EQ(h.Deleted, 1);
    EXPECT_STREQ(h.Time, "12:00U");
    ASSERT_EQ(DbsDbrRead(&h, 3), 0);
    EXPECT_STREQ(h.Suffix, "KH6");
    // 27 + 4 + 23 = 54 bytes, the whole field.
    EXPECT_EQ(std::string(h.Remarks2), std::string(27, 'r') + u("漢字") + std::string(23, ' '));
    // Records are numbered from 1 to RecordCount, so 0 and 4 both lie outside.
    EXPECT_EQ(DbsDbrRead(&h, 0), kErrNoRecord);
    EXPECT_EQ(DbsDbrRead(&h, 4), kErrNoRecord);
    EXPECT_EQ(DbsDbrClose(&h), 0);
    EXPECT_EQ(DbsDbrRead(&h, 1), kErrNotOpen);
}

TEST(EngineOldData, FilesThatAreNotOldDataAreRefused)
{
    OldFolder f;
    const std::string good = f.make("good.dbs", "JA1ABC\n");
    // Each bad file but the plain text is this sound one with a single thing changed, so a refusal
    // can be traced to that change. Offset 32 is where the first field's name starts, after the
    // 32-byte header.
    const std::string bytes = readFile(good);
    const struct {
        const char* name;
        std::string content;
        int rc;
    } cases[] = {
        {"text.dbs", "just some text that is long enough to be taken for a header by a careless reader.....",
         kErrBadFile},
        {"renamed.dbs", std::string(bytes).replace(32, 4, "XALL"), kErrBadFile}, // another first field
        {"short.dbs", bytes.substr(0, 100), kErrBadFile}, // the header cut
        {"version.dbs", std::string(1, '\x30') + bytes.substr(1), kErrBadFile}, // not dBase III
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(f.dir + "/" + c.name, c.content);
        DbsHandle h{};
        EXPECT_EQ(DbsDbrOpen(&h, (f.dir + "/" + c.name).c_str()), c.rc);
    }
    DbsHandle h{};
    EXPECT_EQ(DbsDbrOpen(&h, (f.dir + "/none.dbs").c_str()), kErrOpen);
    // A folder gives another error than a missing file.
    EXPECT_EQ(DbsDbrOpen(&h, f.dir.c_str()), kErrBadFile);
    // A copy cut inside its records lists only the whole ones.
    writeFile(f.dir + "/cut.dbs", bytes.substr(0, bytes.size() - 10));
    ASSERT_EQ(DbsDbrOpen(&h, (f.dir + "/cut.dbs").c_str()), 0);
    // The only record has lost its last bytes, so none is whole and the count is 0 although the
    // file was made with one.
    EXPECT_EQ(h.RecordCount, 0);
    DbsDbrClose(&h);
}

TEST(EngineTextFile, GetDbsGivesWholeLinesWithoutTheirEnds)
{
    OldFolder f;
    const std::string kanji = u("漢");
    const std::string path = f.dir + "/lines.txt";
    // Lines of 10 bytes + NUL fit; longer ones are cut on a whole character and the rest skipped.
    writeFile(path,
              "abc\r\n\r\nexactly10b\n" + std::string(9, 'x') + kanji + "tail\r\n" + std::string(8, 'y') + kanji +
                  "\r\n" + std::string(30000, 'z') + "\nlast");
    const int h = T_Open(path.c_str());
    ASSERT_GE(h, 2);
    std::vector<std::string> got;
    // 10 bytes and the NUL. Nine x and a two-byte kanji make 11, so the kanji is dropped whole;
    // eight y and the kanji make 10 and just fit.
    char buf[11];
    int rc;
    while ((rc = T_GetDbs(buf, sizeof buf, h)) == 0)
        got.emplace_back(buf);
    // 1 is the end of the file. It comes only after "last", which is returned although no line end
    // follows it.
    EXPECT_EQ(rc, 1);
    const std::vector<std::string> want = {
        "abc", "", "exactly10b", std::string(9, 'x'), std::string(8, 'y') + kanji, std::string(10, 'z'), "last"};
    EXPECT_EQ(got, want);
    T_Close(h);
}
