#pragma once

#include <chrono>
#include <string_view>

namespace tolvarin::shell {

// With TOLVARIN_STARTUP_TIMING set, the start-up's steps as lines on
// standard error: "startup: <step> after <ms> ms, cpu <ms> ms", counted
// from the program's entry, the processor time from the process start. The first line also gives the entry on the system's
// monotonic clock, so that a caller that started the process can count the
// time before it (loading the libraries). Without the variable it prints
// nothing. Main thread only.
class StartupTiming {
public:
    StartupTiming();

    bool enabled() const { return enabled_; }
    void mark(std::string_view step) const;

private:
    std::chrono::steady_clock::time_point started_;
    bool enabled_ = false;
};

}  // namespace tolvarin::shell
