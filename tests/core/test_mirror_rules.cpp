// The mirror database on real logs: opening, creating, copying, refusing
// the data file itself, and crashes during a copy.
#include "core/MirrorRules.h"

#include "engine/EngineFixture.h"
#include "platform/MessageBox.h"
#include "platform/text/Cp932.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace enginetest;

namespace {

// Gives each test a log of three records and a mirror place in the subfolder m. The place points
// at the fixture's own handle and switch, so a test sees what OpenMirror did to them, and its
// callbacks collect messages and progress.
class MirrorTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(append("JA1A" + std::to_string(i), "24/01/01", "10:00J"), 0);
        // The tests compare files on disk, so the records must have left the engine's buffers.
        ASSERT_EQ(ZVK_flush(block.get()), 0);
        qdb = dir + "/NUBRIX.qdb";
        std::filesystem::create_directories(dir + "/m");
        place.Log = block.get();
        place.Mirror = &mirror;
        place.On = &on;
        // The mirror bears the data file's name in another folder.
        place.Path = MirrorPathFor(dir + "/m", qdb);
        // Takes the place of the message boxes. Texts are kept as UTF-8 to compare with the
        // literals here; a yes/no question gets the test's answer, anything else OK.
        place.Notify = [this](const SaveMessage& m) {
            messages.push_back(cp932::toUtf8(m.Text));
            return m.Flags & MB_YESNO ? answer : IDOK;
        };
        place.Progress = [this](int p) { bar.push_back(p); };
    }
    void TearDown() override
    {
        // Some tests end without an open mirror, or close it themselves, so the handle is checked
        // first.
        if (mirror.FileHandle > 0)
            dbf_close(&mirror);
        EngineTest::TearDown();
    }
    // Data and mirror hold the same records (python3-dbfread reads both).
    void expectLevel()
    {
        ASSERT_GT(mirror.FileHandle, 0);
        // Equal bytes show a true copy. The script then has a reader independent of the engine
        // confirm that both files are sound tables.
        EXPECT_EQ(readFile(place.Path), readFile(qdb));
        const std::string script =
            "import sys, dbfread\n"
            "rows = [list(dbfread.DBF(p, encoding='cp932', raw=True, load=True).records) for p in sys.argv[1:]]\n"
            "sys.exit(0 if rows[0] == rows[1] and len(rows[0]) > 0 else 1)\n";
        // The script gives 0 only when the rows agree and there are some; two empty tables would
        // otherwise count as equal.
        writeFile(dir + "/same.py", script);
        EXPECT_EQ(std::system(("/usr/bin/python3 " + dir + "/same.py " + qdb + " " + place.Path).c_str()), 0);
    }

    std::string qdb;
    DbfHandle mirror{};
    bool on = true;
    // The reply to yes/no questions; a test sets it before it calls OpenMirror.
    int answer = IDYES;
    MirrorPlace place;
    std::vector<std::string> messages;
    std::vector<int> bar;
};

const char* const kCannotOpen = "二重化QSOデータがオープンできません！\r\r「環境設定２」を確認してください。";
const char* const kCreating = "二重化QSOデータがオープンできませんので作成します。";

} // namespace

TEST_F(MirrorTest, StartUpCreatesAMissingMirror)
{
    ASSERT_TRUE(OpenMirror(place, false));
    EXPECT_TRUE(on);
    // The user is told, not asked: creating a missing mirror overwrites nothing.
    EXPECT_EQ(messages, std::vector<std::string>{kCreating});
    expectLevel();
    // Progress begins at 0, and -1 is the last value, after the copy.
    EXPECT_EQ(bar.front(), 0);
    EXPECT_EQ(bar.back(), -1);
}

