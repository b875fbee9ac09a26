#include "shell/startup/wait_policy.h"

namespace tolvarin::shell::launch {

namespace {

// OpenMP's waiting threads spin this many rounds at a barrier, then sleep.
// Passive waits (no spinning) cost a sleep and a wake at every barrier:
// whisper takes nearly twice as long on a quiet machine, and on a machine
// whose cores are all busy a woken thread waits for its turn at every step.
// OpenMP's default (300,000 rounds) lets a spinning thread hold the core
// that a preempted partner needs: on a busy machine a transcription takes
// several times as long. Measured with a model of whisper base's shape at 6
// threads (quiet / all cores busy / three times more work than cores):
// passive 2.7 / 9.4 / 7.0 s, 1,000 rounds 1.5 / 8.8 / 10.2 s, 3,000 rounds
// 1.5 / 3.5 / 18.6 s, 10,000 rounds 1.5 / 3.4 / 40.6 s, the default
// 1.6 / 20.4 s. Three thousand rounds keep the quiet speed, most of the
// busy machine's, and stay within three times the best on a machine so
// crowded that everything on it crawls.
constexpr const char* kSpinCount = "3000";

}  // namespace

std::optional<std::vector<EnvChange>> wait_policy_changes(
    const std::function<std::optional<std::string>(const char*)>& lookup) {
    const std::optional<std::string> policy = lookup("OMP_WAIT_POLICY");
    const std::optional<std::string> spin = lookup("GOMP_SPINCOUNT");
    if ((policy && !policy->empty()) || (spin && !spin->empty())) return std::nullopt;
    std::vector<EnvChange> changes;
    if (policy) changes.push_back({"OMP_WAIT_POLICY", std::nullopt});
    changes.push_back({"GOMP_SPINCOUNT", kSpinCount});
    return changes;
}

}  // namespace tolvarin::shell::launch
