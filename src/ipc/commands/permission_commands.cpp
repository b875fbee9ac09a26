// The permission commands of the welcome and settings windows. On Linux the
// microphone is the only permission that can be asked for; screen capture
// is decided by the kind of session (see recording/permissions).
#include "ipc/commands/command_frame.h"
#include "ipc/commands/core_work.h"
#include "recording/permissions/permissions_status.h"

namespace tolvarin::ipc {

namespace {

void permissions_status(CommandTask& task) {
    core_work(task, [](AppCore& core) { return core.permissions_status(); });
}

// A first microphone request keeps its worker until the user answers the
// system's prompt; other commands run on other workers meanwhile.
void request_permission(CommandTask& task) {
    core_work<PermissionKind>(
        task, [](AppCore& core, PermissionKind kind) { return core.request_permission(kind); }, "kind");
}

}  // namespace

void add_permission_commands(AsyncBodies& bodies) {
    bodies.emplace("permissions_status", &permissions_status);
    bodies.emplace("request_permission", &request_permission);
}

}  // namespace tolvarin::ipc
