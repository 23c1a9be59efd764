/*
 * Runs submitted tasks on pooled threads. submit queues a task and either wakes an idle worker or
 * starts a new one. Each worker loops, taking tasks from the shared queue under the one mutex.
 */
#include "blocking_pool.h"

namespace orlaya {

BlockingPool::~BlockingPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) {
        thread.join();
    }
}

void BlockingPool::submit(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
    // Every queued task beyond the idle threads gets a thread of its own.
    if (queue_.size() > idle_) {
        threads_.emplace_back([this] { work(); });
    } else {
        wake_.notify_one();
    }
}

size_t BlockingPool::threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_.size();
}

void BlockingPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ++idle_;
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            --idle_;
            // This is reached only when woken by stopping_ with nothing queued, so tasks queued
            // before destruction still run before their worker exits.
            if (queue_.empty()) {
                return;
            }
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

}  // namespace orlaya
