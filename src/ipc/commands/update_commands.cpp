// The update commands of the About pane: the state, a check, a download and
// installing with a restart. Checks and downloads wait on the network, so
// they run on the blocking pool, never on the light one.
#include <memory>
#include <utility>

#include "ipc/commands/command_frame.h"

namespace tolvarin::ipc {

namespace {

void update_status(CommandTask& task) {
    auto updates = task.need(task.services.updates, "updates");
    if (!updates) return;
    task.respond(value_answer((*updates)->status()));
}

void check_for_update(CommandTask& task) {
    auto updates = task.need(task.services.updates, "updates");
    if (!updates) return;
    run_blocking(task.rt, std::move(task.respond), [updates = *updates] { return updates->check(); });
}

void download_update(CommandTask& task) {
    auto updates = task.need(task.services.updates, "updates");
    if (!updates) return;
    run_blocking(task.rt, std::move(task.respond), [updates = *updates] { return updates->download(); });
}

void install_update(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    auto updates = task.need(task.services.updates, "updates");
    if (!updates) return;
    // No recording may start between the busy check and the restart: the
    // start guard is held across both. On success the process is replaced
    // and nothing answers; a back-end that returned anyway answers null.
    run_blocking(task.rt, std::move(task.respond), [core = *core, updates = *updates] {
        return core->with_starts_held([&](bool busy) { return updates->install_now(busy); });
    });
}

}  // namespace

void add_update_commands(AsyncBodies& bodies) {
    bodies["update_status"] = &update_status;
    bodies["check_for_update"] = &check_for_update;
    bodies["download_update"] = &download_update;
    bodies["install_update"] = &install_update;
}

}  // namespace tolvarin::ipc
