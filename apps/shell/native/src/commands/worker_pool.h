#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orlaya {

// Worker threads taking tasks from one queue, in order.
class WorkerPool {
public:
    // Fixed: the threads made at the start are all there is. WhenBusy: a task that finds no idle
    // thread gets a new one, so it never waits for another task to finish; threads stay for reuse.
    enum class Growth { Fixed, WhenBusy };

    WorkerPool(size_t threads, Growth growth);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit(std::function<void()> task);
    size_t threads();

private:
    void work();

    const Growth growth_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    size_t idle_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// For asynchronous command handlers. Tasks may block (waiting on the main thread, on the
// network); the pool is sized so that a few blocked tasks do not stall the rest.
class TaskPool : public WorkerPool {
public:
    explicit TaskPool(size_t workers) : WorkerPool(workers, Growth::Fixed) {}
};

// For work that holds its thread for long (paced streams, installations).
class BlockingPool : public WorkerPool {
public:
    BlockingPool() : WorkerPool(0, Growth::WhenBusy) {}
};

}  // namespace orlaya
