#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "recording/quick/shell.h"

namespace tolvarin::test {

// Logs every shell call by name, in call order, from any thread.
class RecordingShell final : public quick::Shell {
public:
    void show_popup() override { record("show_popup"); }
    void hide_popup() override { record("hide_popup"); }
    void show_pill() override { record("show_pill"); }
    void hide_pill() override { record("hide_pill"); }

    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Whether the shell has seen `count` calls within `limit`.
    bool wait_for_calls(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
        std::unique_lock lock(mutex_);
        return called_.wait_for(lock, limit, [&] { return calls_.size() >= count; });
    }

private:
    void record(const char* name) {
        std::lock_guard lock(mutex_);
        calls_.emplace_back(name);
        called_.notify_all();
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable called_;
    std::vector<std::string> calls_;
};

}  // namespace tolvarin::test