TEST_F(MirrorTest, StartUpCases)
{
    const struct {
        const char* name;
        // What the mirror is before the start: "level", "older" (a record
        // fewer), "stamp" (same count, another date), "junk" (not a table).
        const char* before;
        int answer;
        // Expected results: whether the mirror ends up equal to the data, and whether the yes/no
        // question was put.
        bool copied, asked;
    } cases[] = {
        {"level: nothing", "level", IDYES, false, false},
        {"same count, other date: copied unasked", "stamp", IDNO, true, false},
        {"other count, yes: copied", "older", IDYES, true, true},
        {"other count, no: kept and in use", "older", IDNO, false, true},
        {"not a table: made anew", "junk", IDNO, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = std::string(c.before) == "junk" ? std::string(300, 'x') : readFile(qdb);
        std::string old = before;
        // Byte 1 of a DBF header belongs to the date of the last update, so this changes the date
        // and leaves count and records alone.
        if (std::string(c.before) == "stamp")
            old[1] = char(old[1] + 1);
        writeFile(place.Path, old);
        // The mirror was written from the log just before, so one more record in the log leaves it
        // one short. The log keeps growing over the cases: 3 against 4 in the first of these, 4
        // against 5 in the second.
        if (std::string(c.before) == "older") {
            ASSERT_EQ(append("JA9NEW", "24/01/02", "10:00J"), 0);
            ASSERT_EQ(ZVK_flush(block.get()), 0);
        }
        messages.clear();
        answer = c.answer;
        on = true;
        // True in every case, even after No: the old mirror is then used as it stands.
        EXPECT_TRUE(OpenMirror(place, false));
        EXPECT_TRUE(on);
        // The junk case has one message too, the notice that a mirror is being made; the case with
        // another date is silent.
        EXPECT_EQ(messages.size(), c.asked || std::string(c.before) == "junk" ? 1u : 0u);
        if (c.asked && !messages.empty()) {
            // The text is checked in two pieces because a date follows each count. The mirror's
            // count comes first, one below that of the data.
            const std::string head = "二重化QSOデータと件数が一致しませんので、これに上書きしてよろしいですか？\r\r"
                                     "二重化QSOデータ＝" +
                std::to_string(block->RecordCount() - 1) + "件　更新";
            EXPECT_EQ(messages[0].rfind(head, 0), 0u) << messages[0];
            const std::string tail = "\r\r使用中QSOデータ＝" + std::to_string(block->RecordCount()) + "件　更新";
            EXPECT_NE(messages[0].find(tail), std::string::npos) << messages[0];
        }
        if (c.copied)
            expectLevel();
        else
            EXPECT_EQ(readFile(place.Path), old);
        // Closed so that the next case can write its own file at this path and open it afresh.
        if (mirror.FileHandle > 0)
            dbf_close(&mirror);
    }
}

TEST_F(MirrorTest, TheSettingOffDoesNothingAtStartUp)
{
    on = false;
    // Off at start-up means no mirror is opened or created, and no message is shown. A call from
    // the settings behaves differently, as a later test shows.
    EXPECT_FALSE(OpenMirror(place, false));
    EXPECT_FALSE(std::filesystem::exists(place.Path));
    EXPECT_TRUE(messages.empty());
}

// The data folder named as the mirror folder, directly or through a link:
// the data file must come out untouched, from either entry.
TEST_F(MirrorTest, TheDataFileIsNeverTheMirror)
{
    // With the link and the path through m/.., the same folder has names that differ as text, so
    // comparing path strings would not find them out.
    std::filesystem::create_directory_symlink(dir, dir + "/link");
    const std::string data = readFile(qdb);
    for (const std::string& folder : {dir, dir + "/", dir + "/link", dir + "/m/.."}) {
        for (bool fromSettings : {false, true}) {
            SCOPED_TRACE(folder + (fromSettings ? " settings" : " start"));
            messages.clear();
            on = true;
            place.Path = MirrorPathFor(folder, qdb);
            EXPECT_FALSE(OpenMirror(place, fromSettings));
            // The refusal also switches the mirror off, which is why on is set again for each
            // turn.
            EXPECT_FALSE(on);
            EXPECT_EQ(messages, std::vector<std::string>{kCannotOpen});
            EXPECT_EQ(readFile(qdb), data);
            // The copy refuses by itself as well, not just through OpenMirror. Copying a file onto
            // itself could destroy the log.
            EXPECT_FALSE(CopyQsoFileToMirror(*block, mirror, place.Path));
            EXPECT_EQ(readFile(qdb), data);
        }
    }
    // The open log has lived through all eight refusals with its records.
    EXPECT_EQ(block->RecordCount(), 3);
}

TEST_F(MirrorTest, NoFolderOrAFolderThatIsNotThereFails)
{
    // An empty path stands for no folder set; the other names a folder that does not exist and
    // must not be made.
    for (const std::string& path : {std::string(), MirrorPathFor(dir + "/none", qdb)}) {
        messages.clear();
        on = true;
        place.Path = path;
        EXPECT_FALSE(OpenMirror(place, false));
        EXPECT_FALSE(on);
        // The last message is checked, since another may come before the failure.
        EXPECT_EQ(messages.back(), kCannotOpen);
    }
    // No folder gives no path, rather than one that starts at the root. A slash at the end is not
    // doubled.
    EXPECT_EQ(MirrorPathFor("", qdb), "");
    EXPECT_EQ(MirrorPathFor("/x/y", "/d/NUBRIX.qdb"), "/x/y/NUBRIX.qdb");
    EXPECT_EQ(MirrorPathFor("/x/y/", "/d/NUBRIX.qdb"), "/x/y/NUBRIX.qdb");
}

TEST_F(MirrorTest, AMirrorHeldByAnotherProgramIsNotReplaced)
{
    const std::string old = readFile(qdb);
    // The mirror lacks the last byte of the data, so a copy made in spite of the holder would show
    // in the final comparison.
    writeFile(place.Path, old.substr(0, old.size() - 1) + "");
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The holder is a process of its own, to stand for another program. The pipe tells the parent
    // when the file is open.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        DbfHandle h{};
        // One byte reports the result, o for opened and f for failed; the parent blocks on it, so
        // no sleep is needed.
        const char r = dbf_open(place.Path.c_str(), &h) == 0 ? 'o' : 'f';
        (void)!::write(fds[1], &r, 1);
        // The child stays here with the file open until it is killed, and so never runs on into
        // the rest of the test.
        for (;;)
            ::pause();
    }
    ::close(fds[1]);
    char r = 0;
    ASSERT_EQ(::read(fds[0], &r, 1), 1);
    ::close(fds[0]);
    // Read after the child has opened the file, so that the comparison covers what OpenMirror does
    // and nothing earlier.
    const std::string held = readFile(place.Path);
    // The result is kept and checked after the child is gone, so that a failed check does not
    // leave it running.
    const bool opened = OpenMirror(place, false);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ASSERT_EQ(r, 'o');
    EXPECT_FALSE(opened);
    EXPECT_FALSE(on);
    EXPECT_EQ(messages, std::vector<std::string>{kCannotOpen});
    EXPECT_EQ(readFile(place.Path), held);
}

