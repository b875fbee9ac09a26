#pragma once

#include <sys/types.h>

#include <expected>
#include <functional>

namespace tolvarin::platform {

// Forks, with every signal blocked around the fork (so the child starts
// with them all blocked and no handler of ours runs in it), a child that
// runs `child` with the write end of a report pipe: close-on-exec and above
// the standard streams. The child either reports the errno of a failed step
// with fail_in_child, or lets the pipe close without a word (an exec does
// it, or the child closes it) and goes on. `child` runs in a copy of a
// program with threads: system calls only, and it never returns. Answers
// the child's id, or the errno it reported, in which case it is reaped.
std::expected<pid_t, int> fork_reporting(const std::function<void(int report)>& child);

// Reports `err` through the report pipe and ends the child.
[[noreturn]] void fail_in_child(int report, int err);

}  // namespace tolvarin::platform
