// Several processes on one log: locks, shared use, and a writer killed at
// random moments.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <vector>

#include "EngineFixture.h"

using namespace enginetest;

namespace {

// This program doubles as a second process: with NUBRIX_HELPER_PATH set it
// opens that log (shared with NUBRIX_HELPER_SHARED), appends the callsign of
// NUBRIX_HELPER_APPEND, marks record 2 received with NUBRIX_HELPER_MARK,
// renames record 1 to NUBRIX_HELPER_RENAME, and exits
// with 100 + the record count it sees, or with the open's error code. With
// NUBRIX_HELPER_WAIT it reports "r" on stdout once it holds the log, waits
// for a byte on stdin, then reopens; NUBRIX_HELPER_SEEK must then be found
// (else exit 93). NUBRIX_HELPER_RECNO names the record NUBRIX_HELPER_RENAME
// renames (1 when unset). With NUBRIX_HELPER_WALK (a record number) it reads
// whole QSOs in record order instead, reports "r" once past the first 100,
// waits for a byte, reads on to the end and exits 97 unless record WALK
// then bears the callsign NUBRIX_HELPER_SEEK.
struct Helper {
    Helper()
    {
        const char* path = std::getenv("NUBRIX_HELPER_PATH");
        if (!path)
            return;
        if (std::getenv("NUBRIX_HELPER_SHARED"))
            SetDbsShare(1);
        static LogBlock b;
        int rc = NubrixOpen(nullptr, &b, path, 0);
        if (rc != 0)
            _exit(rc);
        if (const char* call = std::getenv("NUBRIX_HELPER_APPEND")) {
            fillQso(b, call, "24/06/01", "10:00J");
            int answer = 0;
            if (ZVK_append(&b, 16, &answer) != 0)
                _exit(90);
        }
        if (const char* walk = std::getenv("NUBRIX_HELPER_WALK")) {
            const int target = std::atoi(walk);
            const char* seek = std::getenv("NUBRIX_HELPER_SEEK");
            static QsoRecord q;
            char c = 'r';
            for (int n = 1; n <= b.RecordCount(); ++n) {
                if (ZVK_readv(&b, n, &q) != 0)
                    _exit(98);
                if (n == 100 && (::write(1, &c, 1) != 1 || ::read(0, &c, 1) != 1))
                    _exit(91);
                if (n == target && (!seek || std::strncmp(q.Call, seek, std::strlen(seek)) != 0))
                    _exit(97);
            }
        }
        if (std::getenv("NUBRIX_HELPER_MARK") && QSL_Rcv(&b, 2, 'Q') != 0)
            _exit(96);
        if (const char* call = std::getenv("NUBRIX_HELPER_RENAME")) {
            int answer = 0;
            const char* recno = std::getenv("NUBRIX_HELPER_RECNO");
            const int n = recno ? std::atoi(recno) : 1;
            if (ZVK_read(&b, n, 3) != 0)
                _exit(94);
            std::memset(b.Qso.Call, 0, sizeof b.Qso.Call);
            std::memcpy(b.Qso.Call, call, std::strlen(call));
            if (ZVK_update(&b, &b, n, 16, &answer) != 0)
                _exit(95);
        }
        if (std::getenv("NUBRIX_HELPER_WAIT")) {
            char c = 'r';
            if (::write(1, &c, 1) != 1 || ::read(0, &c, 1) != 1)
                _exit(91);
            NubrixClose(&b, 0);
            if (NubrixOpen(nullptr, &b, nullptr, 0) != 0)
                _exit(92);
            if (const char* seek = std::getenv("NUBRIX_HELPER_SEEK")) {
                char key[24] = {};
                std::strncpy(key, seek, sizeof key - 1);
                if (ZVK_seek(&b, key, 16) != 0)
                    _exit(93);
            }
        }
        const int count = b.RecordCount();
        NubrixClose(&b, 5);
        _exit(100 + count);
    }
} g_helper;

struct Child {
    pid_t pid = -1;
    int toChild = -1;
    int fromChild = -1;
};

struct HelperEnv {
    bool mark = false;
    const char* rename = nullptr;
    const char* seek = nullptr;
    const char* recno = nullptr;
    const char* walk = nullptr;
};

Child startHelper(const std::string& path, bool shared, const char* append, bool wait, HelperEnv more = {})
{
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0)
        return {};
    Child c;
    c.pid = ::fork();
    if (c.pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::setenv("NUBRIX_HELPER_PATH", path.c_str(), 1);
        if (shared)
            ::setenv("NUBRIX_HELPER_SHARED", "1", 1);
        if (append)
            ::setenv("NUBRIX_HELPER_APPEND", append, 1);
        if (wait)
            ::setenv("NUBRIX_HELPER_WAIT", "1", 1);
        if (more.mark)
            ::setenv("NUBRIX_HELPER_MARK", "1", 1);
        if (more.rename)
            ::setenv("NUBRIX_HELPER_RENAME", more.rename, 1);
        if (more.seek)
            ::setenv("NUBRIX_HELPER_SEEK", more.seek, 1);
        if (more.recno)
            ::setenv("NUBRIX_HELPER_RECNO", more.recno, 1);
        if (more.walk)
            ::setenv("NUBRIX_HELPER_WALK", more.walk, 1);
        ::execl("/proc/self/exe", "test_engine", "--gtest_list_tests", static_cast<char*>(nullptr));
        _exit(99);
    }
    ::close(in[0]);
    ::close(out[1]);
    c.toChild = in[1];
    c.fromChild = out[0];
    return c;
}

