// Saving a QSO on a real log: the record fill, the checks, the engine's
// write and its failures, the mirror, the old area code's marks, delete and
// pack, and the QSL keys.
#include "core/SaveRules.h"

#include "engine/EngineFixture.h"
#include "platform/text/Cp932.h"

#include <QtCore/qnamespace.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace enginetest;

namespace {

// 6 lets a save go on; 2 and 7 cancel it, as the SaveTable rows show.
int g_confirmAnswer = 6;
int g_confirmAsked = 0;
// The engine takes a plain function, which cannot capture the fixture, so the answer and the call
// count are globals that SetUp resets.
int confirmWith(const char*, const char*)
{
    ++g_confirmAsked;
    return g_confirmAnswer;
}

// Record texts and messages are CP932 while these sources are UTF-8, so literals are converted
// before they are stored or compared as raw bytes.
std::string sj(const char* utf8) { return cp932::fromUtf8(utf8); }

// Fills all fourteen items in their stored order. The It... constants count from 1, so an item's
// place in the list is its constant minus 1. The defaults pass every check, and a test changes
// just the value it is about.
QsoItems itemsOf(const std::string& call, const std::string& date = "24/05/01", const std::string& time = "12:34J",
                 const std::string& freq = "7.026", const std::string& mode = "CW", const std::string& code = "1001")
{
    return {call, date, time, "599", "579", freq, mode, code, "PM95", "J  ", "Taro", "Tokyo", "r1", "r2"};
}

// Runs SaveQso and its neighbours on the log that EngineTest opens. The target points at this
// fixture's own mirror and flag, so a test sees at once when a save turns the mirror off, and
// notices land in messages as UTF-8.
class SaveRulesTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        // The hook is shared by the whole process, so TearDown takes it out again.
        NubrixSetConfirm(confirmWith);
        g_confirmAnswer = 6;
        g_confirmAsked = 0;
        target.Log = block.get();
        target.Mirror = &mirror;
        target.MirrorOn = &mirrorOn;
        target.MirrorPath = dir + "/m/NUBRIX.qdb";
        target.HoldMs = 0;
        target.Notify = [this](const SaveMessage& m) {
            messages.push_back(cp932::toUtf8(m.Text));
            return 1;
        };
    }
    void TearDown() override
    {
        NubrixSetConfirm(nullptr);
        // A save that stops the mirror closes it and leaves the handle at 0, so only a mirror
        // still open is closed here.
        if (mirror.FileHandle > 0)
            dbf_close(&mirror);
        EngineTest::TearDown();
    }
    // A mirror that is a copy of the data as it stands.
    void openMirror()
    {
        // The copy is made from the file, so records the engine still holds must be written out
        // first.
        ASSERT_EQ(ZVK_flush(block.get()), 0);
        std::filesystem::create_directories(dir + "/m");
        writeFile(target.MirrorPath, readFile(dir + "/NUBRIX.qdb"));
        ASSERT_EQ(dbf_open(target.MirrorPath.c_str(), &mirror), 0);
        mirrorOn = true;
    }
    // Gives the whole raw record, or "none" if it can't be read. The first byte is the delete
    // mark, '*' once a record is deleted. The length is taken from the data table, so it fits a
    // mirror of the same shape.
    std::string mirrorRecord(int n)
    {
        std::string raw(block->QsoDbf.RecordLength, '\0');
        return dbf_read2(&mirror, n, raw.data(), 0, int(raw.size())) == 0 ? raw : "none";
    }
    std::string dataRecord(int n)
    {
        std::string raw(block->QsoDbf.RecordLength, '\0');
        return dbf_read2(&block->QsoDbf, n, raw.data(), 0, int(raw.size())) == 0 ? raw : "none";
    }
    // Builds one request and saves it; recno matters for an edit, while a plain save appends. The
    // flags given here come to 0x28, the value SaveTable looks for in the stored records.
    SaveReport save(const QsoItems& items, bool edit = false, int recno = 0, int ask = 0, bool idle = false)
    {
        SaveRequest r;
        r.EditWindow = edit;
        r.EditRecordNo = recno;
        r.Items = items;
        r.Ask = ask;
        r.Idle = idle;
        r.Flags = QsoFlags(true, false, true, false);
        return SaveQso(target, r);
    }

    DbfHandle mirror{};
    bool mirrorOn = false;
    SaveTarget target;
    std::vector<std::string> messages;
};

} // namespace

