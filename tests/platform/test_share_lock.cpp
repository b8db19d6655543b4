/*
 * Tests the lock file that marks a data file as in use and carries the holder's name. Two
 * ShareLock objects in one process, then a forked child and its parent, compete for one path, and
 * the file's text is read back after each step. The child reports through a pipe before the parent
 * goes on, so the parent's attempt meets a lock that is already settled. Busy and Failed are
 * checked as separate outcomes.
 */
#include "platform/ShareLock.h"

#include <QTemporaryDir>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace nubrix;

namespace {

std::string slurp(const std::string& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A child process that holds the lock of path until killed; its first byte
// on the pipe reports the outcome of its own Acquire.
struct Holder {
    pid_t pid = -1;
    // 'T' when the child got the lock, 'F' when it did not, and 0 when nothing could be read from
    // it.
    char result = 0;
    explicit Holder(const std::string& path)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            ShareLock lock;
            const char r = lock.Acquire(path, "holder") == ShareLockResult::Taken ? 'T' : 'F';
            (void)!::write(fds[1], &r, 1);
            // The child must not return: it would carry on with the test and run the destructors
            // of the copied objects, among them the one that deletes the temporary folder.
            for (;;)
                ::pause();
        }
        ::close(fds[1]);
        if (::read(fds[0], &result, 1) != 1)
            result = 0;
        ::close(fds[0]);
    }
    void kill()
    {
        // The check matters because kill with -1 signals every process it may reach. Waiting for
        // the child ensures that its lock is gone on return, and resetting pid makes the
        // destructor's second call harmless.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~Holder() { kill(); }
};

} // namespace

TEST(ShareLock, PathForChangesTheExtension)
{
    // Only a dot in the last component starts an extension, so the one in "/d.x/LOG" stays, and of
    // several dots the last one counts.
    const struct {
        const char* data;
        const char* lock;
    } cases[] = {
        {"/d/NUBRIX.MST", "/d/NUBRIX.share"},
        {"/d/NUBRIX", "/d/NUBRIX.share"},
        {"/d.x/LOG", "/d.x/LOG.share"},
        {"/d/a.b.MST", "/d/a.b.share"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShareLock::PathFor(c.data), c.lock) << c.data;
}

TEST(ShareLock, WritesTheHostNameCutTo31BytesOverOldContent)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("NUBRIX.share").toStdString();
    // The temporary stream closes at the end of the statement. Its 100 bytes outlast the 33
    // written next (31 + CR LF) unless the file is cut.
    std::ofstream(path) << std::string(100, 'x');
    ShareLock lock;
    ASSERT_EQ(lock.Acquire(path, std::string(40, 'h')), ShareLockResult::Taken);
    EXPECT_EQ(slurp(path), std::string(31, 'h') + "\r\n");
    lock.Release();
    EXPECT_FALSE(lock.Held());
    EXPECT_EQ(slurp(path), std::string(31, 'h') + "\r\n") << "the file stays after release";
    EXPECT_LE(ShareLock::HostName().size(), 31u);
}

TEST(ShareLock, SecondHolderInTheSameProcessIsBusy)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("L.share").toStdString();
    ShareLock a, b;
    ASSERT_EQ(a.Acquire(path, "one"), ShareLockResult::Taken);
    // Classic fcntl record locks belong to a process and would let b in, so this case demands a
    // lock tied to the open file or an equivalent check.
    EXPECT_EQ(b.Acquire(path, "two"), ShareLockResult::Busy);
    EXPECT_EQ(slurp(path), "one\r\n") << "a busy attempt must not touch the holder's name";
    a.Release();
    EXPECT_EQ(b.Acquire(path, "two"), ShareLockResult::Taken);
}

TEST(ShareLock, AnotherProcessHoldsUntilItDies)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("L.share").toStdString();
    Holder holder(path);
    ASSERT_EQ(holder.result, 'T');
    ShareLock lock;
    EXPECT_EQ(lock.Acquire(path, "me"), ShareLockResult::Busy);
    EXPECT_EQ(slurp(path), "holder\r\n");
    holder.kill();
    EXPECT_EQ(lock.Acquire(path, "me"), ShareLockResult::Taken);
    EXPECT_EQ(slurp(path), "me\r\n");
}

TEST(ShareLock, AFolderThatCannotHoldTheFileFails)
{
    ShareLock lock;
    EXPECT_EQ(lock.Acquire("/nonexistent-folder-of-nubrix/L.share", "me"), ShareLockResult::Failed);
    EXPECT_FALSE(lock.Held());
}
