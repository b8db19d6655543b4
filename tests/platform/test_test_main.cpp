// What the test main promises ctest: a hung test prints the stacks of its
// threads and ends as failed before its timeout, and only GTEST_SKIP()
// makes a skip (a failing suite setup fails). Each case runs this program
// again on one of the SupportChild tests below, which act only when asked.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

bool asked(const char* what) { return qgetenv("NUBRIX_SUPPORT_CHILD") == what; }

// Named, so that the stacks can be seen to show where the test waits.
[[maybe_unused]] void hangForTheWatchdog()
{
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock<std::mutex> lk(m);
    cv.wait(lk, [] { return false; });
}

struct ChildRun {
    bool finished = false;
    int exitCode = -1;
    QString output;
};

ChildRun runChild(const char* mode, const char* test, const char* timeout = nullptr)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("NUBRIX_SUPPORT_CHILD"), QString::fromLatin1(mode));
    if (timeout)
        env.insert(QStringLiteral("NUBRIX_TEST_TIMEOUT"), QString::fromLatin1(timeout));
    else
        env.remove(QStringLiteral("NUBRIX_TEST_TIMEOUT"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + QString::fromLatin1(test)});
    ChildRun r;
    r.finished = p.waitForFinished(90000);
    if (!r.finished)
        p.kill(), p.waitForFinished();
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromLocal8Bit(p.readAll());
    return r;
}

class SupportChildSetup : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (asked("setup"))
            FAIL() << "the suite's setup failed";
    }
};

} // namespace

TEST(SupportChild, HangsWhenAsked)
{
    if (asked("hang"))
        hangForTheWatchdog();
}

// Each takes most of the watchdog's second; together they take more.
TEST(SupportChildSlow, First)
{
    if (asked("slow"))
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
}
TEST(SupportChildSlow, Second)
{
    if (asked("slow"))
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
}
TEST(SupportChildSlow, Third)
{
    if (asked("slow"))
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
}

TEST(SupportChild, SkipsWhenAsked)
{
    if (asked("skip"))
        GTEST_SKIP() << "asked to skip";
}

TEST_F(SupportChildSetup, RunsAfterItsSetup) { }

TEST(TestMain, AHungTestPrintsItsStacksAndFailsBeforeItsTimeout)
{
    // A timeout of 11 s: the watchdog looks after 1 s.
    const ChildRun r = runChild("hang", "SupportChild.HangsWhenAsked", "11");
    ASSERT_TRUE(r.finished) << r.output.toStdString();
    EXPECT_EQ(r.exitCode, 124) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QLatin1String("watchdog: a test still running after 1 s (timeout 11 s)")))
        << r.output.toStdString();
    EXPECT_TRUE(r.output.contains(QLatin1String("hangForTheWatchdog"))) << r.output.toStdString();
}

// A program running a whole suite (the sanitizer builds) times each test on
// its own: three tests of 1.2 s under a two-second watchdog all pass.
TEST(TestMain, TheWatchdogTimesEachTestOfASuite)
{
    const ChildRun r = runChild("slow", "SupportChildSlow.*", "12");
    ASSERT_TRUE(r.finished) << r.output.toStdString();
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_FALSE(r.output.contains(QLatin1String("watchdog:"))) << r.output.toStdString();
}

TEST(TestMain, OnlyGTestSkipMakesASkip)
{
    const struct {
        const char* mode;
        const char* test;
        int exitCode;
    } cases[] = {
        {"skip", "SupportChild.SkipsWhenAsked", 77},
        {"none", "SupportChild.SkipsWhenAsked", 0},
        // Its tests print "[  SKIPPED ]", yet the run failed.
        {"setup", "SupportChildSetup.*", 1},
        {"none", "SupportChildSetup.*", 0},
        // One skip among tests that ran is no skip of the run.
        {"skip", "SupportChild.SkipsWhenAsked:SupportChildSetup.*", 0},
    };
    for (const auto& c : cases) {
        const ChildRun r = runChild(c.mode, c.test);
        ASSERT_TRUE(r.finished) << c.mode;
        EXPECT_EQ(r.exitCode, c.exitCode) << c.mode << " " << c.test << "\n" << r.output.toStdString();
    }
}
