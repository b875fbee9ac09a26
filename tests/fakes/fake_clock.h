#pragma once

#include <mutex>

#include "core/platform/clock.h"

namespace tolvarin::test {

// A clock that answers what the test set, until the test sets another time.
class FakeClock final : public Clock {
public:
    explicit FakeClock(LocalDateTime now = {}) : now_(now) {}

    void set(LocalDateTime now) {
        std::lock_guard lock(mutex_);
        now_ = now;
    }

    LocalDateTime now_local() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }

private:
    mutable std::mutex mutex_;
    LocalDateTime now_;
};

}  // namespace tolvarin::test
