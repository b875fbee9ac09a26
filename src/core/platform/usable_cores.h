#pragma once

#include <optional>

namespace tolvarin::platform {

// The processors the calling thread may run on: its affinity mask, which
// taskset and a cgroup's cpuset narrow, unlike the count of processors the
// machine has online. Nothing when the mask cannot be read (a machine with
// more than 1,024 of them).
std::optional<int> usable_cores();

}  // namespace tolvarin::platform
