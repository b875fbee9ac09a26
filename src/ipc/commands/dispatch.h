#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ipc/commands/command_call.h"
#include "ipc/commands/command_frame.h"
#include "ipc/commands/command_services.h"

namespace tolvarin::ipc {

// The invoke handler of the program commands. It holds no state of a call:
// every call is matched by its exact name and either answered at once (four
// commands) or handed to one task on the light pool.
class CommandDispatcher {
public:
    explicit CommandDispatcher(CommandServices services);
    CommandDispatcher(const CommandDispatcher&) = delete;
    CommandDispatcher& operator=(const CommandDispatcher&) = delete;

    // False for a name that is not a program command; the call is dropped
    // unanswered and the IPC layer answers it with its not-found text.
    bool dispatch(CommandCall call);

    // Work that is no command but belongs on the commands' blocking pool,
    // such as what a global-shortcut press starts. False when refused.
    bool post_blocking(std::move_only_function<void()> job) { return runtime_.blocking.post(std::move(job)); }

    // Whether the asynchronous command `name` has a body.
    bool has_body(std::string_view name) const { return async_.contains(name); }

    // Test seam: the body of a name, replaced or added.
    void set_body(std::string_view name, AsyncBody body) { async_[name] = body; }

private:
    const CommandServices services_;
    AsyncBodies async_;
    SyncBodies sync_;
    // Last, so its workers are joined before anything they use goes.
    CommandRuntime runtime_;
};

// The IPC layer's answer to a name that no handler took.
std::string not_found_text(std::string_view name);

}  // namespace tolvarin::ipc
