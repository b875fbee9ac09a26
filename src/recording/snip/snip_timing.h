#pragma once

#include <string_view>

namespace tolvarin::snip {

// With TOLVARIN_SNIP_TIMING set, the steps from a screenshot request to the
// overlay on screen as lines on standard error: "snip: <step> at monotonic
// <ms> ms", on the clock that every process shares, so that a caller that
// sent the request can count from its own moment. Without the variable it
// prints nothing. Any thread.
void mark(std::string_view step);

}  // namespace tolvarin::snip
