#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "shell/startup/launch_actions.h"

namespace tolvarin::shell::launch {

// The running instance's side of a shortcut's launch: the actions served on
// the program's bus connection, each answered once it has been handed to
// the program, with the reason when the program refuses it (a screenshot
// while nothing records), which the launch prints. Calls are answered on
// the main loop.
class ActionService {
public:
    // Runs one action; an error is the refusal the launch reports.
    using Run = std::function<Result<void>(Action)>;

    // Serves the actions at the program's object path on `bus`; an error
    // with the bus's text when the object cannot be registered.
    static Result<std::unique_ptr<ActionService>> serve(GDBusConnection* bus, std::string_view identifier, Run run);
    ~ActionService();
    ActionService(const ActionService&) = delete;
    ActionService& operator=(const ActionService&) = delete;

    struct State;

private:
    explicit ActionService(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tolvarin::shell::launch
