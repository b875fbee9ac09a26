#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace tolvarin::ipc {

// Where a command's work happens.
enum class Runs {
    AtOnce,        // inside the handler, on the delivering thread
    Pool,          // on the blocking pool with the core
    PoolTwoSteps,  // the same, twice in a row
    PoolOn,        // on the blocking pool with another service
    PoolDirect,    // a task that hands its own closure to the pool
    Task,          // completes on the light pool without blocking work
};

// One program command: its parameters in declaration order, the services
// among them included (they never come from the JSON).
struct CommandEntry {
    std::string_view name;
    bool is_async = true;
    std::vector<std::string_view> params;
    Runs runs = Runs::Pool;
};

// The names of the managed services a parameter may name.
bool is_service_param(std::string_view name);

// The 83 commands in registration order.
const std::vector<CommandEntry>& command_table();

// Exact and case-sensitive; null for any other name.
const CommandEntry* find_command(std::string_view name);

}  // namespace tolvarin::ipc
