/*
 * Sets up the three quick-record entry points from one copy of the saved settings and returns the
 * two that must be kept alive.
 */
#include "app/quick_entry_points.h"

#include <utility>

namespace tolvarin {

QuickEntryPoints register_quick_entry_points(AppCore& core, const std::shared_ptr<quick::QuickController>& controller,
                                             const QuickEntrySetup& setup) {
    const Settings saved = core.settings();
    setup.init_quick_shortcut(saved.shortcut, core.sink());

    QuickEntryPoints points;
    // May come back null, which the check below allows for.
    points.screenshot = setup.make_screenshot_shortcut(saved.screenshot_shortcut);
    // A recording that already runs has its pill up: its hotkey belongs on.
    if (points.screenshot && core.status().recording) (void)points.screenshot->activate();

    // The callback shares ownership of the controller, which therefore lives at least as long as
    // the callback.
    points.hot_corner = std::make_shared<hot_corner::HotCornerRuntime>(
        setup.probe, hot_corner::support_for(setup.session),
        [controller] { (void)controller->dispatch_inner(quick::FsmEvent::HotCorner{}); });
    (void)points.hot_corner->apply(saved.hot_corner);
    return points;
}

}  // namespace tolvarin
