#pragma once
// The engine's one lock. Every public call holds it while it runs; a call
// made while the thread holds it already (a progress note that calls back
// in) goes on.
#include <atomic>
#include <mutex>

namespace nubrix::engine {

// FirstThreadLock: the thread that takes it first (the program's own) goes in
// without a locked instruction while no other thread has come: it marks
// itself inside and looks whether another wants in. Another thread takes
// the mutex, says it wants in, makes every running thread of the process
// pass a full fence (membarrier), then waits until the first is out; from
// then on the first takes the mutex as well, until it has gone in alone
// many times over. Either the first sees the other's mark or the other
// sees the first inside: never both in. Without membarrier (or under
// ThreadSanitizer, which cannot see that fence) every thread takes the mutex.
//
// FirstThreadLockCore holds one such lock's state and slow ways; a thread's
// depth and role (Turn) belong to the lock, so each lock is one
// FirstThreadLock type. It has a cache line of its own: a neighbour written
// by another thread would make every turn wait for the line.
class alignas(64) FirstThreadLockCore {
public:
    enum class Role : unsigned char { Unknown, First, Other };
    struct Turn {
        int depth = 0;
        Role role = Role::Unknown;
        bool alone = false; // this turn went in without the mutex
    };

    // The first thread goes its own way again after this many turns through
    // the mutex with no other thread coming meanwhile: a thread that calls
    // now and then costs one fence per this many calls at most.
    int quietTurns = 1024;

    void lock(Turn& t)
    {
        if (t.depth++ == 0 && !(t.role == Role::First && enterAlone(t)))
            lockShared(t);
    }
    void unlock(Turn& t)
    {
        if (--t.depth != 0)
            return;
        if (t.alone) {
            t.alone = false;
            inside_.store(false, std::memory_order_release);
        } else {
            mutex_.unlock();
        }
    }

private:
    bool enterAlone(Turn& t)
    {
        inside_.store(true, std::memory_order_relaxed);
        // The other side's membarrier is the rest of this fence.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (!othersWant_.load(std::memory_order_acquire)) {
            t.alone = true;
            return true;
        }
        inside_.store(false, std::memory_order_relaxed);
        return false;
    }
    void lockShared(Turn& t);
    void waitUntilFirstIsOut();

    std::mutex mutex_;
    std::atomic<bool> inside_{false};
    std::atomic<bool> othersWant_{false};
    // Under mutex_:
    bool firstTaken_ = false;
    bool otherCame_ = false;
    int firstTurns_ = 0;
};

// One lock per Tag, for the process's life: a second object would share
// its threads' depths and roles with the first.
template <class Tag>
class FirstThreadLock {
public:
    static FirstThreadLock& instance()
    {
        static FirstThreadLock lock;
        return lock;
    }
    FirstThreadLock(const FirstThreadLock&) = delete;
    FirstThreadLock& operator=(const FirstThreadLock&) = delete;

    void lock() { core_.lock(turn_); }
    void unlock() { core_.unlock(turn_); }
    // Whether the calling thread holds the lock without the mutex.
    bool HeldAlone() const { return turn_.depth > 0 && turn_.alone; }
    // How many turns alone through the mutex the first thread takes before
    // it goes its own way again; set before other threads use the lock.
    void SetQuietTurnsForTests(int turns) { core_.quietTurns = turns; }

private:
    FirstThreadLock() = default;
    FirstThreadLockCore core_;
    static thread_local FirstThreadLockCore::Turn turn_;
};

template <class Tag>
thread_local FirstThreadLockCore::Turn FirstThreadLock<Tag>::turn_;

using EngineLock = FirstThreadLock<struct EngineLockTag>;

// Whether the first thread's lock-free way in is available here
// (membarrier registered); the lock works either way.
bool EngineLockFastPath();

} // namespace nubrix::engine
