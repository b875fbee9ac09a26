#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// OpenMP's wait policy for whisper.cpp's threads (and llama-server's, which
// inherits the environment). OpenMP reads it once, when its library loads,
// which happens before the program's own code runs: the program sets it and
// starts itself again, once, before anything else.
namespace tolvarin::shell::launch {

// Set in the environment of the program started again, so that it is
// started again only once.
inline constexpr const char* kWaitPolicyMarker = "TOLVARIN_OPENMP_SET";

using EnvChange = std::pair<std::string, std::string>;

// The variables to set before starting again, given how the environment
// reads (`lookup` answers none for an unset variable). None when the program
// already runs with them, or when the user chose a policy of their own
// (OMP_WAIT_POLICY or GOMP_SPINCOUNT set), which stays.
std::optional<std::vector<EnvChange>> wait_policy_changes(
    const std::function<std::optional<std::string>(const char*)>& lookup);

// Starts this program again with `argv` and the wait policy when it needs
// it; returns only when it does not or when starting again failed (the
// program then runs on with OpenMP's defaults).
void start_with_wait_policy(char** argv);

}  // namespace tolvarin::shell::launch