TEST_F(SaveRulesTest, ItemsAreCutToTheFieldWidthsOnCharacterBoundaries)
{
    QsoItems items = itemsOf("JA1ABC");
    items[ItName - 1] = "abcdefghijk" + sj("漢"); // 11 + 2 bytes into 12: the kanji goes
    items[ItQTH - 1] = std::string(40, 'q'); // 28
    items[ItCall - 1] = std::string(25, 'C'); // 20
    items[ItTime - 1] = "12:34J99"; // 6
    items[ItQSL - 1] = "JYNX"; // 3
    FillQsoItems(block->Qso, items);
    EXPECT_EQ(ItemText(block->Qso, ItName), "abcdefghijk");
    EXPECT_EQ(ItemText(block->Qso, ItQTH), std::string(28, 'q'));
    EXPECT_EQ(ItemText(block->Qso, ItCall), std::string(20, 'C'));
    EXPECT_EQ(ItemText(block->Qso, ItTime), "12:34J");
    EXPECT_EQ(ItemText(block->Qso, ItQSL), "JYN");
    EXPECT_EQ(ItemText(block->Qso, ItRemarks2), "r2") << "the field after a cut one is untouched";
    // All four flags make 0x78. The second and fourth alone make 0x50, which leaves 0x28 for the
    // first and third.
    EXPECT_EQ(QsoFlags(true, true, true, true), 0x78);
    EXPECT_EQ(QsoFlags(false, true, false, true), 0x50);
}

