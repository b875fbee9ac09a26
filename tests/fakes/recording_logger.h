#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/log/logger.h"

namespace tolvarin::test {

// Keeps every line it is given, unchanged, for the test to look at.
class RecordingLogger final : public logging::Logger {
public:
    void line(std::string_view text) override {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(text);
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;  // guarded by mutex_
};

}  // namespace tolvarin::test
