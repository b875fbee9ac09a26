#pragma once

#include <mutex>
#include <optional>
#include <vector>

#include "recording/screenshots/screen_capture.h"

namespace tolvarin::test {

// A screen that shows the picture (or the error) the test set, and keeps
// every area it was asked for.
class FakeScreenCapture final : public screenshots::ScreenCapture {
public:
    struct Call {
        std::optional<screenshots::ScreenRect> area;
        double scale;
    };

    explicit FakeScreenCapture(Result<screenshots::RgbaImage> answer) : answer_(std::move(answer)) {}

    Result<screenshots::RgbaImage> grab(const std::optional<screenshots::ScreenRect>& area, double scale) override {
        std::lock_guard lock(mutex_);
        calls_.push_back({area, scale});
        return answer_;
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    const Result<screenshots::RgbaImage> answer_;
    std::vector<Call> calls_;  // guarded by mutex_
};

}  // namespace tolvarin::test
