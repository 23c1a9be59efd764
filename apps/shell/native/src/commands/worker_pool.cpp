/*
 * Runs submitted tasks on worker threads that share one mutex-guarded FIFO queue. Each worker
 * loops in work() and waits on the condition variable until a task is queued or the pool stops.
 * submit appends under the lock and then either wakes one waiter or, in WhenBusy mode, starts
 * another worker. The destructor sets stopping_, wakes every worker and joins them all.
 */
#include "commands/worker_pool.h"

namespace orlaya {

WorkerPool::WorkerPool(size_t threads, Growth growth) : growth_(growth) {
    threads_.reserve(threads);
    for (size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { work(); });
    }
}

// Workers finish whatever is still queued before they return, so the joins below wait for every
// task already submitted.
WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) {
        thread.join();
    }
}

void WorkerPool::submit(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(task));
    // Every queued task beyond the idle threads gets a thread of its own.
    if (growth_ == Growth::WhenBusy && queue_.size() > idle_) {
        // A new worker needs no notify: it counts itself idle, and its wait predicate sees the
        // queue non-empty at once.
        threads_.emplace_back([this] { work(); });
    } else {
        wake_.notify_one();
    }
}

size_t WorkerPool::threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_.size();
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // idle_ counts only the workers inside wait; submit compares it with the queue length
            // to decide whether to grow.
            ++idle_;
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            --idle_;
            // Once stopping_ is set a worker still takes tasks while any remain, and returns only
            // when the queue is empty.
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
