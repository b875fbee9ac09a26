/*
 * Prints timing lines to standard error when an environment variable asks for them.
 */
#include "recording/snip/snip_timing.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace tolvarin::snip {

void mark(std::string_view step) {
    // Read once, on the first call; later changes to the variable have no effect. An empty value
    // counts as unset.
    static const bool enabled = [] {
        const char* flag = std::getenv("TOLVARIN_SNIP_TIMING");
        return flag && *flag;
    }();
    if (!enabled) return;
    // steady_clock is CLOCK_MONOTONIC.
    const auto now = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch());
    // A string_view need not end in a null character, so its length is passed as the precision.
    std::fprintf(stderr, "snip: %.*s at monotonic %.1f ms\n", static_cast<int>(step.size()), step.data(), now.count());
}

}  // namespace tolvarin::snip
