#pragma once

#include <sys/types.h>

#include <string>

namespace tolvarin::test {

// What a process and every process under it are doing now, as /proc shows
// it: each one's name, state and processor time, and where each of its
// threads waits in the kernel. For the message of a test whose program
// stopped getting anywhere, so that the run shows where it stood.
std::string process_report(pid_t root);

}  // namespace tolvarin::test
