// Shared users saving in turn: each reopen takes the other's appends into
// the saved indexes instead of building them again, and the result equals a
// full build; a change in place or a pack still builds them again.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <vector>

#include "EngineFixture.h"

using namespace enginetest;

namespace {

int g_notes = 0;
void countNote(const char*) { ++g_notes; }

// Both QSO indexes hold every record once, in the order of their keys (ties
// by record number), as a build from scratch would have them.
bool indexesMatchAFullBuild(LogBlock& b)
{
    const int count = b.RecordCount();
    const int kRecLen = 44 + 165;
    std::vector<std::string> raw(std::size_t(count) + 1);
    for (int n = 1; n <= count; ++n) {
        raw[std::size_t(n)].assign(kRecLen, '\0');
        if (dbf_read2(&b.QsoDbf, n, raw[std::size_t(n)].data(), 0, kRecLen) != 0)
            return false;
    }
    const struct {
        int slot;
        std::vector<std::pair<int, int>> segs;
    } kinds[] = {{CallIdx, {{1, 26}}}, {SecondIdx, {{27, 6}, {21, 6}}}};
    for (const auto& k : kinds) {
        std::vector<std::pair<std::string, int>> want;
        for (int n = 1; n <= count; ++n) {
            std::string key;
            for (const auto& [off, len] : k.segs)
                key += raw[std::size_t(n)].substr(std::size_t(off), std::size_t(len));
            want.emplace_back(key, n);
        }
        std::sort(want.begin(), want.end());
        std::vector<int> got;
        for (int r = idx_top(&b.Slot(k.slot)); r > 0 && int(got.size()) <= count; r = idx_next(&b.Slot(k.slot)))
            got.push_back(r);
        if (got.size() != want.size())
            return false;
        for (std::size_t i = 0; i < got.size(); ++i)
            if (got[i] != want[i].second)
                return false;
    }
    return true;
}

// With NUBRIX_SU_PATH set this program is a shared user of that log, driven
// by one byte at a time on stdin, each answered by one byte:
// 's' save a QSO as the input window does in shared use (close, reopen,
//     append, flush): the number of index builds of the reopen as a digit;
// 'o' reopen only: likewise; 'k' the indexes checked against a full build
// ('y' or 'n'); 'r' record 1 renamed in place, 'q' record 2 marked received,
// 'p' record 3 deleted and the table packed ('y' when done); without a
// reopen: 'a' a QSO appended and flushed, 'P' the table packed, 'm' record 1
// marked received ('y', or 's' when refused as stale); 'S' the log closed,
// sorted by date and time and opened again; 'x' the log closed.
struct SharedUser {
    SharedUser()
    {
        const char* path = std::getenv("NUBRIX_SU_PATH");
        if (!path)
            return;
        SetDbsShare(1);
        static LogBlock b;
        if (NubrixOpen(nullptr, &b, path, 0) != 0)
            _exit(2);
        const std::string name = std::getenv("NUBRIX_SU_NAME");
        auto reopen = [&] {
            NubrixClose(&b, 0);
            g_notes = 0;
            return NubrixOpen(countNote, &b, nullptr, 0) == 0 ? char('0' + std::min(g_notes, 9)) : 'E';
        };
        int saved = 0;
        char c;
        while (::read(0, &c, 1) == 1) {
            char answer = 'y';
            int answerWord = 0;
            switch (c) {
            case 's':
                answer = reopen();
                ++saved;
                fillQso(b, name + std::to_string(saved), "24/06/0" + std::to_string(1 + saved % 9), "10:00J",
                        std::to_string(1000 + (saved * 37) % 97));
                if (answer == 'E' || ZVK_append(&b, 16, &answerWord) != 0 || ZVK_flush(&b) != 0)
                    answer = 'E';
                break;
            case 'o': answer = reopen(); break;
            case 'k': answer = indexesMatchAFullBuild(b) ? 'y' : 'n'; break;
            case 'r':
                if (ZVK_read(&b, 1, 3) != 0)
                    answer = 'E';
                std::memcpy(b.Qso.Call, "ZZ9ZZZ", 6);
                if (ZVK_update(&b, &b, 1, 16, &answerWord) != 0 || ZVK_flush(&b) != 0)
                    answer = 'E';
                break;
            case 'q':
                if (QSL_Rcv(&b, 2, 'Q') != 0 || ZVK_flush(&b) != 0)
                    answer = 'E';
                break;
            case 'p':
                if (dbf_delete(&b.QsoDbf, 3) != 0 || dbf_packwk(&b.QsoDbf, nullptr, 0) != 0)
                    answer = 'E';
                break;
            case 'a':
                ++saved;
                fillQso(b, name + "A" + std::to_string(saved), "24/0" + std::to_string(1 + saved % 9) + "/01",
                        "10:00J");
                if (ZVK_append(&b, 16, &answerWord) != 0 || ZVK_flush(&b) != 0)
                    answer = 'E';
                break;
            case 'P':
                if (dbf_packwk(&b.QsoDbf, nullptr, 0) != 0)
                    answer = 'E';
                break;
            case 'm': {
                const int rc = QSL_Rcv(&b, 1, 'M');
                answer = rc == 0 ? 'y' : rc == kErrStale ? 's' : 'E';
                break;
            }
            case 'S': {
                const std::string qdb = b.QsoPath;
                const int count = b.RecordCount();
                NubrixClose(&b, 5);
                if (DateTimeSort(qdb.c_str(), 1, count) > 1 || NubrixOpen(nullptr, &b, nullptr, 1) != 0)
                    answer = 'E';
                break;
            }
            case 'x': NubrixClose(&b, 0); break;
            default: answer = '?';
            }
            if (::write(1, &answer, 1) != 1)
                break;
        }
        NubrixClose(&b, 0);
        _exit(0);
    }
} g_sharedUser;

struct User {
    pid_t pid = -1;
    int to = -1, from = -1;

