#include "ipc/shortcuts/hotkey_routes.h"

#include "ipc/commands/command_helpers.h"
#include "recording/quick/fsm_event.h"

namespace tolvarin::shortcut {

void route_hotkey(const HotkeyRoutes& routes, const Hotkey& hotkey, bool pressed) {
    if (routes.screenshot && routes.screenshot->fires_on(hotkey)) {
        if (!pressed || !routes.app || !routes.core || !routes.post) return;
        (void)routes.post([app = routes.app, core = routes.core, capture = routes.capture] {
            auto taken = ipc::screenshot_now(*app, *core, capture);
            if (!taken && taken.error().kind() != AppError::Kind::NotRecording) core->sink()->app_error(taken.error());
        });
        return;
    }
    if (!pressed || !routes.quick_start || !routes.quick_start->holds(hotkey)) return;
    if (!routes.controller || !routes.post) return;
    (void)routes.post([controller = routes.controller] { (void)controller->dispatch_inner(quick::FsmEvent::Toggle{}); });
}

void HotkeyRouter::set(HotkeyRoutes routes) {
    auto next = std::make_shared<const HotkeyRoutes>(std::move(routes));
    routes_.with_locked([&](std::shared_ptr<const HotkeyRoutes>& held) {
        held = std::move(next);
        return 0;
    });
}

void HotkeyRouter::route(const Hotkey& hotkey, bool pressed) const {
    const auto routes = routes_.with_locked([](const std::shared_ptr<const HotkeyRoutes>& held) { return held; });
    if (routes) route_hotkey(*routes, hotkey, pressed);
}

}  // namespace tolvarin::shortcut
