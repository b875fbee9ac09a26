// The API key commands. Answers say only which keys are stored; a key goes
// into the store and never comes back out through a command.
#include <string>

#include "core/secrets/provider.h"
#include "ipc/commands/command_frame.h"
#include "ipc/commands/command_helpers.h"
#include "ipc/commands/core_work.h"

namespace tolvarin::ipc {

namespace {

void api_key_status(CommandTask& task) {
    core_work(task, [](AppCore& core) { return api_key_status_impl(core); });
}

void set_api_key(CommandTask& task) {
    core_work<Provider, std::string>(
        task,
        [](AppCore& core, Provider provider, const std::string& key) { return set_api_key_impl(core, provider, key); },
        "provider", "key");
}

void clear_api_key(CommandTask& task) {
    core_work<Provider>(
        task,
        [](AppCore& core, Provider provider) -> Result<secrets::ApiKeyStatus> {
            TRY(core.key_store().clear(provider));
            return api_key_status_impl(core);
        },
        "provider");
}

}  // namespace

void add_key_commands(AsyncBodies& bodies) {
    bodies.emplace("api_key_status", &api_key_status);
    bodies.emplace("set_api_key", &set_api_key);
    bodies.emplace("clear_api_key", &clear_api_key);
}

}  // namespace tolvarin::ipc