int finish(Child& c)
{
    int st = 0;
    ::waitpid(c.pid, &st, 0);
    ::close(c.toChild);
    ::close(c.fromChild);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

} // namespace

TEST_F(EngineTest, SecondWriterGetsALockError)
{
    ASSERT_EQ(append("JA1ABC", "24/05/01", "12:34J"), 0);
    for (bool shared : {false, true}) {
        Child c = startHelper(dataPath, shared, "JA9ZZZ", false);
        EXPECT_EQ(finish(c), kErrLocked) << "shared " << shared;
    }
    // Once closed here, the other process gets in and sees our record.
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    Child c = startHelper(dataPath, false, nullptr, false);
    EXPECT_EQ(finish(c), 101);
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 0), 0);
}

TEST_F(EngineTest, SharedUsersSeeEachOthersAppendsOnReopen)
{
    ASSERT_EQ(append("JA1ABC", "24/05/01", "12:34J"), 0);
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    Child a = startHelper(dataPath, true, "JA2AAA", true);
    char r = 0;
    ASSERT_EQ(::read(a.fromChild, &r, 1), 1);
    ASSERT_EQ(r, 'r');
    // A second shared user gets in while the first holds the log.
    Child b = startHelper(dataPath, true, "JA3BBB", false);
    EXPECT_EQ(finish(b), 103);
    // Not shared: refused while shared users are in.
    EXPECT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 0), kErrLocked);
    ASSERT_EQ(::write(a.toChild, "g", 1), 1);
    EXPECT_EQ(finish(a), 103) << "the reopen sees the other user's record";
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 0), 0);
    EXPECT_EQ(block->RecordCount(), 3);
    char key[8] = "JA3BBB";
    EXPECT_EQ(ZVK_seek(block.get(), key, 16), 0);
}

TEST_F(EngineTest, SharedUsersIndexesFollowTheOtherUsersRewrites)
{
    // One shared user renames a QSO while another, which marked a QSO
    // meanwhile, still holds indexes without the rename: neither may leave
    // indexes that miss it.
    ASSERT_EQ(append("JA1ABC", "24/05/01", "12:34J"), 0);
    ASSERT_EQ(append("JA2DEF", "24/05/02", "12:34J"), 0);
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    Child a = startHelper(dataPath, true, nullptr, true, {true, nullptr, "JA9ZZZ"});
    char r = 0;
    ASSERT_EQ(::read(a.fromChild, &r, 1), 1);
    Child b = startHelper(dataPath, true, nullptr, false, {false, "JA9ZZZ", nullptr});
    EXPECT_EQ(finish(b), 102);
    ASSERT_EQ(::write(a.toChild, "g", 1), 1);
    EXPECT_EQ(finish(a), 102) << "the reopen finds the renamed QSO";
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 0), 0);
    char renamed[8] = "JA9ZZZ", old[8] = "JA1ABC";
    EXPECT_EQ(ZVK_seek(block.get(), renamed, 16), 0);
    EXPECT_EQ(block->CurRecNo(), 1);
    EXPECT_NE(ZVK_seek(block.get(), old, 16), 0);
}

TEST_F(EngineTest, SharedUsersWalkingInRecordOrderReadTheOtherUsersRewritesAhead)
{
    // A shared user reads whole QSOs in record order; another renames a
    // QSO well ahead of it (within what a walk may read ahead) meanwhile.
    for (int i = 0; i < 150; ++i) {
        fillQso(*block, "JA1W" + std::to_string(i), "24/05/01", "12:34J");
        ASSERT_EQ(DB_append(block.get(), i), 0);
    }
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    HelperEnv walker;
    walker.walk = "120";
    walker.seek = "JA9ZZZ";
    Child a = startHelper(dataPath, true, nullptr, false, walker);
    char r = 0;
    ASSERT_EQ(::read(a.fromChild, &r, 1), 1);
    ASSERT_EQ(r, 'r');
    HelperEnv renamer;
    renamer.rename = "JA9ZZZ";
    renamer.recno = "120";
    Child b = startHelper(dataPath, true, nullptr, false, renamer);
    EXPECT_EQ(finish(b), 250);
    ASSERT_EQ(::write(a.toChild, "g", 1), 1);
    EXPECT_EQ(finish(a), 250) << "97: the walk read the old callsign";
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 0), 0);
}

