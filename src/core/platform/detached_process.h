#pragma once

#include <sys/types.h>

#include <expected>
#include <span>
#include <string>

namespace tolvarin::storage {

// A started child that nobody has waited for yet. Whoever drops it without
// releasing it hands it to a reaper thread, so no path leaves a finished
// child behind as a zombie.
class ChildProcess {
public:
    explicit ChildProcess(pid_t pid) : pid_(pid) {}
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Gives up ownership; the caller now waits for the child.
    pid_t release();

private:
    pid_t pid_;
};

// Starts the program argv[0], looked up on PATH, with argv as its argument
// vector; no shell is involved. Its standard input, output and error are
// /dev/null and it inherits none of our other file descriptors. Fails with
// the errno of the start (ENOENT for a program that is not found, EINVAL for
// an empty argv).
std::expected<ChildProcess, int> start_quiet(std::span<const std::string> argv);

// Waits for the child on one background thread, so that it is reaped when it
// ends. Nothing is reported; the caller does not wait.
void run_detached(pid_t pid);

// start_quiet, then run_detached: the child's result is never awaited.
std::expected<void, int> start_detached(std::span<const std::string> argv);

}  // namespace tolvarin::storage
