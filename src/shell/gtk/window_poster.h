#pragma once

#include <functional>
#include <memory>

#include "shell/gtk/main_loop.h"
#include "shell/gtk/web_windows.h"
#include "shell/windows/window_ops.h"

namespace tolvarin::shell {

// Hands window work from any thread to the main loop, where the windows
// live, without waiting for it. Reads what the windows publish for other
// threads directly.
class WindowPoster {
public:
    WindowPoster(MainLoop loop, WebWindows& windows, WindowOps& ops)
        : loop_(std::move(loop)), windows_(windows), ops_(ops), facts_(windows.facts_table()) {}

    Result<void> post(std::move_only_function<void(WebWindows&, WindowOps&)> job) const {
        return loop_.post([job = std::move(job), &w = windows_, &o = ops_]() mutable { job(w, o); });
    }
    // Never touches the windows themselves: a worker may ask after they are gone.
    std::optional<WindowFacts> facts(std::string_view label) const { return facts_->find(label); }
    const MainLoop& loop() const { return loop_; }

private:
    MainLoop loop_;
    WebWindows& windows_;
    WindowOps& ops_;
    std::shared_ptr<const WindowFactsTable> facts_;
};

}  // namespace tolvarin::shell