// ---- Crash safety ------------------------------------------------------------------

namespace {

struct Rec {
    long version;
    char mark;
};
using Model = std::vector<Rec>;

enum OpKind { OpAppend, OpDbAppend, OpUpdate, OpMark, OpFlush };
struct Op {
    OpKind kind;
    int recno;
};

Op opFor(long j, const Model& m)
{
    if (m.empty() || j % 4 == 0)
        return {OpAppend, 0};
    if (j % 7 == 3)
        return {OpUpdate, int((j * 31) % long(m.size())) + 1};
    if (j % 11 == 5)
        return {OpMark, int((j * 17) % long(m.size())) + 1};
    if (j % 53 == 52)
        return {OpFlush, 0};
    return {OpDbAppend, 0};
}

void apply(Model& m, long j, const Op& op)
{
    switch (op.kind) {
    case OpAppend:
    case OpDbAppend: m.push_back({j, ' '}); break;
    case OpUpdate: m[std::size_t(op.recno - 1)] = {j, ' '}; break;
    case OpMark: m[std::size_t(op.recno - 1)].mark = char('A' + j % 26); break;
    case OpFlush: break;
    }
}

std::string callOf(long v) { return "J" + std::string(1, char('A' + v % 26)) + std::to_string(v % 10) + "X" + std::to_string(v); }
std::string dateOf(long v)
{
    char d[32];
    std::snprintf(d, sizeof d, "%02ld/%02ld/%02ld", 20 + v % 5, 1 + v % 12, 1 + v % 28);
    return d;
}
std::string timeOf(long v)
{
    char t[32];
    std::snprintf(t, sizeof t, "%02ld:%02ld%c", v % 24, v % 60, v % 3 ? 'J' : 'U');
    return t;
}
std::string remarksOf(long v) { return "remarks of record version " + std::to_string(v) + " \xb6\xc5"; }

void fillVersion(LogBlock& b, long v)
{
    fillQso(b, callOf(v), dateOf(v), timeOf(v), std::to_string(1000 + v % 300), "7.0" + std::to_string(v % 10),
            remarksOf(v));
}

// Runs ops from j on, acknowledging each on fd; never returns.
[[noreturn]] void writer(const std::string& dataPath, long j, Model m, int fd)
{
    static LogBlock b;
    if (NubrixOpen(nullptr, &b, dataPath.c_str(), 0) != 0)
        _exit(2);
    for (int i = 0; i < 400; ++i, ++j) {
        const Op op = opFor(j, m);
        int rc = 0, answer = 0;
        switch (op.kind) {
        case OpAppend:
            fillVersion(b, j);
            rc = ZVK_append(&b, 16, &answer);
            break;
        case OpDbAppend:
            fillVersion(b, j);
            rc = DB_append(&b, 0);
            break;
        case OpUpdate:
            fillVersion(b, j);
            rc = ZVK_update(&b, &b, op.recno, 16, &answer);
            break;
        case OpMark: rc = QSL_Rcv(&b, op.recno, 'A' + int(j % 26)); break;
        case OpFlush: rc = ZVK_flush(&b); break;
        }
        if (rc != 0)
            _exit(3);
        apply(m, j, op);
        if (::write(fd, &j, sizeof j) != sizeof j)
            _exit(4);
    }
    _exit(0);
}

std::string padded(const std::string& s, std::size_t width) { return (s + std::string(width, ' ')).substr(0, width); }

// The stored record of a model entry, as the table's bytes (widths of the fixture).
std::string rawOf(const Rec& r)
{
    const long v = r.version;
    const std::string d = dateOf(v), t = timeOf(v);
    const int yy = std::atoi(d.c_str());
    std::string raw = " " + padded(callOf(v), 20);
    raw += char(yy > 51 ? 19 : 20);
    raw += char(yy);
    raw += char(std::atoi(d.c_str() + 3));
    raw += char(std::atoi(d.c_str() + 6));
    raw += char(std::atoi(t.c_str()));
    raw += char(std::atoi(t.c_str() + 3) | (t[5] == 'U' ? 0x80 : 0));
    raw += padded(std::to_string(1000 + v % 300), 6) + padded("PM95", 6) + "J " + r.mark + std::string(2, '\0');
    raw += padded("599", 3) + padded("579", 3) + padded("7.0" + std::to_string(v % 10), 7) + padded("CW", 4) +
           padded("Taro", 12) + padded("Tokyo", 28) + padded(remarksOf(v), 54) + padded("", 54);
    return raw;
}

// Empty when the log holds exactly the model, byte for byte, else what differs.
std::string differences(LogBlock& b, const Model& m)
{
    if (b.RecordCount() != long(m.size()))
        return "count " + std::to_string(b.RecordCount()) + " != " + std::to_string(m.size());
    // After the open the file agrees with itself: header count, size, end mark.
    const std::string file = readFile(b.QsoPath);
    std::uint32_t count = 0;
    std::memcpy(&count, file.data() + 4, 4);
    if (count != m.size() || file.size() != b.QsoDbf.HeaderLength + m.size() * b.QsoDbf.RecordLength + 1u ||
        file.back() != '\x1a')
        return "file of " + std::to_string(file.size()) + " bytes, header count " + std::to_string(count);
    for (std::size_t i = 0; i < m.size(); ++i) {
        const int n = int(i + 1);
        const std::string want = rawOf(m[i]);
        std::string got(want.size(), '\0');
        if (b.QsoDbf.RecordLength != want.size() || dbf_read2(&b.QsoDbf, n, got.data(), 0, int(got.size())) != 0)
            return "unreadable " + std::to_string(n);
        if (want != got)
            return "record " + std::to_string(n) + " differs from byte " +
                   std::to_string(std::mismatch(want.begin(), want.end(), got.begin()).first - want.begin());
    }
    // The rebuilt indexes hold every record once.
    int entries = 0;
    for (int r = idx_top(&b.Slot(CallIdx)); r > 0; r = idx_next(&b.Slot(CallIdx)))
        ++entries;
    if (entries != long(m.size()))
        return "callsign index holds " + std::to_string(entries);
    if (!m.empty()) {
        const std::string k = callOf(m.back().version);
        std::vector<char> key(k.begin(), k.end());
        key.push_back(0);
        if (ZVK_seek(&b, key.data(), 16) != 0 || trim(b.Qso.Call) != k)
            return "seek of " + k + " failed";
    }
    return {};
}

int crashRounds()
{
    const char* e = std::getenv("NUBRIX_CRASH_ROUNDS");
    return e ? std::max(1, std::atoi(e)) : 24;
}

} // namespace

