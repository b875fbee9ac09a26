/*
 * Sends a hotkey event, or a direct request for one of the two actions, to a worker thread.
 * HotkeyRouter publishes the routes as an immutable shared snapshot; each call takes the current
 * one under the lock and acts on it after the lock is released, so set can swap the routes during
 * a delivery.
 */
#include "ipc/shortcuts/hotkey_routes.h"

#include "ipc/commands/command_helpers.h"
#include "recording/quick/fsm_event.h"
#include "recording/snip/snip_timing.h"

namespace tolvarin::shortcut {

void screenshot_into_recording(const HotkeyRoutes& routes) {
    snip::mark("command arrived");
    // Checked before posting because the job dereferences app and core unconditionally. The job
    // holds its own shared pointers, so both outlive a change of routes.
    if (!routes.app || !routes.core || !routes.post) return;
    (void)routes.post([app = routes.app, core = routes.core, capture = routes.capture] {
        auto taken = ipc::screenshot_now(*app, *core, capture);
        if (!taken && taken.error().kind() != AppError::Kind::NotRecording) core->sink()->app_error(taken.error());
    });
}

void toggle_quick_record(const HotkeyRoutes& routes) {
    if (!routes.controller || !routes.post) return;
    (void)routes.post([controller = routes.controller] { (void)controller->dispatch_inner(quick::FsmEvent::Toggle{}); });
}

void route_hotkey(const HotkeyRoutes& routes, const Hotkey& hotkey, bool pressed) {
    if (routes.screenshot && routes.screenshot->fires_on(hotkey)) {
        if (pressed) screenshot_into_recording(routes);
        // Leaves on a release too, and keeps a combination that both shortcuts hold from also
        // toggling quick record.
        return;
    }
    if (!pressed || !routes.quick_start || !routes.quick_start->holds(hotkey)) return;
    toggle_quick_record(routes);
}

void HotkeyRouter::set(HotkeyRoutes routes) {
    auto next = std::make_shared<const HotkeyRoutes>(std::move(routes));
    routes_.with_locked([&](std::shared_ptr<const HotkeyRoutes>& held) {
        held = std::move(next);
        return 0;
    });
}

std::shared_ptr<const HotkeyRoutes> HotkeyRouter::current() const {
    return routes_.with_locked([](const std::shared_ptr<const HotkeyRoutes>& held) { return held; });
}

void HotkeyRouter::route(const Hotkey& hotkey, bool pressed) const {
    // The local pointer keeps this snapshot alive until the call returns, even if set replaces it
    // meanwhile.
    if (const auto routes = current()) route_hotkey(*routes, hotkey, pressed);
}

void HotkeyRouter::toggle_quick_record() const {
    if (const auto routes = current()) shortcut::toggle_quick_record(*routes);
}

void HotkeyRouter::screenshot_into_recording() const {
    if (const auto routes = current()) shortcut::screenshot_into_recording(*routes);
}

}  // namespace tolvarin::shortcut
