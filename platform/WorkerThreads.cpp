// Threads kept between walks, each waiting for the next job.
#include "platform/WorkerThreads.h"

#include <sched.h>

#include <algorithm>
#include <system_error>

namespace nubrix {

int UsableProcessors()
{
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

WorkerThreads::WorkerThreads(int count)
{
    count = std::clamp(count > 0 ? count : UsableProcessors(), 1, 64);
    // The rows of a log of the usual record length.
    constexpr std::size_t kUsualRows = (256u << 10) + (4u << 10);
    rows_.resize(std::size_t(count));
    rows_[0].resize(kUsualRows);
    for (int k = 1; k < count; ++k) {
        // A thread the system will not give leaves the work to the others.
        try {
            const std::lock_guard<std::mutex> lock(mutex_);
            threads_.emplace_back([this, k] {
                rows_[std::size_t(k)].resize(kUsualRows);
                loop(std::size_t(k));
            });
            ++running_;
        } catch (const std::system_error&) {
            break;
        }
    }
}

WorkerThreads::~WorkerThreads()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

char* WorkerThreads::Rows(std::size_t k, std::size_t bytes)
{
    Wait();
    if (rows_[k].size() < bytes)
        rows_[k].resize(bytes);
    return rows_[k].data();
}

void WorkerThreads::Start(std::function<void(std::size_t)> job)
{
    Wait();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        job_ = std::move(job);
        ++round_;
        running_ = int(threads_.size());
    }
    wake_.notify_all();
}

void WorkerThreads::Wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return running_ == 0; });
}

void WorkerThreads::loop(std::size_t k)
{
    unsigned long done = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // The first pass ends the start, or the round it was started in.
        done = round_;
        if (--running_ == 0)
            idle_.notify_all();
        wake_.wait(lock, [&] { return quit_ || round_ != done; });
        if (quit_)
            return;
        lock.unlock();
        // Start sets the job only while every thread is idle: no copy needed.
        job_(k);   // the job keeps its own failures
        lock.lock();
    }
}

} // namespace nubrix
