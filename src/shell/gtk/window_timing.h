#pragma once

#include <string_view>

namespace tolvarin::shell {

// With TOLVARIN_WINDOW_TIMING set, the steps of showing a window go to
// standard error as "window: <label> <step> at monotonic <ms> ms" (the
// clock every process shares), for the benchmark that times them against
// the action that asked for the window.
void mark_window_step(std::string_view label, std::string_view step);

}  // namespace tolvarin::shell
