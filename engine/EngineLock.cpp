// The engine lock's slow ways in: the mutex, the membarrier that fences the
// first thread, and the wait for it to come out.
#include "engine/EngineLock.h"

#include <cstdio>
#include <cstdlib>
#include <linux/membarrier.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
#define NUBRIX_ENGINE_LOCK_PLAIN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NUBRIX_ENGINE_LOCK_PLAIN 1
#endif
#endif

namespace nubrix::engine {

namespace {

long membarrierCall(int cmd) { return ::syscall(SYS_membarrier, cmd, 0, 0); }

bool registerFence()
{
#ifdef NUBRIX_ENGINE_LOCK_PLAIN
    return false;
#else
    const long cmds = membarrierCall(MEMBARRIER_CMD_QUERY);
    return cmds > 0 && (cmds & MEMBARRIER_CMD_PRIVATE_EXPEDITED) &&
           membarrierCall(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
#endif
}

void fenceEveryThread()
{
    // Registered before the first thread ever went in alone (a child made
    // by fork registers again): a failure here would let two threads into
    // the log at once.
    if (membarrierCall(MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
        (membarrierCall(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) != 0 ||
         membarrierCall(MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0)) {
        std::fputs("log engine: membarrier failed after it was registered\n", stderr);
        std::abort();
    }
}

} // namespace

bool EngineLockFastPath()
{
    static const bool ready = registerFence();
    return ready;
}

void FirstThreadLockCore::lockShared(Turn& t)
{
    mutex_.lock();
    if (t.role == Role::Unknown) {
        // Decided under the mutex: no other thread can be inside meanwhile,
        // and the next to come sees that a first thread exists.
        t.role = !firstTaken_ && EngineLockFastPath() ? Role::First : Role::Other;
        firstTaken_ = firstTaken_ || t.role == Role::First;
        if (t.role == Role::First)
            return;
    }
    if (t.role == Role::First) {
        if (otherCame_) {
            otherCame_ = false;
            firstTurns_ = 0;
        } else if (++firstTurns_ >= quietTurns) {
            firstTurns_ = 0;
            othersWant_.store(false, std::memory_order_release);
        }
        return;
    }
    otherCame_ = true;
    if (firstTaken_ && !othersWant_.load(std::memory_order_relaxed)) {
        othersWant_.store(true, std::memory_order_relaxed);
        fenceEveryThread();
        waitUntilFirstIsOut();
    }
}

void FirstThreadLockCore::waitUntilFirstIsOut()
{
    // Most calls are over in microseconds; a pack or a sort may take seconds.
    for (int spins = 0; inside_.load(std::memory_order_acquire); ++spins) {
        if (spins < 200) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else if (spins < 1200) {
            ::sched_yield();
        } else {
            const timespec nap{0, 200 * 1000};
            ::nanosleep(&nap, nullptr);
        }
    }
}

} // namespace nubrix::engine
