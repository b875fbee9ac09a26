#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "shell/config/app_identity.h"
#include "support/bus_names.h"

namespace tolvarin::test {

// The name the program holds on its session bus while it runs: the one
// instance that every later launch hands its start to.
inline std::string program_name() { return std::string(shell::kIdentifier); }

// Whether the launch `pid` is the program that runs: it owns the program's
// name on the session bus within `wait`. A launch that finds an instance
// there hands its start over and ends at once, with status 0 and nothing in
// its log, so a launch that ends first fails at once. `ended` answers the
// launch's exit status once it has ended (and reaps it), none while it runs.
template <class Ended>
::testing::AssertionResult runs_as_the_instance(const BusNames& names, pid_t pid, Ended&& ended,
                                                std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::optional<pid_t> owner;
    std::optional<int> status;
    for (;;) {
        owner = names.owner(program_name());
        if (owner == pid) return ::testing::AssertionSuccess();
        status = ended();
        if (status || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto failure = ::testing::AssertionFailure() << "the launch " << pid;
    if (status) failure << " ended with status " << *status;
    else failure << " still runs after " << wait.count() << " ms";
    failure << " without owning " << program_name() << ", which ";
    if (owner) return failure << "process " << *owner << " owns\n";
    return failure << "nobody owns\n";
}

}  // namespace tolvarin::test
