/*
 * Counts the processors in the calling thread's affinity mask (pid 0); a number that is returned
 * is at least 1.
 */
#include "core/platform/usable_cores.h"

#include <sched.h>

namespace tolvarin::platform {

std::optional<int> usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return std::nullopt;
    const int count = CPU_COUNT(&set);
    if (count <= 0) return std::nullopt;
    return count;
}

}  // namespace tolvarin::platform