TEST_F(SaveRulesTest, DateAndTimeAreCheckedAsOnLeavingTheirFields)
{
    // bad is the number of the item at fault, or 0 if both pass. 24/02/29 passes because 2024 is a
    // leap year, 23/02/29 does not. An empty or blank-led date is let through, and so is the
    // unreadable ab/cd/ef when the time lacks its closing letter.
    const struct {
        const char *date, *time;
        int bad;
    } cases[] = {
        {"24/05/01", "12:34J", 0},
        {"24/02/29", "00:00U", 0},
        {"23/02/29", "12:00J", ItDate},
        {"24/13/01", "12:00J", ItDate},
        {"24/05/01", "24:00J", ItTime},
        {"24/05/01", "12:60J", ItTime},
        {"", "12:00J", 0},
        {" 4/05/01", "12:00J", 0},
        {"24/05/01", "", 0},
        {"ab/cd/ef", "12:00J", ItDate},
        {"ab/cd/ef", "12:00", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckDateTime(c.date, c.time), c.bad) << c.date << " " << c.time;
    EXPECT_EQ(DateTimeCaption("24/05/01", "1:2"), "24/05/01    1:2");
}

TEST_F(SaveRulesTest, SaveTable)
{
    ASSERT_EQ(append("JA1OLD", "24/01/01", "10:00J"), 0);
    // The rows share one log and their order matters: count is the total after the row. It starts
    // at 1 from the append above, refused and cancelled rows leave it, the two new calls raise it
    // to 2 and 3, and the final edit keeps it at 3. A new row that writes shifts the counts of
    // those after it.
    const struct {
        const char* name;
        QsoItems items;
        bool edit, idle;
        int ask, confirm;
        SaveResult result;
        int focus, count;
        const char* message;
    } cases[] = {
        {"empty call", itemsOf(""), false, false, 0, 6, SaveResult::Refused, ItCall, 1, nullptr},
        {"blank-led call", itemsOf(" JA1X"), false, false, 0, 6, SaveResult::Refused, ItCall, 1, nullptr},
        {"idle LOG window", itemsOf("JA1X"), false, true, 0, 6, SaveResult::Refused, ItCall, 1, nullptr},
        {"blank-led freq", itemsOf("JA1X", "24/05/01", "12:00J", " 7.0"), false, false, 0, 6, SaveResult::Refused,
         ItFreq, 1, nullptr},
        {"no mode", itemsOf("JA1X", "24/05/01", "12:00J", "7.0", ""), false, false, 0, 6, SaveResult::Refused, ItMode,
         1, nullptr},
        {"bad date", itemsOf("JA1X", "24/02/30"), false, false, 0, 6, SaveResult::Refused, ItDate, 1,
         "不正な日付／時間です"},
        {"bad time", itemsOf("JA1X", "24/02/28", "25:00J"), false, false, 0, 6, SaveResult::Refused, ItTime, 1,
         "不正な日付／時間です"},
        // A rewrite never stores a stamp it did not show: blanks would be zeros.
        {"edit window, blank date", itemsOf("JA1X", "  /  /  "), true, false, 0, 6, SaveResult::Refused, ItDate, 1,
         "不正な日付／時間です"},
        {"edit window, empty time", itemsOf("JA1X", "24/05/01", ""), true, false, 0, 6, SaveResult::Refused, ItTime, 1,
         "不正な日付／時間です"},
        {"asked and cancelled", itemsOf("JA1X"), false, false, 1, 2, SaveResult::Cancelled, 0, 1, nullptr},
        {"asked and no", itemsOf("JA1X"), false, false, 1, 7, SaveResult::Cancelled, 0, 1, nullptr},
        {"asked and yes", itemsOf("JA1NEW"), false, false, 1, 6, SaveResult::Written, 0, 2, nullptr},
        {"not asked", itemsOf("JA2NEW"), false, false, 0, 2, SaveResult::Written, 0, 3, nullptr},
        {"idle edit window saves", itemsOf("JA1FIX"), true, true, 0, 6, SaveResult::Written, 0, 3, nullptr},
    };
    for (const auto& c : cases) {
        messages.clear();
        g_confirmAnswer = c.confirm;
        g_confirmAsked = 0;
        const SaveReport rep = save(c.items, c.edit, 1, c.ask, c.idle);
        EXPECT_EQ(rep.Result, c.result) << c.name;
        EXPECT_EQ(rep.Focus, c.focus) << c.name;
        EXPECT_EQ(block->RecordCount(), c.count) << c.name;
        // The question comes after the checks: an entry refused with a focus item is never asked
        // about, and with ask at 0 the answer isn't consulted, so "not asked" writes although the
        // answer is set to 2.
        EXPECT_EQ(g_confirmAsked, c.ask && rep.Focus == 0 ? 1 : 0) << c.name;
        // Only a bad date or time is put into words; the other refusals just name the item to go
        // to.
        if (c.message)
            EXPECT_EQ(messages, std::vector<std::string>{c.message}) << c.name;
        else
            EXPECT_TRUE(messages.empty()) << c.name;
        if (rep.Result == SaveResult::Written) {
            // Read into a separate block, so the log's own record buffer keeps what the save left
            // there; the check after the loop depends on that.
            LogBlock check;
            ASSERT_EQ(ZVK_readv(block.get(), rep.RecordNo, &check.Qso), 0);
            EXPECT_EQ(trim(check.Qso.Call), c.items[0]) << c.name;
            EXPECT_EQ(int(check.Qso.Flags), 0x28) << c.name;
            EXPECT_EQ(trim(check.Qso.Remarks2()), "r2") << c.name;
        }
    }
    EXPECT_EQ(trim(block->Qso.Call), "JA1FIX");
    EXPECT_EQ(int(block->AppendFlags), 1);
}

TEST_F(SaveRulesTest, AnEditOfARecordThatIsNotThereFailsAloud)
{
    ASSERT_EQ(append("JA1OLD", "24/01/01", "10:00J"), 0);
    // The log holds one record, so number 5 does not exist. The edit must fail and not turn into
    // an append.
    const SaveReport rep = save(itemsOf("JA1FIX"), true, 5);
    EXPECT_EQ(rep.Result, SaveResult::Failed);
    EXPECT_EQ(messages, std::vector<std::string>{"QSOデータに書き込めません！"});
}

TEST_F(SaveRulesTest, MirrorFollowsAppendsAndRewritesAndStopsWhenOutOfStep)
{
    ASSERT_EQ(append("JA1OLD", "24/01/01", "10:00J"), 0);
    openMirror();
    ASSERT_EQ(save(itemsOf("JA1NEW")).Result, SaveResult::Written);
    // Both tables started with one record, so the append gives record 2 in each. The rewrite below
    // changes record 1 in both and adds nothing.
    EXPECT_EQ(int(mirror.RecordCount), 2);
    EXPECT_EQ(mirrorRecord(2), dataRecord(2));
    ASSERT_EQ(save(itemsOf("JA1FIX"), true, 1).Result, SaveResult::Written);
    EXPECT_EQ(mirrorRecord(1), dataRecord(1));
    EXPECT_TRUE(mirrorOn);
    EXPECT_TRUE(messages.empty());

    // Another record in the data only: the mirror would take the next QSO at
    // the wrong number.
    ASSERT_EQ(append("JA3XYZ", "24/01/02", "10:00J"), 0);
    // The data holds three records and the mirror two, so this QSO becomes record 4 in the data
    // but would be record 3 in the mirror. The mirror is dropped before it takes the record, and
    // the save itself still counts as written.
    const SaveReport rep = save(itemsOf("JA4NEW"));
    EXPECT_EQ(rep.Result, SaveResult::Written) << "the live save stands";
    EXPECT_TRUE(rep.MirrorStopped);
    EXPECT_FALSE(mirrorOn);
    EXPECT_EQ(int(mirror.FileHandle), 0);
    EXPECT_EQ(block->RecordCount(), 4);
    EXPECT_EQ(messages,
              std::vector<std::string>{"二重化QSOデータがオープンできません！\r\r「環境設定２」を確認してください。"});
    // The save has closed the mirror's handle, so the file is opened afresh and the count is what
    // is really on disk.
    DbfHandle again{};
    ASSERT_EQ(dbf_open(target.MirrorPath.c_str(), &again), 0);
    EXPECT_EQ(int(again.RecordCount), 2) << "nothing landed in the mirror";
    dbf_close(&again);
}

TEST_F(SaveRulesTest, AMirrorOfAnotherShapeRefusesAndIsTurnedOff)
{
    std::filesystem::create_directories(dir + "/m");
    QsoTableLayout layout{};
    // Field widths for a table whose shape differs from the log's.
    const int w[8] = {3, 3, 7, 4, 12, 28, 54, 20};
    for (int k = 0; k < 8; ++k)
        layout.Field[k].Width = w[k];
    ASSERT_EQ(dbf_create(target.MirrorPath.c_str(), &layout), 0);
    ASSERT_EQ(dbf_open(target.MirrorPath.c_str(), &mirror), 0);
    mirrorOn = true;
    // Log and mirror are both still empty, so their record counts agree, and it is the shape alone
    // that makes the mirror refuse.
    const SaveReport rep = save(itemsOf("JA1NEW"));
    EXPECT_EQ(rep.Result, SaveResult::Written);
    EXPECT_TRUE(rep.MirrorStopped);
    EXPECT_FALSE(mirrorOn);
}

// A full disk, as the file-size limit makes it: the write fails and is
// reported so; the entry would stay on screen and no record is half there.
TEST_F(SaveRulesTest, AWriteBeyondTheFileSizeLimitFails)
{
    ASSERT_EQ(append("JA1OLD", "24/01/01", "10:00J"), 0);
    // The size read below becomes the limit, so everything pending must be in the file by now.
    ASSERT_EQ(ZVK_flush(block.get()), 0);
    const std::string qdb = dir + "/NUBRIX.qdb";
    const std::string before = readFile(qdb);
    // Closed before the fork so that parent and child do not share an open log; each opens its
    // own, one after the other.
    NubrixClose(block.get(), 5);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // By default this signal ends the process. Ignored, it lets the write past the limit
        // return an error, which is the path under test.
        std::signal(SIGXFSZ, SIG_IGN);
        // The limit is the table's present size, so rewriting existing bytes would still work but
        // adding a record cannot.
        const rlimit lim{rlim_t(before.size()), rlim_t(before.size())};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        LogBlock* b = block.get();
        // The child inherits the parent's closed block; it is cleared so that the open starts from
        // nothing, as the parent does after the wait.
        std::memset(b, 0, sizeof *b);
        if (NubrixOpen(nullptr, b, dataPath.c_str(), 0) != 0)
            ::_exit(3);
        std::string said;
        // The child only has a copy of the fixture's messages, which the parent never sees, so the
        // text is caught here and its outcome sent through the pipe.
        target.Notify = [&](const SaveMessage& m) {
            said = m.Text;
            return 1;
        };
        const SaveReport rep = save(itemsOf("JA1FULL"));
        // Two characters: the result as a digit, then 'M' if the notice was the expected write
        // error. _exit then leaves without running the test's teardown in the child.
        const char out[2] = {char('0' + int(rep.Result)), said == sj("QSOデータに書き込めません！") ? 'M' : '-'};
        (void)!::write(fds[1], out, 2);
        ::_exit(0);
    }
    ::close(fds[1]);
    char got[2] = {};
    // The parent has closed its writing end, so if the child dies early this read returns short
    // and does not wait for ever.
    EXPECT_EQ(::read(fds[0], got, 2), 2);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(got[0], '0' + int(SaveResult::Failed));
    EXPECT_EQ(got[1], 'M');
    // The count comes from a fresh open, so it shows what the failed write left on disk: the one
    // old record.
    std::memset(block.get(), 0, sizeof(LogBlock));
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 0), 0);
    EXPECT_EQ(block->RecordCount(), 1);
}

