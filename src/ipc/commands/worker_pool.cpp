/*
 * Runs posted jobs on threads that share one queue, with all counters and lists guarded by a
 * single mutex. Posting queues a job and may add a thread; each worker waits, takes the oldest
 * job, and runs it with the mutex released. Workers idle too long leave and are joined at the next
 * growth or in the destructor.
 */
#include "ipc/commands/worker_pool.h"

#include <algorithm>
#include <system_error>

namespace tolvarin::ipc {

WorkerPool::WorkerPool(Config config) : config_(config) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < config_.min; ++i) add_thread_locked();
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    // The mutex is free again here: workers need it to wake, see stopping_ and leave, so joining
    // under it would hang.
    wake_.notify_all();
    for (std::thread& t : threads_) {
        if (t.joinable()) t.join();
    }
}

bool WorkerPool::add_thread_locked() {
    // Threads that retired are joined here, on the next growth, so the list
    // does not grow with every idle period.
    for (auto it = threads_.begin(); it != threads_.end();) {
        if (std::ranges::find(retired_, it->get_id()) != retired_.end()) {
            retired_.erase(std::ranges::find(retired_, it->get_id()));
            it->join();
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
    try {
        threads_.emplace_back([this] { run_worker(); });
    } catch (const std::system_error&) {
        return false;
    }
    ++live_;
    return true;
}

bool WorkerPool::post(std::move_only_function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return false;
        jobs_.push_back(std::move(job));
        // Compares idle workers with all queued jobs, the new one included. With one idle worker,
        // a first job gives 1 < 1 and adds nothing; a second one posted before that worker wakes
        // gives 1 < 2 and adds a thread.
        if (idle_ < jobs_.size() && live_ < std::max(config_.max, config_.min)) {
            if (!add_thread_locked() && live_ == 0) {
                // The lock has been held since the push, so the last job is the new one. With a
                // live worker left, the job stays queued for it instead.
                jobs_.pop_back();
                return false;
            }
        }
    }
    wake_.notify_one();
    return true;
}

std::size_t WorkerPool::threads() const {
    std::lock_guard lock(mutex_);
    return live_;
}

void WorkerPool::run_worker() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        const bool woke = wake_.wait_for(lock, config_.idle, [&] { return stopping_ || !jobs_.empty(); });
        --idle_;
        if (stopping_) break;
        if (!woke) {
            if (live_ > config_.min) break;  // retire
            continue;
        }
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        try {
            job();
        } catch (...) {
            // The job answers its own failure; nothing may end the worker.
        }
        job = nullptr;  // what it captured goes before the lock is taken again
        lock.lock();
    }
    --live_;
    // Last use of the shared state: the mutex is released on return, so add_thread_locked can join
    // this thread while holding it.
    if (!stopping_) retired_.push_back(std::this_thread::get_id());
}

}  // namespace tolvarin::ipc
