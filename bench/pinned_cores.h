#pragma once

#include <sched.h>

#include <optional>
#include <string>

// Pins a benchmark's two sides to the same cores: the calling thread is
// pinned, and what it starts afterwards (our worker threads, a reference
// tool's process) inherits the set, so both run on exactly these cores.
namespace tolvarin::bench {

class PinnedCores {
public:
    // The first `count` cores the process may run on (run the benchmark
    // under taskset to choose them); nothing when fewer are allowed.
    static std::optional<PinnedCores> first(unsigned count) {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return std::nullopt;
        cpu_set_t chosen;
        CPU_ZERO(&chosen);
        std::string names;
        unsigned taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (!CPU_ISSET(cpu, &allowed)) continue;
            CPU_SET(cpu, &chosen);
            names += (taken++ == 0 ? "" : ",") + std::to_string(cpu);
        }
        if (taken < count || sched_setaffinity(0, sizeof chosen, &chosen) != 0) return std::nullopt;
        return PinnedCores(allowed, std::move(names));
    }
    PinnedCores(PinnedCores&& other) noexcept : before_(other.before_), names_(std::move(other.names_)) {
        other.restore_ = false;
    }
    PinnedCores(const PinnedCores&) = delete;
    PinnedCores& operator=(const PinnedCores&) = delete;
    PinnedCores& operator=(PinnedCores&&) = delete;
    ~PinnedCores() {
        if (restore_) sched_setaffinity(0, sizeof before_, &before_);
    }

    // The cores, as taskset's list ("2,3").
    const std::string& names() const { return names_; }

private:
    PinnedCores(const cpu_set_t& before, std::string names) : before_(before), names_(std::move(names)) {}

    cpu_set_t before_;
    std::string names_;
    bool restore_ = true;
};

}  // namespace tolvarin::bench
