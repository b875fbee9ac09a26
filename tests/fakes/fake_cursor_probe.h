#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "recording/hot_corner/cursor_probe.h"

namespace tolvarin::test {

// A pointer that answers a script of samples, one per call, and then the
// resting answer for ever. Keeps count of the calls and of the threads that
// made them, so a test can wait for the poller and see how many there were.
class FakeCursorProbe final : public hot_corner::CursorProbe {
public:
    FakeCursorProbe() = default;
    explicit FakeCursorProbe(std::vector<std::optional<hot_corner::CursorSample>> script)
        : script_(std::move(script)) {}

    std::optional<hot_corner::CursorSample> sample() override {
        std::lock_guard lock(mutex_);
        ++calls_;
        threads_.insert(std::this_thread::get_id());
        changed_.notify_all();
        if (next_ == script_.size()) return rest_;
        return script_[next_++];
    }

    // The answer once the script is used up.
    void set_rest(std::optional<hot_corner::CursorSample> rest) {
        std::lock_guard lock(mutex_);
        rest_ = std::move(rest);
    }

    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    std::size_t thread_count() const {
        std::lock_guard lock(mutex_);
        return threads_.size();
    }

    std::set<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

    // Starts counting the calling threads afresh.
    void forget_threads() {
        std::lock_guard lock(mutex_);
        threads_.clear();
    }

    // Waits until `count` calls were made in all; false when the time ran out.
    bool wait_for_calls(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return calls_ >= count; });
    }

    // Waits until the script is used up and `extra` resting answers followed.
    bool wait_past_script(int extra, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        const int target = calls_ + static_cast<int>(script_.size() - next_) + extra;
        return changed_.wait_for(lock, timeout, [&] { return calls_ >= target; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::optional<hot_corner::CursorSample>> script_;
    std::size_t next_ = 0;  // the first sample of the script not yet answered
    std::optional<hot_corner::CursorSample> rest_;
    int calls_ = 0;
    std::set<std::thread::id> threads_;
};

}  // namespace tolvarin::test
