// The engine's lock: one thread at a time inside, whichever way each came in,
// and the first thread back to its way without the mutex once others stop.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/EngineLock.h"

using nubrix::engine::EngineLockFastPath;
using nubrix::engine::FirstThreadLock;

namespace {

// What the lock guards: plain memory, read and written with a gap between,
// so two threads inside at once lose counts or see each other.
struct Guarded {
    long count = 0;
    int inside = 0;
    int overlaps = 0;
};

template <class Lock>
void turn(Lock& lock, Guarded& g, int work, bool nested)
{
    lock.lock();
    if (nested)
        lock.lock();
    if (g.inside++ != 0)
        ++g.overlaps;
    const long seen = g.count;
    for (int i = 0; i < work; ++i)
        asm volatile("" ::: "memory");
    g.count = seen + 1;
    --g.inside;
    if (nested)
        lock.unlock();
    lock.unlock();
}

struct Case {
    const char* what;
    int others;
    int otherTurns;
    int firstWork, otherWork;
    // Each other thread waits, between its turns, until the first has gone
    // back to its way without the mutex: every such turn then takes it back.
    bool othersWaitForTheFirstAlone;
    int quietTurns = 1024;
};

// The first thread takes turns until the others are done, so that every
// other's turn meets it busy.
template <int N>
void runCase(const Case& c)
{
    using Lock = FirstThreadLock<std::integral_constant<int, N>>;
    Lock& lock = Lock::instance();
    lock.SetQuietTurnsForTests(c.quietTurns);
    Guarded g;
    std::atomic<bool> firstIn{false}, othersDone{false}, firstPart{false};
    std::atomic<long> aloneTurns{0};
    long firstTurns = 1;
    std::thread first([&] {
        turn(lock, g, 0, false); // takes the first thread's part
        lock.lock();
        firstPart = lock.HeldAlone(); // not when the lock was used before
        lock.unlock();
        firstIn = true;
        for (; !othersDone.load(std::memory_order_relaxed); ++firstTurns) {
            lock.lock();
            if (lock.HeldAlone())
                aloneTurns.fetch_add(1, std::memory_order_relaxed);
            lock.unlock();
            turn(lock, g, c.firstWork, firstTurns % 7 == 0);
        }
    });
    while (!firstIn)
        std::this_thread::yield();
    const bool wait = c.othersWaitForTheFirstAlone && firstPart;
    std::vector<std::thread> others;
    for (int k = 0; k < c.others; ++k)
        others.emplace_back([&, k] {
            for (int i = 0; i < c.otherTurns; ++i) {
                const long before = aloneTurns.load();
                turn(lock, g, c.otherWork, (i + k) % 5 == 0);
                while (wait && aloneTurns.load() == before)
                    std::this_thread::yield();
            }
        });
    for (auto& t : others)
        t.join();
    othersDone = true;
    first.join();
    EXPECT_EQ(g.overlaps, 0) << c.what;
    EXPECT_EQ(g.count, firstTurns + long(c.others) * c.otherTurns) << c.what;
    EXPECT_EQ(firstPart, EngineLockFastPath()) << c.what;
}

} // namespace

TEST(EngineLock, OneThreadInsideAtATime)
{
    const Case cases[] = {
        {"one other, both busy", 1, 100000, 20, 20, false},
        {"three others, both busy", 3, 30000, 20, 20, false},
        {"others now and then while the first is busy", 2, 1500, 5, 5, true},
        {"long turns of the first", 2, 300, 20000, 5, false},
        {"long turns of the others", 2, 300, 5, 20000, true},
        // The first back on its own way after two turns: each other meets it
        // inside a turn longer than the fence takes.
        {"long turns of the first, back on its way at once", 2, 400, 30000, 5, true, 2},
    };
    runCase<1>(cases[0]);
    runCase<2>(cases[1]);
    runCase<3>(cases[2]);
    runCase<4>(cases[3]);
    runCase<5>(cases[4]);
    runCase<6>(cases[5]);
}

TEST(EngineLock, FirstThreadGoesBackToItsOwnWayOnceOthersStop)
{
    if (!EngineLockFastPath())
        GTEST_SKIP() << "no membarrier here: every thread takes the mutex";
    using Lock = FirstThreadLock<struct BackTag>;
    Lock& lock = Lock::instance();
    lock.lock();
    EXPECT_FALSE(lock.HeldAlone()) << "the first turn decides the part, through the mutex";
    lock.unlock();
    lock.lock();
    EXPECT_TRUE(lock.HeldAlone());
    lock.lock();
    EXPECT_TRUE(lock.HeldAlone()) << "a nested turn keeps the way it came in";
    lock.unlock();
    lock.unlock();

    std::thread([&] {
        lock.lock();
        EXPECT_FALSE(lock.HeldAlone());
        lock.unlock();
    }).join();
    lock.lock();
    EXPECT_FALSE(lock.HeldAlone()) << "another thread came: the first takes the mutex";
    lock.unlock();
    int turns = 1;
    for (; turns < 100000; ++turns) {
        lock.lock();
        const bool alone = lock.HeldAlone();
        lock.unlock();
        if (alone)
            break;
    }
    EXPECT_GT(turns, 100);
    EXPECT_LT(turns, 100000) << "never went back to its own way";
}

TEST(EngineLock, AChildMadeByForkLocksFromItsOwnThreads)
{
    using Lock = FirstThreadLock<struct ForkTag>;
    Lock& lock = Lock::instance();
    for (int i = 0; i < 3; ++i) {
        lock.lock(); // this thread is the first; from the second turn alone
        lock.unlock();
    }
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Guarded g;
        std::thread other([&] {
            for (int i = 0; i < 20000; ++i)
                turn(lock, g, 5, false);
        });
        for (int i = 0; i < 20000; ++i)
            turn(lock, g, 5, false);
        other.join();
        ::_exit(g.count == 40000 && g.overlaps == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
