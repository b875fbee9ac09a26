#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <vector>

#include "core/platform/spawn.h"

namespace tolvarin::platform {

// spawn_program for a plan whose child dies with its parent: the kernel's
// parent-death signal can only be asked for by the child itself, between the
// fork and the exec, which posix_spawn leaves no room for.
std::expected<pid_t, int> spawn_bound(const SpawnPlan& plan);

// The null-terminated vector of pointers into `texts` that exec takes.
std::vector<char*> pointers(const std::vector<std::string>& texts);

}  // namespace tolvarin::platform
