/*
 * Starts child programs and makes sure each one that nobody waits for gets reaped. start_quiet
 * starts the child and hands back its owner; from there the pid goes either to a caller through
 * release or to run_detached, whose thread does the waiting. A pid_ of -1 means that nothing is
 * owned, which keeps a moved-from or released object from reaping.
 */
#include "core/platform/detached_process.h"

#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include "core/platform/spawn.h"

namespace tolvarin::storage {

ChildProcess::~ChildProcess() {
    if (pid_ > 0) run_detached(pid_);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The old child goes to a reaper first, since overwriting pid_ would lose its id.
        if (pid_ > 0) run_detached(pid_);
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

pid_t ChildProcess::release() { return std::exchange(pid_, -1); }

std::expected<ChildProcess, int> start_quiet(std::span<const std::string> argv) {
    platform::SpawnPlan plan;
    plan.argv.assign(argv.begin(), argv.end());
    plan.search_path = true;
    auto pid = platform::spawn_program(plan);
    if (!pid) return std::unexpected(pid.error());
    return ChildProcess(*pid);
}

void run_detached(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            // A signal can interrupt the wait; other errors end it.
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the child stays unreaped until we exit; nothing
        // is reported, and the caller must not be made to wait for it.
    }
}

std::expected<void, int> start_detached(std::span<const std::string> argv) {
    auto child = start_quiet(argv);
    if (!child) return std::unexpected(child.error());
    // Releasing leaves -1 in `child`, so its destructor starts no second reaper for the same pid.
    run_detached(child->release());
    return {};
}

}  // namespace tolvarin::storage
