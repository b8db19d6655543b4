#pragma once
// What every test program's main does around RUN_ALL_TESTS: a watchdog that
// prints every thread's stack shortly before ctest would kill a hung test,
// and the exit status that tells ctest a test was skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// ctest counts a test as skipped only on this status (SKIP_RETURN_CODE),
// never by what the test printed: a failing setup also prints "SKIPPED".
constexpr int kSkippedStatus = 77;

// NUBRIX_TEST_TIMEOUT (seconds) is each test's time. A little before it
// runs out, gdb prints the stacks of all threads into the test's output and
// the program ends as failed, so that a hang is found from the log. The
// clock starts again at every test, so a program running a whole suite
// (the sanitizer builds) still times each test on its own.
inline std::atomic<std::int64_t>& WatchdogDeadline()
{
    static std::atomic<std::int64_t> deadline{0};
    return deadline;
}

inline std::int64_t SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class WatchdogRestart : public ::testing::EmptyTestEventListener {
public:
    explicit WatchdogRestart(int fireAfter) : fireAfterMs_(std::int64_t(fireAfter) * 1000) { }
    void OnTestStart(const ::testing::TestInfo&) override { WatchdogDeadline() = SteadyMs() + fireAfterMs_; }
    // What follows a test (the next one's fixture, the program's exit and its
    // leak check) gets a period of its own too.
    void OnTestEnd(const ::testing::TestInfo&) override { WatchdogDeadline() = SteadyMs() + fireAfterMs_; }

private:
    std::int64_t fireAfterMs_;
};

inline void StartHangWatchdog()
{
    const char* env = std::getenv("NUBRIX_TEST_TIMEOUT");
    const int timeout = env ? std::atoi(env) : 0;
    if (timeout <= 0)
        return;
    const int margin = std::max(10, timeout / 8);
    const int fireAt = std::max(1, timeout - margin);
    WatchdogDeadline() = SteadyMs() + std::int64_t(fireAt) * 1000;
    ::testing::UnitTest::GetInstance()->listeners().Append(new WatchdogRestart(fireAt));
    std::thread([fireAt, timeout] {
        // The test's name is the last "[ RUN      ]" line above.
        for (std::int64_t now = SteadyMs(); now < WatchdogDeadline(); now = SteadyMs())
            std::this_thread::sleep_for(std::chrono::milliseconds(WatchdogDeadline() - now));
        std::fprintf(stderr, "\nwatchdog: a test still running after %d s (timeout %d s); the stacks of all threads:\n",
                     fireAt, timeout);
        std::fflush(stderr);
        const std::string pid = std::to_string(::getpid());
        // Where ptrace is limited to ancestors, let the child look at us.
        ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(2, 1);
            ::execlp("gdb", "gdb", "-batch", "-nx", "-p", pid.c_str(), "-ex", "thread apply all bt", nullptr);
            std::fprintf(stderr, "watchdog: gdb could not be started\n");
            ::_exit(127);
        }
        if (child > 0) {
            int status = 0;
            ::waitpid(child, &status, 0);
        }
        std::fprintf(stderr, "watchdog: the test hung; ending it\n");
        std::fflush(stderr);
        ::_exit(124);
    }).detach();
}

// RUN_ALL_TESTS with the watchdog; a run whose every selected test was
// skipped, and none failed, ends with kSkippedStatus.
inline int RunTests()
{
    StartHangWatchdog();
    const int result = RUN_ALL_TESTS();
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    if (result == 0 && unit.test_to_run_count() > 0 && unit.skipped_test_count() == unit.test_to_run_count())
        return kSkippedStatus;
    return result;
}

} // namespace testsupport
