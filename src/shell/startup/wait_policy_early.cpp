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
// other thread.
bool applied = false;
std::vector<EnvChange>* set_here = nullptr;

__attribute__((constructor)) void set_wait_policy() {
    auto changes = tolvarin::shell::launch::wait_policy_changes([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
    });
    if (!changes) return;
    for (const auto& [name, value] : *changes) setenv(name.c_str(), value.c_str(), 1);
    applied = true;
    set_here = new std::vector<EnvChange>(std::move(*changes));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int tolvarin_wait_policy_set_early() { return applied; }

extern "C" __attribute__((visibility("default"))) void tolvarin_wait_policy_take_back() {
    if (!set_here) return;
    for (const auto& [name, value] : *set_here) unsetenv(name.c_str());
    delete set_here;
    set_here = nullptr;
}
