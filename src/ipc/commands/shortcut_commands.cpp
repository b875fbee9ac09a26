// The global-shortcut and hot-corner commands of the settings window.
#include <memory>
#include <string>
#include <tuple>

#include "ipc/commands/command_frame.h"
#include "ipc/commands/command_helpers.h"

namespace tolvarin::ipc {

namespace {

void shortcut_status(CommandTask& task) {
    auto mgr = task.need(task.services.mgr, "mgr");
    if (!mgr) return;
    run_blocking(task.rt, std::move(task.respond), [mgr = *mgr] { return mgr->status(); });
}

void set_shortcut(CommandTask& task) {
    // The services are asked for before the argument, and the first failure ends the command, so a
    // missing service is noticed before the accelerator is read.
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    auto mgr = task.need(task.services.mgr, "mgr");
    if (!mgr) return;
    auto args = task.decode<std::string>("accelerator");
    if (!args) return;
    // The decoded string moves into the job, so set_shortcut_impl can read it there after this
    // handler has returned.
    run_blocking(task.rt, std::move(task.respond), [core = *core, mgr = *mgr, args = std::move(*args)] {
        return set_shortcut_impl(*core, *mgr, std::get<0>(args));
    });
}

// Light: the status is a copy taken under the shortcut's lock.
void screenshot_shortcut_status(CommandTask& task) {
    auto ss = task.need(task.services.ss, "ss");
    if (!ss) return;
    // No worker is involved, so respond is called directly here instead of being moved into
    // run_blocking.
    task.respond(answer_of((*ss)->status()));
}

void set_screenshot_shortcut(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    auto ss = task.need(task.services.ss, "ss");
    if (!ss) return;
    auto args = task.decode<std::string>("accelerator");
    if (!args) return;
    run_blocking(task.rt, std::move(task.respond), [core = *core, ss = *ss, args = std::move(*args)] {
        return set_screenshot_shortcut_impl(*core, *ss, std::get<0>(args));
    });
}

// The saved preference, not the runtime's copy of it.
void hot_corner_status(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    // This rt comes from the services and is asked about the hot corner; task.rt, used below, is
    // what run_blocking gets. The two must not be swapped.
    auto rt = task.need(task.services.rt, "rt");
    if (!rt) return;
    // Designated initializers must follow the order in which HotCornerStatus declares its fields,
    // and they run in that order: rt is asked for support and reason before core is asked for the
    // settings.
    run_blocking(task.rt, std::move(task.respond), [core = *core, rt = *rt] {
        return HotCornerStatus{.supported = rt->supported(), .reason = rt->reason(), .config = core->settings().hot_corner};
    });
}

void set_hot_corner(CommandTask& task) {
    auto core = task.need(task.services.core, "core");
    if (!core) return;
    auto rt = task.need(task.services.rt, "rt");
    if (!rt) return;
    auto args = task.decode<HotCornerConfig>("cfg");
    if (!args) return;
    run_blocking(task.rt, std::move(task.respond), [core = *core, rt = *rt, args = std::move(*args)] {
        return set_hot_corner_impl(*core, *rt, std::get<0>(args));
    });
}

}  // namespace

// screenshot_shortcut_status is entered like the others although it answers without a worker: the
// table does not tell the two kinds apart.
void add_shortcut_commands(AsyncBodies& bodies) {
    bodies.emplace("shortcut_status", &shortcut_status);
    bodies.emplace("set_shortcut", &set_shortcut);
    bodies.emplace("screenshot_shortcut_status", &screenshot_shortcut_status);
    bodies.emplace("set_screenshot_shortcut", &set_screenshot_shortcut);
    bodies.emplace("hot_corner_status", &hot_corner_status);
    bodies.emplace("set_hot_corner", &set_hot_corner);
}

}  // namespace tolvarin::ipc