// Every QSO reported written is in the file, however the process ends.
TEST_F(SaveRulesTest, QsosReportedBeforeAKillAreAllThere)
{
    NubrixClose(block.get(), 5);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        LogBlock* b = block.get();
        std::memset(b, 0, sizeof *b);
        if (NubrixOpen(nullptr, b, dataPath.c_str(), 0) != 0)
            ::_exit(3);
        // Runs until the kill or a failed step. The byte is sent only after SaveQso has reported
        // Written, so a byte in the pipe stands for a QSO that must survive.
        for (int i = 0;; ++i) {
            const std::string call = "JA" + std::to_string(1000 + i);
            if (save(itemsOf(call)).Result != SaveResult::Written)
                ::_exit(4);
            const char c = 'w';
            if (::write(fds[1], &c, 1) != 1)
                ::_exit(5);
        }
    }
    ::close(fds[1]);
    int reported = 0;
    char c;
    // Waits for 25 reports and then kills the child in the midst of its work, wherever that
    // happens to be.
    while (reported < 25 && ::read(fds[0], &c, 1) == 1)
        ++reported;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Bytes sent between the 25th report and the kill are still in the pipe. They count too, and
    // the read ends when the dead child's end is closed.
    while (::read(fds[0], &c, 1) == 1)
        ++reported;
    ::close(fds[0]);
    ASSERT_GE(reported, 25);
    std::memset(block.get(), 0, sizeof(LogBlock));
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 0), 0);
    // The log may hold more than was reported, as the kill can fall between a finished save and
    // its byte.
    ASSERT_GE(block->RecordCount(), reported);
    for (int i = 0; i < reported; ++i) {
        LogBlock r;
        ASSERT_EQ(ZVK_readv(block.get(), i + 1, &r.Qso), 0);
        // Records count from 1 and calls from 1000, so record 1 must be JA1000 and record 25
        // JA1024.
        EXPECT_EQ(trim(r.Qso.Call), "JA" + std::to_string(1000 + i));
    }
}

