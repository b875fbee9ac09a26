#include "shell/startup/wait_policy.h"

#include <unistd.h>

#include <cstdlib>

namespace tolvarin::shell::launch {

namespace {

// OpenMP's waiting threads spin this many rounds at a barrier, then sleep.
// Its default (300,000 rounds, or endless with OMP_WAIT_POLICY=active) lets
// a spinning thread take the core that a preempted partner needs on a busy
// machine, where a transcription then takes a hundred times as long, and
// 10,000 rounds still four times; passive waits (no spinning) cost a sleep
// and a wake at every barrier, several times the work of a small model's
// step on a quiet machine. A thousand rounds (tens of microseconds) cover
// the short waits of a quiet machine and stay within a third of passive
// waits on a machine loaded four times over.
constexpr const char* kSpinCount = "1000";

}  // namespace

std::optional<std::vector<EnvChange>> wait_policy_changes(
    const std::function<std::optional<std::string>(const char*)>& lookup) {
    if (lookup(kWaitPolicyMarker)) return std::nullopt;
    if (lookup("OMP_WAIT_POLICY") || lookup("GOMP_SPINCOUNT")) return std::nullopt;
    return std::vector<EnvChange>{{"GOMP_SPINCOUNT", kSpinCount}, {kWaitPolicyMarker, "1"}};
}

void start_with_wait_policy(char** argv) {
    const auto changes = wait_policy_changes([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
    });
    if (!changes) return;
    for (const auto& [name, value] : *changes) setenv(name.c_str(), value.c_str(), 1);
    // The same file, even when it was started through a link or a relative
    // path; the arguments and the process stay as they are.
    execv("/proc/self/exe", argv);
    // Not started again: run on as it is, without the marker, so that what
    // it starts is not told otherwise.
    for (const auto& [name, value] : *changes) unsetenv(name.c_str());
}

}  // namespace tolvarin::shell::launch
