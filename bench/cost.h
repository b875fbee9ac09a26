#pragma once

#include <sys/resource.h>
#include <sys/types.h>
#include <time.h>

#include <optional>

// Wall and processor time of one run of a benchmark's side. Processor time
// is what shows whether two sides did equal work: a side that spreads over
// more threads may win on the wall clock while doing more.
namespace tolvarin::bench {

struct Cost {
    double wall = 0;  // seconds
    double cpu = 0;   // seconds over all threads and waited-for children
};

inline double clock_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// This process's threads, live and ended, and every child it has waited for
// (with what they waited for in turn, so a shell pipeline counts whole).
inline double process_and_children_cpu() {
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    const auto tv = [](timeval v) { return static_cast<double>(v.tv_sec) + static_cast<double>(v.tv_usec) * 1e-6; };
    return clock_seconds(CLOCK_PROCESS_CPUTIME_ID) + tv(children.ru_utime) + tv(children.ru_stime);
}

// Another running process's processor time over all its threads, also those
// that ended; nothing when it cannot be read.
inline std::optional<double> cpu_of(pid_t pid) {
    clockid_t clock{};
    if (clock_getcpuclockid(pid, &clock) != 0) return std::nullopt;
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return std::nullopt;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Started at construction; `elapsed` answers the cost since then of this
// process and the children it waited for meanwhile.
class CostMeter {
public:
    CostMeter() : wall_(clock_seconds(CLOCK_MONOTONIC)), cpu_(process_and_children_cpu()) {}
    Cost elapsed() const {
        return {clock_seconds(CLOCK_MONOTONIC) - wall_, process_and_children_cpu() - cpu_};
    }

private:
    double wall_;
    double cpu_;
};

}  // namespace tolvarin::bench
