/*
 * Prints one line per step, or returns at once when timing is off.
 */
#include "shell/gtk/window_timing.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tolvarin::shell {

void mark_window_step(std::string_view label, std::string_view step) {
    // Read once, at the first call; an empty value counts as unset.
    static const bool enabled = [] {
        const char* flag = std::getenv("TOLVARIN_WINDOW_TIMING");
        return flag && *flag;
    }();
    if (!enabled) return;
    const auto now = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch());
    // A string_view need not end in a null, so its length bounds the print.
    std::fprintf(stderr, "window: %.*s %.*s at monotonic %.1f ms\n", static_cast<int>(label.size()), label.data(),
                 static_cast<int>(step.size()), step.data(), now.count());
}

}  // namespace tolvarin::shell