namespace {

// Master records of the areas the marks tests use, all worked on 40 m
// (band 2) and confirmed on 20 m (band 4).
class MarksTest : public SaveRulesTest {
protected:
    void SetUp() override
    {
        SaveRulesTest::SetUp();
        for (const char* code :
             {"1001  ", "100101", "1051  ", "1301  ", "130101", "130102", "01001 ", "01001A", "1002  "}) {
            // Blanked first, so nothing from the previous code's record is carried into this one.
            std::memset(&block->Master, ' ', sizeof block->Master);
            std::memcpy(block->Master.Code, code, 6);
            // One character for each band, with the band number as its position.
            std::string marks(16, ' ');
            marks[2] = 'W';
            marks[4] = 'C';
            marks[3] = '-';
            Wput_bit(block.get(), marks.c_str());
            int answer = 0;
            ASSERT_EQ(ZVK_append(block.get(), 34, &answer), 0);
        }
    }
    // Reads a code's marks back from the master table through its index. The key is always 6
    // bytes, so shorter codes must be passed padded with blanks, as "1001  ".
    std::string marks(const char* code)
    {
        const int n = idx_search(&block->Slot(MasterCodeIdx), code, 6);
        if (n <= 0 || dbf_read(&block->MasterDbf, n, &block->Master) != 0)
            return "missing";
        // Sixteen marks and the closing zero.
        char out[17];
        Wget_bit(out, block.get());
        return out;
    }
    // Saves record 1 again with code (frequency and date of the old one kept).
    void recode(const char* code)
    {
        SaveRequest r;
        r.EditWindow = true;
        r.EditRecordNo = 1;
        // Loads the stored QSO into the log's buffer, from which the items are taken; only the
        // code is then replaced.
        ASSERT_EQ(ZVK_read(block.get(), 1, 3), 0);
        for (int i = 1; i <= 14; ++i)
            r.Items[std::size_t(i - 1)] = trim(ItemText(block->Qso, i).c_str());
        r.Items[ItCode - 1] = code;
        // save() leaves this alone; here it is set so that the marks are worked out again along
        // with the rewrite.
        r.Tally = true;
        ASSERT_EQ(SaveQso(target, r).Result, SaveResult::Written);
    }
};

} // namespace

