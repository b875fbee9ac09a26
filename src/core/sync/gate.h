#pragma once

#include <atomic>
#include <latch>

namespace tolvarin::sync {

// Closed until it is opened, once for good: wait() blocks until then.
// Opening an open gate does nothing, so every road that may open it can.
class Gate {
public:
    void open() {
        if (!opened_.exchange(true)) latch_.count_down();
    }
    void wait() const { latch_.wait(); }

private:
    std::atomic<bool> opened_{false};
    std::latch latch_{1};
};

}  // namespace tolvarin::sync