    User(const std::string& path, const char* name)
    {
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        int in[2], out[2];
        // Close-on-exec: the other user's process must not hold our pipes.
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::setenv("NUBRIX_SU_PATH", path.c_str(), 1);
            ::setenv("NUBRIX_SU_NAME", name, 1);
            ::execl(self.c_str(), "test_engine", "--gtest_list_tests", static_cast<char*>(nullptr));
            _exit(99);
        }
        ::close(in[0]);
        ::close(out[1]);
        to = in[1];
        from = out[0];
    }
    char ask(char c)
    {
        char a = 0;
        return ::write(to, &c, 1) == 1 && ::read(from, &a, 1) == 1 ? a : '-';
    }
    ~User()
    {
        ::close(to);
        int st = 0;
        ::waitpid(pid, &st, 0);
        ::close(from);
    }
};

} // namespace

TEST_F(EngineTest, SharedUsersSavingInTurnCatchTheirIndexesUp)
{
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(append("JA" + std::to_string(i % 7) + "QQ" + std::to_string(i), "24/05/01", "12:34J",
                         std::to_string(1000 + i % 11)),
                  0);
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    block.reset();
    User a(dataPath, "JA1AA"), b(dataPath, "JH2BB");
    // The first saves start the shared session: the other user meets a new
    // table id once and builds its indexes.
    ASSERT_NE(a.ask('s'), 'E');
    ASSERT_NE(b.ask('s'), 'E');
    for (int round = 0; round < 6; ++round) {
        EXPECT_EQ(a.ask('s'), '0') << "round " << round << ": the other's QSO taken in, nothing built";
        EXPECT_EQ(a.ask('k'), 'y') << round;
        EXPECT_EQ(b.ask('s'), '0') << round;
        EXPECT_EQ(b.ask('k'), 'y') << round;
    }

    // A change other than an append: the other user builds both QSO
    // indexes again, and then catches up as before.
    const struct {
        const char* what;
        char op;
        bool journalRetired;   // as after the table's sync of a long journal
    } changes[] = {
        {"a callsign renamed in place", 'r', false},
        {"a callsign renamed in place, its journal entry retired", 'r', true},
        {"a QSL mark set in place", 'q', true},
        {"the table packed", 'p', false},
    };
    for (const auto& c : changes) {
        ASSERT_EQ(b.ask(c.op), 'y') << c.what;
        if (c.journalRetired) {
            ASSERT_EQ(::truncate((dir + "/NUBRIX.qdb-j").c_str(), 0), 0);
        }
        EXPECT_EQ(a.ask('o'), '2') << c.what;
        EXPECT_EQ(a.ask('k'), 'y') << c.what;
        ASSERT_NE(b.ask('s'), 'E') << c.what;
        EXPECT_EQ(b.ask('k'), 'y') << c.what;
        EXPECT_EQ(a.ask('s'), '0') << c.what;
        EXPECT_EQ(a.ask('k'), 'y') << c.what;
        EXPECT_EQ(b.ask('s'), '0') << c.what;
        EXPECT_EQ(b.ask('k'), 'y') << c.what;
    }
}

