#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "core/error/result.h"

namespace tolvarin::shell {

// The main loop's queue for other threads: a job posted here runs on the
// main thread, in posting order, and the poster never waits for it.
class MainLoop {
public:
    MainLoop();
    // An error with the shell's text once the loop has ended.
    Result<void> post(std::move_only_function<void()> job) const;
    // From here on posts are refused; jobs still queued are dropped.
    void close();

private:
    std::shared_ptr<std::atomic<bool>> open_;
};

}  // namespace tolvarin::shell
