#pragma once

#include <sys/types.h>

#include <expected>

namespace tolvarin::platform {

// Starts, on the calling thread, a guard: a small process of ours (a copy
// that never runs a program) that leads a new process group, for children
// to be started into, and kills that whole group, itself included, when the
// calling thread ends, and so when the program ends, even by SIGKILL. The
// kernel's parent-death signal reaches only the children we start, not what
// they start in turn; the guard carries it to the rest of their group. It is
// in place before any child joins the group, holds none of our descriptors
// and dies with its group. Answers its id, which is the group's (the
// caller kills and reaps it, the group's last), or the errno; call it only
// on a thread that lives as long as the group may.
std::expected<pid_t, int> start_group_guard();

}  // namespace tolvarin::platform