// Three shared users: one packs, one appends twice without ever reopening,
// one appends and sorts, in every order; they close in turn. Every QSO a
// user saved is in the log once, read back here and by python3-dbfread,
// and the header counts what the file holds.
TEST_F(EngineTest, SharedUsersPackSortAndSaveInAnyOrderAndLoseNothing)
{
    std::set<std::string> base;
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(append("BASE" + std::to_string(i), "24/0" + std::to_string(1 + (i * 7) % 9) + "/02", "11:00J"), 0);
        if (i != 2)
            base.insert("BASE" + std::to_string(i));
    }
    ASSERT_EQ(dbf_delete(&block->QsoDbf, 3), 0);
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    const std::string qdb = dir + "/NUBRIX.qdb";
    const std::string clean = readFile(qdb);
    // Each user's events in its own order; every interleaving of them.
    const std::string events = "PaaaS";
    std::vector<int> order = {0, 1, 1, 2, 2};
    int runs = 0;
    do {
        std::filesystem::remove(qdb + "-j");
        for (const char* ext : {".qcx", ".qax"})
            std::filesystem::remove(dir + "/NUBRIX" + std::string(ext));
        writeFile(qdb, clean);
        const char* names[] = {"JA1PK", "JH2AP", "JR3SO"};
        std::vector<std::unique_ptr<User>> users;
        for (const char* n : names)
            users.push_back(std::make_unique<User>(dataPath, n));
        std::set<std::string> want = base;
        std::string script;
        int next[3] = {0, 1, 3}; // each user's next event
        int saved[3] = {0, 0, 0};
        for (int u : order) {
            const char op = events[std::size_t(next[u])];
            ++next[u];
            script += std::string(names[u]) + ":" + op + " ";
            ASSERT_EQ(users[std::size_t(u)]->ask(op), 'y') << script;
            if (op == 'a')
                want.insert(std::string(names[u]) + "A" + std::to_string(++saved[u]));
        }
        // They close in turn, a different one first each run.
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(users[std::size_t((runs + k) % 3)]->ask('x'), 'y') << script;
        users.clear();

        ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 0), 0) << script;
        EXPECT_EQ(block->RecordCount(), int(want.size())) << script;
        std::set<std::string> got;
        for (int n = 1; n <= block->RecordCount(); ++n) {
            ASSERT_EQ(ZVK_read(block.get(), n, 3), 0);
            got.insert(trim(block->Qso.Call));
        }
        EXPECT_EQ(got, want) << script;
        for (const auto& call : want) {
            char key[24] = {};
            std::memcpy(key, call.data(), call.size());
            EXPECT_EQ(ZVK_seek(block.get(), key, 16), 0) << script << call;
        }
        ASSERT_EQ(NubrixClose(block.get(), 5), 0);
        std::string listing = std::to_string(want.size()) + " " + std::to_string(want.size()) + "\n";
        const std::string out = dbfreadListing(qdb);
        EXPECT_EQ(out.substr(0, out.find('\n') + 1), listing) << script;
        std::set<std::string> listed;
        for (std::size_t at = out.find('\n') + 1; at < out.size(); at = out.find('\n', at) + 1)
            listed.insert(out.substr(at, out.find('\n', at) - at));
        EXPECT_EQ(listed, want) << script;
        ++runs;
    } while (std::next_permutation(order.begin(), order.end()));
    EXPECT_EQ(runs, 30);
}

// A user whose table another user replaced: its next append lands in the
// live file; a change in place, which names a record by a number the pack
// changed, is refused until it opens the log again.
TEST_F(EngineTest, SharedUserWhoseTableWasReplacedWritesIntoTheLiveFile)
{
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(append("BASE" + std::to_string(i), "24/05/01", "11:00J"), 0);
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    User a(dataPath, "JA1PK"), b(dataPath, "JH2AP");
    ASSERT_EQ(b.ask('a'), 'y');
    ASSERT_EQ(a.ask('p'), 'y');
    EXPECT_EQ(b.ask('m'), 's') << "record 1 of the old numbering";
    ASSERT_EQ(b.ask('a'), 'y');
    ASSERT_NE(b.ask('o'), 'E');
    EXPECT_EQ(b.ask('m'), 'y') << "opened again";
    ASSERT_EQ(a.ask('x'), 'y');
    ASSERT_EQ(b.ask('x'), 'y');
    const std::string out = dbfreadListing(dir + "/NUBRIX.qdb");
    EXPECT_EQ(out, "6 6\nBASE0\nBASE1\nBASE3\nBASE4\nJH2APA1\nJH2APA2\n");
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 0), 0);
    ASSERT_EQ(ZVK_read(block.get(), 1, 3), 0);
    EXPECT_EQ(block->Qso.QSL[2], 'M');
}

