#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tolvarin::ipc {

// A pool of worker threads for command work. A fixed pool keeps `min`
// threads; an elastic one adds a thread whenever a job finds none idle (up
// to `max`) and retires threads idle for longer than `idle`, because a save
// dialog, a download or a snip may hold its worker for minutes and must not
// make the next command wait. A job that throws is caught on its worker;
// the pool keeps running.
class WorkerPool {
public:
    struct Config {
        std::size_t min = 0;
        std::size_t max = 256;
        std::chrono::milliseconds idle{10'000};
    };

    explicit WorkerPool(Config config);
    // Waits for the running jobs; jobs not yet started are dropped.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues the job; it starts as soon as a worker is free or a new one is
    // up. False when no thread could be had for an empty pool.
    bool post(std::move_only_function<void()> job);

    std::size_t threads() const;

private:
    void run_worker();
    bool add_thread_locked();

    const Config config_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::move_only_function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::vector<std::thread::id> retired_;
    std::size_t live_ = 0;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace tolvarin::ipc
