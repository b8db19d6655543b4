// Shared users saving in turn: each reopen takes the other's appends into
// the saved indexes instead of building them again, and the result equals a
// full build; a change in place or a pack still builds them again.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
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
// 'p' record 3 deleted and the table packed ('y' when done).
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