TEST_F(MarksTest, TheOldCodesMarkGoesWhereNoQsoKeepsIt)
{
    // The two differ only at position 2, the 40 m mark. The '-' at 3 and the 'C' at 5 must come
    // through unchanged.
    const std::string worked = "  W- C          ";
    const std::string cleared = "   - C          ";
    // Each row saves a QSO under oldCode, perhaps a second one under keeper, and then moves the
    // first to newCode. With 130101 and no keeper, both the ward and its city 1301 lose the 40 m
    // mark. With 130102 as keeper the ward still loses it, but the city stays worked, since that
    // QSO counts for the same city.
    const struct {
        const char* name;
        const char* oldCode;
        const char* date;
        const char* freq;
        const char* keeper; // another QSO's code, or null
        const char* newCode;
        std::vector<std::pair<const char*, std::string>> expect;
    } cases[] = {
        {"ward, nothing keeps it",
         "130101",
         "24/05/01",
         "7.026",
         nullptr,
         "1002",
         {{"130101", cleared}, {"1301  ", cleared}}},
        {"ward kept by its own code",
         "130101",
         "24/05/01",
         "7.026",
         "130101",
         "1002",
         {{"130101", worked}, {"1301  ", worked}}},
        {"city kept by another ward",
         "130101",
         "24/05/01",
         "7.026",
         "130102",
         "1002",
         {{"130101", cleared}, {"1301  ", worked}, {"130102", worked}}},
        // A QSO on another band keeps that band's mark, not the old one's.
        {"ward kept on another band only",
         "130101",
         "24/05/01",
         "7.026",
         "130101@14.0",
         "1002",
         {{"130101", "   -WC          "}}},
        {"ward after 10/03/31 counts for 1051",
         "100101",
         "10/04/01",
         "7.026",
         nullptr,
         "1002",
         {{"100101", cleared}, {"1051  ", cleared}, {"1001  ", worked}}},
        {"ward up to 10/03/31 counts for 1001",
         "100101",
         "10/03/31",
         "7.026",
         nullptr,
         "1002",
         {{"1051  ", worked}, {"1001  ", cleared}}},
        {"town and its county",
         "01001A",
         "24/05/01",
         "7.026",
         nullptr,
         "1002",
         {{"01001A", cleared}, {"01001 ", cleared}}},
        {"a city has no parent", "1001", "24/05/01", "7.026", nullptr, "1002", {{"1001  ", cleared}}},
        {"same code: nothing", "1001", "24/05/01", "7.026", nullptr, "1001", {{"1001  ", worked}}},
        {"10 GHz has no mark slot", "1001", "24/05/01", "10240", nullptr, "1002", {{"1001  ", worked}}},
        {"no band", "1001", "24/05/01", "abc", nullptr, "1002", {{"1001  ", worked}}},
        {"'-' marks stay", "1001", "24/05/01", "10.1", nullptr, "1002", {{"1001  ", worked}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the QSOs of the row before; the marks are reset separately below, so rows do not
        // depend on each other.
        ASSERT_EQ(ZVK_zap(block.get()), 0);
        reopen();
        for (const char* code :
             {"1001  ", "100101", "1051  ", "1301  ", "130101", "130102", "01001 ", "01001A", "1002  "}) {
            ASSERT_EQ(ZVK_seek(block.get(), std::string(code).data(), 34), 0);
            // This changes only the record in memory; the write below puts the mark bytes into the
            // table, at the record the seek has found.
            Wput_bit(block.get(), worked.c_str());
            ASSERT_EQ(dbf_write2(&block->MasterDbf, dbf_recno(&block->MasterDbf), block->Master.WkdCfm, 45, 5), 0);
        }
        // Must come first: recode() rewrites record 1, and a keeper then becomes record 2.
        ASSERT_EQ(append("JA1ABC", c.date, "12:00J", c.oldCode, c.freq), 0);
        if (c.keeper) {
            // "code@freq": a keeper on another frequency.
            const std::string k = c.keeper;
            const auto at = k.find('@');
            ASSERT_EQ(append("JA1KEE", c.date, "13:00J", k.substr(0, at), at == k.npos ? "7.026" : k.substr(at + 1)),
                      0);
        }
        recode(c.newCode);
        for (const auto& [code, m] : c.expect) {
            EXPECT_EQ(marks(code), m) << code;
        }
        // The record itself is tallied again: its new code is worked on 40 m.
        if (FreqPCheck(c.freq) == 2) {
            EXPECT_EQ(marks("1002  ")[2], 'W');
        }
    }
}

TEST(SaveRulesParent, ParentAreaCodes)
{
    // From 10/04/01 on, wards 01 to 23 of 1001 have parents of their own, 1050 plus the ward
    // number: 100101 gives 1051 and 100123 gives 1073. Ward 24, and any earlier date, falls back
    // to the first four digits, 1001. Class 7 drops the last letter, and classes 4 and 5 have no
    // parent.
    const struct {
        const char *code, *date;
        int cls;
        const char* parent;
    } cases[] = {
        {"100101", "10/04/01", 6, "1051"}, {"100123", "24/01/01", 6, "1073"}, {"100124", "24/01/01", 6, "1001"},
        {"100101", "10/03/31", 6, "1001"}, {"130101", "24/01/01", 6, "1301"}, {"01001A", "24/01/01", 7, "01001"},
        {"1001  ", "24/01/01", 4, ""},     {"01001 ", "24/01/01", 5, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParentAreaCode(c.code, c.cls, c.date), c.parent) << c.code << " " << c.date;
}

TEST_F(SaveRulesTest, DeleteAndPackRemoveTheRecordInDataAndMirror)
{
    for (const char* call : {"JA1AAA", "JA1BBB", "JA1CCC"})
        ASSERT_EQ(append(call, "24/01/01", "10:00J"), 0);
    // Opened after the three appends, so the mirror starts as a full copy.
    openMirror();
    const std::string callIdx = trim(block->Slot(CallIdx).Path);
    ASSERT_TRUE(DeleteQsoRecord(target, 2));
    EXPECT_EQ(block->RecordCount(), 3) << "a delete waits for the pack";
    // A delete only marks the record, in both tables; numbers and counts stay as they are until
    // the pack.
    EXPECT_EQ(mirrorRecord(2)[0], '*');
    EXPECT_EQ(dataRecord(2)[0], '*');
    ASSERT_EQ(PackDeletedRecords(target, nullptr), PackResult::Packed);
    EXPECT_EQ(block->RecordCount(), 2);
    EXPECT_EQ(int(mirror.RecordCount), 2);
    for (int n = 1; n <= 2; ++n)
        EXPECT_EQ(mirrorRecord(n), dataRecord(n)) << n;
    EXPECT_TRUE(std::filesystem::exists(callIdx)) << "the callsign index is built again";
    std::string key = "JA1CCC";
    ASSERT_EQ(ZVK_seek(block.get(), key.data(), 16), 0);
    // With record 2 gone, JA1CCC moves from 3 to 2, and the rebuilt index has to point to its new
    // number.
    EXPECT_EQ(block->CurRecNo(), 2);
    key = "JA1BBB";
    EXPECT_NE(ZVK_seek(block.get(), key.data(), 16), 0);
    EXPECT_TRUE(messages.empty());
}

TEST_F(SaveRulesTest, ADeleteTheDataRefusesLeavesNothingPending)
{
    ASSERT_EQ(append("JA1AAA", "24/01/01", "10:00J"), 0);
    // There is only record 1, so the delete fails and says so once.
    EXPECT_FALSE(DeleteQsoRecord(target, 7));
    EXPECT_EQ(messages, std::vector<std::string>{"QSOデータが削除できません！"});
}

TEST(SaveRulesQsl, KeysGiveMarks)
{
    // A digit or space needs no modifier, and Shift does not change a digit. A letter needs Shift,
    // and Ctrl with Shift gives it in lower case. Ctrl without Shift, or Alt, gives no mark.
    const struct {
        int key;
        bool shift, ctrl, alt;
        int mark;
    } cases[] = {
        {Qt::Key_Space, false, false, false, ' '},
        {Qt::Key_5, false, false, false, '5'},
        {Qt::Key_5, true, false, false, '5'},
        {Qt::Key_A, true, false, false, 'A'},
        {Qt::Key_Y, true, true, false, 'y'},
        {Qt::Key_A, false, false, false, kQslKeyNone},
        {Qt::Key_A, false, true, false, kQslKeyNone},
        {Qt::Key_A, true, false, true, kQslKeyNone},
        {Qt::Key_5, false, true, false, kQslKeyNone},
        {Qt::Key_Insert, false, false, false, kQslKeyInsert},
        {Qt::Key_Home, false, false, false, kQslKeyHome},
        {Qt::Key_F1, false, false, false, kQslKeyNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QslKeyMark(c.key, c.shift, c.ctrl, c.alt), c.mark) << c.key << c.shift << c.ctrl << c.alt;

    // ins is a list of from=to pairs split by ';', and a mark without a usable pair becomes '*'.
    // In "J=;J=Q" the pair with nothing after '=' is passed over, giving Q. In "JJ=Y;J=Z" the
    // first pair does not match a single J, giving Z.
    const struct {
        char mark;
        const char* ins;
        char mapped;
    } maps[] = {
        {'J', "J=Y;B=N", 'Y'}, {'B', "J=Y;B=N", 'N'},  {'X', "J=Y;B=N", '*'}, {'J', "", '*'},
        {'J', "J=;J=Q", 'Q'},  {'J', "JJ=Y;J=Z", 'Z'}, {'J', "J=Y", 'Y'},
    };
    for (const auto& m : maps)
        EXPECT_EQ(MappedQslMark(m.mark, m.ins), m.mapped) << m.mark << " " << m.ins;
    // This list and the one below cover all 26 capitals between them, so moving a letter means
    // changing both.
    for (char c : std::string("CDEFGHIKLMNPQRSTY"))
        EXPECT_TRUE(QslMarkPendsFocus(c)) << c;
    for (char c : std::string("ABJOUVWXZ *1"))
        EXPECT_FALSE(QslMarkPendsFocus(c)) << c;
}

TEST_F(SaveRulesTest, TheReceivedMarkGoesIntoDataAndMirror)
{
    ASSERT_EQ(append("JA1AAA", "24/01/01", "10:00J"), 0);
    openMirror();
    ASSERT_TRUE(SetReceivedMark(target, 1, 'Y'));
    // The mark is a single byte at offset 41 of the raw record, counted with the delete mark at 0.
    EXPECT_EQ(dataRecord(1)[41], 'Y');
    EXPECT_EQ(mirrorRecord(1), dataRecord(1));
    EXPECT_FALSE(SetReceivedMark(target, 9, 'Y'));
    // Exactly one message: the good call above stayed silent, and the missing record 9 is reported
    // as a failed write.
    EXPECT_EQ(messages, std::vector<std::string>{"QSOデータに書き込めません！"});
}
