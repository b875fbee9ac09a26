#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tolvarin::test {

// A flag one thread raises once and others wait for, each up to a limit.
class Signal {
public:
    void raise() {
        std::lock_guard lock(mutex_);
        raised_ = true;
        changed_.notify_all();
    }
    // False when the limit passed first.
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return raised_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

}  // namespace tolvarin::test
