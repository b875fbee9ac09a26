#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// OpenMP's wait policy for whisper.cpp's threads. OpenMP reads it once,
// when its library is initialised, before the program's own code runs. A
// small library of the program's own (wait_policy_early.cpp), linked after
// OpenMP's, is initialised just before it, as the loader initialises
// libraries that do not depend on each other in the reverse order of their
// loading, and after the C library, on which it depends: it sets the policy
// in the environment there. The program then takes it out again, so that
// the programs it starts (the browser, the file manager) run as the user
// left them. llama-server is built without OpenMP.
namespace tolvarin::shell::launch {

// A variable to set to `value`, or to take out when there is none.
struct EnvChange {
    std::string name;
    std::optional<std::string> value;
    bool operator==(const EnvChange&) const = default;
};

// The changes to make, given how the environment reads (`lookup` answers
// none for an unset variable). None when the user chose a policy of their
// own (OMP_WAIT_POLICY or GOMP_SPINCOUNT set to a value), which stays. An
// empty one is no choice: OpenMP refuses it with a warning and falls back to
// its own default, so it is taken out while OpenMP reads the others.
std::optional<std::vector<EnvChange>> wait_policy_changes(
    const std::function<std::optional<std::string>(const char*)>& lookup);

}  // namespace tolvarin::shell::launch

// From the early library: once OpenMP has read the policy, puts the
// environment back as it was before, empty variables included. Call first
// in main, while the program runs on one thread. Does nothing when the user
// chose a policy.
extern "C" void tolvarin_wait_policy_take_back();
