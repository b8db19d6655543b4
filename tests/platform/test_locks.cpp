/*
 * Lets several NamedLock objects, and once a forked child, compete for lock names and checks who
 * gets them. The fixture points XDG_RUNTIME_DIR at a fresh temporary folder before a test body
 * runs and restores the old setting afterwards. The tests then cover refusal and release, a holder
 * that dies, names unfit as file names, and the fallback folder. The variable belongs to the whole
 * process, so a test has to change it after SetUp for the change to last.
 */
#include "platform/Locks.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace nubrix;

namespace {

// Lock files of the tests go into a runtime folder of their own.
class LocksTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // The value is copied because setenv may overwrite the storage getenv points to. hadOld_
        // keeps an unset variable apart from one set to an empty text, so that TearDown restores
        // the right one.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR"))
            saved_ = old, hadOld_ = true;
        ::setenv("XDG_RUNTIME_DIR", dir_.path().toLocal8Bit().constData(), 1);
    }
    void TearDown() override
    {
        if (hadOld_)
            ::setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    QTemporaryDir dir_;
    std::string saved_;
    bool hadOld_ = false;
};

} // namespace

TEST_F(LocksTest, SecondHolderIsRefusedUntilRelease)
{
    const std::string name = StartupLockName();
    NamedLock first;
    ASSERT_TRUE(first.TryAcquire(name));
    EXPECT_TRUE(NamedLock::IsHeld(name));

    NamedLock second;
    EXPECT_FALSE(second.TryAcquire(name));
    EXPECT_FALSE(second.Held());

    first.Release();
    EXPECT_FALSE(NamedLock::IsHeld(name));
    EXPECT_TRUE(second.TryAcquire(name));
}

TEST_F(LocksTest, DifferentNamesDoNotMeet)
{
    NamedLock a, b;
    ASSERT_TRUE(a.TryAcquire(DataLockName("/opt/nubrix/Nubrixw", "/home/op/data")));
    EXPECT_TRUE(b.TryAcquire(DataLockName("/opt/nubrix/Nubrixw", "/home/op/data2")));
    EXPECT_FALSE(NamedLock::IsHeld("never taken"));
}

TEST_F(LocksTest, DeadHolderLeavesTheLockFree)
{
    const std::string name = "held by a child";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit, which runs no destructors, so it is the end of the process
    // that frees the lock, not NamedLock's own cleanup.
    if (pid == 0) {
        NamedLock lock;
        const char ok = lock.TryAcquire(name) ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        ::_exit(0); // dies holding the lock
    }
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_EQ(ok, 'y');
    // The child must be reaped before the next attempt; until then it may still be alive and
    // holding the lock.
    int status = 0;
    ::waitpid(pid, &status, 0);
    NamedLock again;
    EXPECT_TRUE(again.TryAcquire(name));
}

TEST_F(LocksTest, NamesBecomeSafeFileNames)
{
    struct Case { std::string name; };
    const Case cases[] = {{"a/b/../c"}, {".hidden"}, {std::string(600, 'x')}, {"データ\\フォルダ"}, {""}};
    for (const auto& c : cases) {
        const std::string path = NamedLock::PathFor(c.name);
        // The last component is split off at the final slash. If "a/b/../c" kept its slashes, the
        // part before it would end in "a/b/.." and the folder check would fail.
        const std::string file = path.substr(path.rfind('/') + 1);
        EXPECT_EQ(path.substr(0, path.rfind('/')), NamedLock::Folder()) << c.name;
        EXPECT_LE(file.size(), 200u) << c.name;
        EXPECT_NE(file[0], '.') << c.name;
        NamedLock l;
        EXPECT_TRUE(l.TryAcquire(c.name)) << c.name;
    }
    // Long names that differ only at the end stay apart.
    EXPECT_NE(NamedLock::PathFor(std::string(600, 'x') + "1"), NamedLock::PathFor(std::string(600, 'x') + "2"));
}

TEST(LockNames, DataLockIsLowerCaseWithSemicolons)
{
    EXPECT_EQ(DataLockName("C:\\Prog\\Nubrixw.exe", "D:\\Log\\DATA"), "c:;prog;nubrixw.exe,d:;log;data");
    EXPECT_EQ(StartupLockName(), "5,4,9,671,046,39,89,21,72,80,29,15,69,90,93,35,277,613,804,4Vemox NUBRIX/Win");
}

TEST_F(LocksTest, MissingRuntimeFolderFallsBack)
{
    ::setenv("XDG_RUNTIME_DIR", (dir_.path() + QStringLiteral("/gone")).toLocal8Bit().constData(), 1);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(NamedLock::Folder().rfind("/tmp/nubrix-", 0), 0u);
    NamedLock a, b;
    EXPECT_EQ(a.Acquire("fallback test lock"), LockResult::Acquired);
    EXPECT_EQ(b.Acquire("fallback test lock"), LockResult::HeldElsewhere);
}
