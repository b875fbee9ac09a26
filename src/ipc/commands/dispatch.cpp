/*
 * Routes a call by name to its body. The constructor fills two maps, and dispatch uses the command
 * table to choose between them: synchronous bodies answer before dispatch returns, asynchronous
 * ones run later as a task on the light pool.
 */
#include "ipc/commands/dispatch.h"

#include "ipc/commands/command_table.h"

namespace tolvarin::ipc {

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

CommandDispatcher::CommandDispatcher(CommandServices services) : services_(std::move(services)) {
    add_sync_commands(sync_);
    add_library_commands(async_);
    add_recording_commands(async_);
    add_import_commands(async_);
    add_share_commands(async_);
    add_settings_commands(async_);
    add_model_commands(async_);
    add_key_commands(async_);
    add_permission_commands(async_);
    add_proxy_commands(async_);
    add_shortcut_commands(async_);
    add_login_commands(async_);
    add_update_commands(async_);
    add_about_commands(async_);
}

bool CommandDispatcher::dispatch(CommandCall call) {
    const CommandEntry* entry = find_command(call.name);
    if (entry == nullptr) return false;

    if (!entry->is_async) {
        // at() throws for a table entry without a body, here and in the asynchronous branch.
        const SyncBody body = sync_.at(entry->name);
        Answer answer = body(services_, CommandArgs(entry->name, call.args));
        call.respond(std::move(answer));
        return true;
    }

    // Every asynchronous command of the table has its body (the tests hold
    // the table and the bodies together).
    const AsyncBody body = async_.at(entry->name);
    // The task shares ownership of the call, so the arguments stay alive until the body has
    // returned.
    auto owned = std::make_shared<CommandCall>(std::move(call));
    const std::string_view name = entry->name;  // lives in the table
    // The body is captured by value, so a later set_body doesn't alter calls already queued.
    runtime_.light.post([this, owned, body, name] {
        CommandTask task{services_, runtime_, CommandArgs(name, owned->args), OnceResponder(std::move(owned->respond))};
        try {
            body(task);
        } catch (...) {
            task.respond(error_answer(background_task_failed()));
        }
    });
    return true;
}

}  // namespace tolvarin::ipc
