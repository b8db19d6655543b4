// Two and three processes saving into one data folder in shared mode, each
// a child driven line by line through pipes: the lock, the records each one
// sees, a holder that dies, and an edit made stale by another's pack.
#include "core/SaveRules.h"

#include "engine/EngineFixture.h"
#include "platform/ShareLock.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace enginetest;

namespace {

QsoItems qso(const std::string& call)
{
    return {call, "24/05/01", "12:34J", "599", "579", "7.026", "CW", "1001", "PM95", "J  ", "", "", "", ""};
}

std::string readLine(int fd)
{
    std::string s;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n')
        s += c;
    return s;
}

// The child's side: commands "s CALL" (save a new QSO), "e N CALL" (load
// record N, then save it with CALL), "d N" (delete N and pack), "l" / "u"
// (hold / let go of the save lock by hand), "r" (reload the view), "c N"
// (callsign of record N).
// Answers: the result's number, the count this process sees, and "m" when
// a message was shown.
[[noreturn]] void serve(const std::string& dataPath, int in, int out)
{
    SetDbsShare(1);
    auto log = std::make_unique<LogBlock>();
    std::memset(log.get(), 0, sizeof(LogBlock));
    std::string reply = NubrixOpen(nullptr, log.get(), dataPath.c_str(), 0) == 0 ? "open" : "fail";
    SaveTarget t;
    t.Log = log.get();
    t.Shared = true;
    t.HostName = "peer";
    t.HoldMs = 0;
    bool said = false;
    t.Notify = [&](const SaveMessage&) {
        said = true;
        return 1;
    };
    ShareLock held;
    for (;;) {
        reply += '\n';
        if (::write(out, reply.data(), reply.size()) != ssize_t(reply.size()))
            ::_exit(1);
        const std::string line = readLine(in);
        if (line.empty())
            ::_exit(0);
        said = false;
        reply.clear();
        if (line[0] == 's' || line[0] == 'e') {
            SaveRequest r;
            if (line[0] == 'e') {
                r.EditWindow = true;
                r.EditRecordNo = std::atoi(line.c_str() + 2);
                r.Items = qso(line.substr(line.find(' ', 2) + 1));
            } else {
                r.Items = qso(line.substr(2));
            }
            const SaveReport rep = SaveQso(t, r);
            reply = std::to_string(int(rep.Result)) + " " + std::to_string(log->RecordCount()) + (said ? " m" : "");
        } else if (line[0] == 'd') {
            const bool del = DeleteQsoRecord(t, std::atoi(line.c_str() + 2));
            reply = del && PackDeletedRecords(t, nullptr) == PackResult::Packed ? "packed" : "refused";
        } else if (line[0] == 'l') {
            reply = held.Acquire(ShareLock::PathFor(dataPath), "hand") == ShareLockResult::Taken ? "held" : "busy";
        } else if (line[0] == 'u') {
            held.Release();
            reply = "free";
        } else if (line[0] == 'r') {
            NubrixClose(log.get(), 0);
            reply = NubrixOpen(nullptr, log.get(), nullptr, 0) == 0 ? std::to_string(log->RecordCount()) : "fail";
        } else if (line[0] == 'c') {
            QsoRecord q{};
            reply = ZVK_readv(log.get(), std::atoi(line.c_str() + 2), &q) == 0 ? trim(q.Call) : "none";
        }
    }
}

struct Peer {
    pid_t pid = -1;
    int to = -1, from = -1;
    std::string hello;
    explicit Peer(const std::string& dataPath)
    {
        int a[2], b[2];
        if (::pipe(a) != 0 || ::pipe(b) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(a[1]);
            ::close(b[0]);
            serve(dataPath, a[0], b[1]);
        }
        ::close(a[0]);
        ::close(b[1]);
        to = a[1];
        from = b[0];
        hello = readLine(from);
    }
    std::string operator()(const std::string& line)
    {
        const std::string l = line + "\n";
        if (::write(to, l.data(), l.size()) != ssize_t(l.size()))
            return "dead";
        return readLine(from);
    }
    void kill()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~Peer()
    {
        if (pid > 0) {
            ::close(to);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(from);
    }
};

const std::string kWritten = std::to_string(int(SaveResult::Written));
const std::string kBusy = std::to_string(int(SaveResult::Busy));
const std::string kFailed = std::to_string(int(SaveResult::Failed));

class SharedSaveTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        NubrixClose(block.get(), 5);
        block.reset();
    }
};

} // namespace

TEST_F(SharedSaveTest, TwoProcessesTakeTurnsAndSeeEachOthersQsos)
{
    Peer a(dataPath), b(dataPath);
    ASSERT_EQ(a.hello, "open");
    ASSERT_EQ(b.hello, "open");
    EXPECT_EQ(a("l"), "held");
    EXPECT_EQ(b("s JA1BBB"), kBusy + " 0") << "no message, nothing written";
    EXPECT_EQ(a("u"), "free");
    EXPECT_EQ(b("s JA1BBB"), kWritten + " 1");
    EXPECT_EQ(a("s JA1AAA"), kWritten + " 2");
    EXPECT_EQ(b("s JA1BB2"), kWritten + " 3");
    EXPECT_EQ(b("c 2"), "JA1AAA");
    EXPECT_EQ(a("s JA1AA2"), kWritten + " 4");
    EXPECT_EQ(a("c 3"), "JA1BB2");
    EXPECT_EQ(std::string(readFile(dir + "/NUBRIX.share")), "peer\r\n");
}

TEST_F(SharedSaveTest, AHolderThatDiesFreesTheLock)
{
    Peer a(dataPath), b(dataPath);
    EXPECT_EQ(a("l"), "held");
    EXPECT_EQ(b("s JA1BBB"), kBusy + " 0");
    a.kill();
    EXPECT_EQ(b("s JA1BBB"), kWritten + " 1");
}

TEST_F(SharedSaveTest, AnEditMadeStaleByAnothersPackIsRefused)
{
    Peer a(dataPath), b(dataPath);
    for (const char* call : {"JA1ONE", "JA1TWO", "JA1THR"})
        ASSERT_EQ(a(std::string("s ") + call).substr(0, 1), kWritten);
    // b shows record 1 as JA1ONE; a removes it, so record 1 is JA1TWO now.
    EXPECT_EQ(b("r"), "3");
    EXPECT_EQ(b("c 1"), "JA1ONE");
    EXPECT_EQ(a("d 1"), "packed");
    EXPECT_EQ(b("e 1 JA1FIX"), kFailed + " 2 m");
    EXPECT_EQ(a("c 1"), "JA1TWO") << "the other QSO is not overwritten";
    // Shown again, the record can be corrected.
    EXPECT_EQ(b("e 1 JA1FIX"), kWritten + " 2");
    EXPECT_EQ(a("s JA1FOU"), kWritten + " 3");
    EXPECT_EQ(a("c 1"), "JA1FIX");
}
