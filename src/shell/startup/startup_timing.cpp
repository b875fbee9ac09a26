#include "shell/startup/startup_timing.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace tolvarin::shell {

StartupTiming::StartupTiming() : started_(std::chrono::steady_clock::now()) {
    const char* flag = std::getenv("TOLVARIN_STARTUP_TIMING");
    enabled_ = flag && *flag;
    if (!enabled_) return;
    // steady_clock is CLOCK_MONOTONIC, the clock every process shares.
    const auto since_boot = std::chrono::duration<double, std::milli>(started_.time_since_epoch());
    std::fprintf(stderr, "startup: entry at monotonic %.1f ms\n", since_boot.count());
}

void StartupTiming::mark(std::string_view step) const {
    if (!enabled_) return;
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_);
    // The processor time of all the program's threads since its start,
    // which a busy machine stretches far less than the elapsed time.
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    std::fprintf(stderr, "startup: %.*s after %.1f ms, cpu %.1f ms\n", static_cast<int>(step.size()), step.data(),
                 elapsed.count(), cpu.tv_sec * 1e3 + cpu.tv_nsec / 1e6);
}

}  // namespace tolvarin::shell
