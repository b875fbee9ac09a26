#pragma once

#include <vector>

#include "app/joined_spawner.h"

namespace tolvarin::shell {

// The end for a program that left work running (`left`: a part that did
// not return within the bound, or a pipeline job): that work may be inside
// a library (the sound server's, curl, a file system call), whose exit
// handlers must not run beside it, nor may the objects it reaches be
// destroyed. Logs what was left, then ends the process with `status` and
// without exit handlers.
[[noreturn]] void end_leaving_work_running(const std::vector<JoinedSpawner::StillRunning>& left, int status = 0);

}  // namespace tolvarin::shell
