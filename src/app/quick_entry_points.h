#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/app_core.h"
#include "recording/hot_corner/cursor_probe.h"
#include "recording/hot_corner/hot_corner_runtime.h"
#include "recording/hot_corner/session_kind.h"
#include "recording/quick/quick_controller.h"
#include "recording/quick/screenshot_shortcut_control.h"

namespace tolvarin {

// What start-up brings to the quick-record entry points: the global-shortcut
// parts of the shell and the pointer of the window system.
struct QuickEntrySetup {
    // Registers the quick-start shortcut from the saved accelerator; it
    // reports its own problems to the sink and does not fail.
    std::function<void(const std::string& accelerator, const std::shared_ptr<EventSink>& sink)> init_quick_shortcut;
    // Builds the screenshot shortcut from the saved accelerator; registers
    // nothing yet (the pill does, while it is shown).
    std::function<std::shared_ptr<quick::ScreenshotShortcutControl>(const std::string& accelerator)>
        make_screenshot_shortcut;
    std::shared_ptr<hot_corner::CursorProbe> probe;
    hot_corner::SessionKind session = hot_corner::SessionKind::Other;
};

// What the shell keeps for the life of the program.
struct QuickEntryPoints {
    std::shared_ptr<quick::ScreenshotShortcutControl> screenshot;
    std::shared_ptr<hot_corner::HotCornerRuntime> hot_corner;
};

// Installs the quick-start and screenshot shortcuts and the hot corner, once
// at start-up after the core and the controller exist. The hot corner fires
// the controller's HotCorner event; the saved hot-corner configuration is
// applied at once (an unsupported session leaves it off).
QuickEntryPoints register_quick_entry_points(AppCore& core, const std::shared_ptr<quick::QuickController>& controller,
                                             const QuickEntrySetup& setup);

}  // namespace tolvarin
