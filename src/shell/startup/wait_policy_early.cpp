// The program's library that sets OpenMP's wait policy before OpenMP's own
// library reads it (see wait_policy.h). It holds nothing else: whatever it
// needs is initialised before it, and it must stay free of the program's
// own libraries.
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "shell/startup/wait_policy.h"

namespace {

using tolvarin::shell::launch::EnvChange;

// Written by the initialiser below, read by main: both run before any
// other thread. What each changed variable held before, so that what the
// program starts gets it back as the user left it.
std::vector<EnvChange>* held_before = nullptr;

std::optional<std::string> read_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

void apply(const EnvChange& change) {
    if (change.value) setenv(change.name.c_str(), change.value->c_str(), 1);
    else unsetenv(change.name.c_str());
}

__attribute__((constructor)) void set_wait_policy() {
    auto changes = tolvarin::shell::launch::wait_policy_changes(read_env);
    if (!changes) return;
    held_before = new std::vector<EnvChange>();
    for (const EnvChange& change : *changes) {
        held_before->push_back({change.name, read_env(change.name.c_str())});
        apply(change);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void tolvarin_wait_policy_take_back() {
    if (!held_before) return;
    for (const EnvChange& before : *held_before) apply(before);
    delete held_before;
    held_before = nullptr;
}
