#pragma once
// Threads kept for walks over a log (the data checker's, the counts by call
// area), each with the rows it reads into: a window starts them when it
// opens, so a run waits neither for threads to start nor for their rows'
// first touch.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace nubrix {

// The processors the program may run on.
int UsableProcessors();

// One job at a time runs on every thread.
class WorkerThreads {
public:
    // count: threads with the caller's; 0: one for each processor the
    // program may use. Fewer when the system will not give them.
    explicit WorkerThreads(int count = 0);
    ~WorkerThreads();
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;
    // The threads with the caller's.
    int Count() const { return int(threads_.size()) + 1; }
    // Thread k's rows (0: the caller's), at least bytes long; only while no
    // job runs.
    char* Rows(std::size_t k, std::size_t bytes);
    // Runs job(k) on each thread k = 1..Count()-1 and returns at once.
    void Start(std::function<void(std::size_t)> job);
    // Returns when every thread has finished the job started last (or
    // its start, rows and all).
    void Wait();

private:
    void loop(std::size_t k);
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::function<void(std::size_t)> job_;
    unsigned long round_ = 0;
    int running_ = 0;
    bool quit_ = false;
    std::vector<std::vector<char>> rows_;
    std::vector<std::thread> threads_;
};

} // namespace nubrix
