#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orlaya {

// A fixed set of worker threads for asynchronous command handlers. Tasks may block (waiting on
// the main thread, on the network); the pool is sized so that a few blocked tasks do not stall
// the rest.
class TaskPool {
public:
    explicit TaskPool(size_t workers);
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void submit(std::function<void()> task);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace orlaya