TEST_F(MirrorTest, FromTheSettingsTheDataIsCopiedOverAnOpenMirror)
{
    ASSERT_TRUE(OpenMirror(place, false));
    ASSERT_EQ(append("JA9NEW", "24/01/02", "10:00J"), 0);
    messages.clear();
    // The switch is off, yet the call from the settings opens the mirror, copies without a
    // question and switches it on.
    on = false;
    ASSERT_TRUE(OpenMirror(place, true));
    EXPECT_TRUE(on);
    EXPECT_EQ(messages, std::vector<std::string>{"二重化QSOデータをコピーしました！"});
    // The handle must know the copied file's four records, not the three it was opened with.
    EXPECT_EQ(int(mirror.RecordCount), 4);
    expectLevel();
}

TEST_F(MirrorTest, SavesReachTheMirrorAfterACopy)
{
    ASSERT_TRUE(OpenMirror(place, false));
    // The save gets the same handle and switch that OpenMirror set up, so a failure to write the
    // mirror could show in on.
    SaveTarget t;
    t.Log = block.get();
    t.Mirror = &mirror;
    t.MirrorOn = &on;
    t.HoldMs = 0;
    SaveRequest r;
    r.Items = {"JA5ZZZ", "24/05/01", "12:00J", "599", "599", "7.0", "CW", "1001", "", "J", "", "", "", ""};
    ASSERT_EQ(SaveQso(t, r).Result, SaveResult::Written);
    EXPECT_TRUE(on);
    // Three copied records and the saved one.
    EXPECT_EQ(int(mirror.RecordCount), 4);
    ASSERT_EQ(ZVK_flush(block.get()), 0);
    // Header dates may differ in the day the mirror last changed; the records may not.
    const std::string a = readFile(qdb), b = readFile(place.Path);
    ASSERT_EQ(a.size(), b.size());
    // The first 32 bytes are the fixed part of a DBF header and include the date. Its record count
    // is skipped with them, but the handle's count and the equal sizes cover that.
    EXPECT_EQ(a.substr(32), b.substr(32));
}

// A copy killed halfway leaves the mirror as it was before the copy.
TEST_F(MirrorTest, AKillDuringACopyLeavesTheOldMirrorWhole)
{
    ASSERT_TRUE(OpenMirror(place, false));
    // Closed before the fork, so the child does not inherit an open mirror.
    dbf_close(&mirror);
    const std::string old = readFile(place.Path);
    for (int i = 0; i < 1500; ++i) {
        fillQso(*block, "JA" + std::to_string(i), "24/02/01", "10:00J");
        ASSERT_EQ(DB_append(block.get(), 0), 0);
    }
    ASSERT_EQ(ZVK_flush(block.get()), 0);
    // Makes sure the file is large enough for the copy to report progress on the way, so that it
    // can be stopped in the middle.
    ASSERT_GT(readFile(qdb).size(), 3u * 102400u);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // The child stops inside the progress callback at 30 percent or more and reports it, so
        // the kill falls within the copy. Should the copy end without getting there, the child
        // exits, the pipe closes and the parent's read returns 0, which fails the test.
        CopyQsoFileToMirror(*block, mirror, place.Path, [&](int percent) {
            if (percent >= 30) {
                (void)!::write(fds[1], "h", 1);
                for (;;)
                    ::pause();
            }
        });
        ::_exit(0);
    }
    ::close(fds[1]);
    char h = 0;
    ASSERT_EQ(::read(fds[0], &h, 1), 1);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(fds[0]);
    EXPECT_EQ(readFile(place.Path), old);
    // Beyond equal bytes, the old mirror must still open as a table, with its 3 records and not
    // the 1503 of the log.
    ASSERT_EQ(dbf_open(place.Path.c_str(), &mirror), 0);
    EXPECT_EQ(int(mirror.RecordCount), 3);
}