// A table put in place of the log while a shared user holds it: with the
// same layout its next append lands in the new file; with another layout
// its writes are refused until it opens the log again.
TEST_F(EngineTest, SharedUserFollowsATableReplacedWhole)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(append("BASE" + std::to_string(i), "24/05/01", "11:00J"), 0);
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    const std::string qdb = dir + "/NUBRIX.qdb", made = dir + "/NUBRIX.$bk";
    for (const int remarks : {54, 80}) {
        QsoTableLayout layout{};
        const int w[8] = {3, 3, 7, 4, 12, 28, remarks, 54};
        for (int k = 0; k < 8; ++k)
            layout.Field[k].Width = w[k];
        ASSERT_EQ(dbf_create(made.c_str(), &layout), 0);
        {
            LogBlock b{};
            ASSERT_EQ(NubrixOpen(nullptr, &b, made.c_str(), 2), 0);
            fillQso(b, "NEW" + std::to_string(remarks), "24/06/01", "10:00J");
            ASSERT_EQ(DB_append(&b, 0), 0);
            ASSERT_EQ(NubrixClose(&b, 2), 0);
        }
        User a(dataPath, "JH2AP");
        ASSERT_EQ(a.ask('a'), 'y');
        const pid_t pid = ::fork();
        if (pid == 0) {
            SetDbsShare(1);
            _exit(dbf_replace(made.c_str(), qdb.c_str(), (dir + "/NUBRIX.$db").c_str()));
        }
        int st = 0;
        ASSERT_EQ(::waitpid(pid, &st, 0), pid);
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "replaced in shared use";
        if (remarks == 54) {
            EXPECT_EQ(a.ask('m'), 's');
            EXPECT_EQ(a.ask('a'), 'y');
            EXPECT_EQ(dbfreadListing(qdb), "2 2\nNEW54\nJH2APA2\n");
        } else {
            EXPECT_EQ(a.ask('a'), 'E');
            EXPECT_EQ(a.ask('m'), 's');
            EXPECT_EQ(dbfreadListing(qdb), "1 1\nNEW80\n");
            EXPECT_NE(a.ask('o'), 'E');
            EXPECT_EQ(a.ask('a'), 'y') << "opened again";
            EXPECT_EQ(dbfreadListing(qdb), "2 2\nNEW80\nJH2APA3\n");
        }
        ASSERT_EQ(a.ask('x'), 'y');
    }
}

// Shared saves reopen the log each time: an index file that misses only a
// few appended records is kept as it is (the reopen puts them in), and
// written again once it would miss more than 64. Whatever the files hold,
// the indexes after a reopen, and after a later open outside shared use,
// equal a full build, with nothing built again.
TEST_F(EngineTest, SharedSavesKeepIndexFilesThatMissOnlyAFewAppends)
{
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(append("JA" + std::to_string(i % 7) + "KP" + std::to_string(i), "24/05/01", "12:34J",
                         std::to_string(1000 + i % 11)),
                  0);
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    block.reset();
    const std::string files[] = {dir + "/NUBRIX.qcx", dir + "/NUBRIX.qax"};
    auto covered = [](const std::string& bytes) {
        std::uint32_t n = 0;
        if (bytes.size() >= 12)
            std::memcpy(&n, bytes.data() + 8, 4);
        return int(n);
    };
    std::string before[2];
    for (int f = 0; f < 2; ++f) {
        before[f] = readFile(files[f]);
        ASSERT_EQ(covered(before[f]), 30);
    }
    int count = 30;
    {
        User a(dataPath, "JA1KP");
        for (int s = 0; s < 10; ++s, ++count) {
            ASSERT_NE(a.ask('s'), 'E');
            EXPECT_EQ(a.ask('k'), 'y') << "save " << s;
            for (int f = 0; f < 2; ++f)
                EXPECT_EQ(readFile(files[f]), before[f]) << files[f] << " after save " << s;
        }
        for (int s = 0; s < 70; ++s, ++count) {
            ASSERT_NE(a.ask('s'), 'E');
            for (int f = 0; f < 2; ++f) {
                const int n = covered(readFile(files[f]));
                EXPECT_TRUE(n <= count && count - n <= 64) << files[f] << " covers " << n << " of " << count;
            }
        }
        EXPECT_EQ(a.ask('k'), 'y');
        for (int f = 0; f < 2; ++f)
            EXPECT_GT(covered(readFile(files[f])), 30) << files[f] << " written again";
    }
    g_notes = 0;
    block = std::make_unique<LogBlock>();
    std::memset(block.get(), 0, sizeof(LogBlock));
    ASSERT_EQ(NubrixOpen(countNote, block.get(), dataPath.c_str(), 0), 0);
    EXPECT_EQ(block->RecordCount(), count);
    EXPECT_EQ(g_notes, 0) << "an index built again";
    EXPECT_TRUE(indexesMatchAFullBuild(*block));
}