TEST_F(EngineTest, AcknowledgedRecordsSurviveAKilledWriter)
{
    ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    std::mt19937 rng(12345);
    Model m;
    long j = 0;
    const int rounds = crashRounds();
    for (int round = 0; round < rounds; ++round) {
        int p[2];
        ASSERT_EQ(::pipe(p), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(p[0]);
            writer(dataPath, j, m, p[1]);
        }
        ::close(p[1]);
        // Kill after a random number of acknowledgements, mid-way through the next write.
        const long killAfter = long(rng() % 300);
        long acked = 0, last = -1;
        bool killed = false;
        for (;;) {
            if (!killed && acked >= killAfter) {
                ::kill(pid, SIGKILL);
                killed = true;
            }
            long got;
            const ssize_t r = ::read(p[0], &got, sizeof got);
            if (r != sizeof got)
                break;
            ASSERT_EQ(got, j + acked) << "acknowledgements come in order";
            last = got;
            ++acked;
        }
        ::close(p[0]);
        int st = 0;
        ::waitpid(pid, &st, 0);
        ASSERT_TRUE(WIFSIGNALED(st) || (WIFEXITED(st) && WEXITSTATUS(st) == 0)) << "writer failed: " << st;
        (void)last;

        // Every acknowledged op is in; the one in flight is all in or all out.
        Model done = m;
        for (long k = j; k < j + acked; ++k)
            apply(done, k, opFor(k, done));
        Model more = done;
        const Op next = opFor(j + acked, more);
        apply(more, j + acked, next);

        ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 0), 0) << "round " << round;
        const std::string d1 = differences(*block, done);
        const std::string d2 = d1.empty() ? std::string() : differences(*block, more);
        ASSERT_TRUE(d1.empty() || d2.empty()) << "round " << round << " after " << acked << " acks: " << d1 << " / "
                                              << d2;
        m = d1.empty() ? done : more;
        j += acked + (d1.empty() ? 0 : 1);
        ASSERT_EQ(NubrixClose(block.get(), 5), 0);
    }
    ASSERT_EQ(NubrixOpen(nullptr, block.get(), dataPath.c_str(), 0), 0);
    EXPECT_GT(block->RecordCount(), 0);
}
