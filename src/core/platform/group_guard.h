#pragma once

#include <sys/types.h>

#include <expected>

namespace tolvarin::platform {

// Starts, on the calling thread, the guard of the process group `group`: a
// small process of ours (a copy that never runs a program) inside that
// group, which kills the whole group, itself included, when the calling
// thread ends, and so when the program ends, even by SIGKILL. The kernel's
// parent-death signal reaches only the children we start, not what they
// start in turn; the guard carries it to the rest of their group. It holds
// none of our descriptors and dies with its group. Answers its id (the
// caller kills and reaps it) or the errno; call it only on a thread that
// lives as long as the group may, while the group exists.
std::expected<pid_t, int> start_group_guard(pid_t group);

}  // namespace tolvarin::platform
