#pragma once

#include <functional>
#include <memory>

#include "app/app_core.h"
#include "core/shortcut/accelerator.h"
#include "core/sync/mutex_protected.h"
#include "ipc/commands/shell_ports.h"
#include "ipc/shortcuts/quick_start_shortcut.h"
#include "ipc/shortcuts/screenshot_shortcut.h"
#include "recording/quick/quick_controller.h"

namespace tolvarin::shortcut {

// Where the presses of the two global shortcuts go. Missing parts are
// skipped.
struct HotkeyRoutes {
    std::shared_ptr<ScreenshotShortcut> screenshot;
    std::shared_ptr<ShortcutManager> quick_start;
    std::shared_ptr<quick::QuickController> controller;
    std::shared_ptr<ipc::ShellPorts> app;
    std::shared_ptr<AppCore> core;
    AppCore::ScreenshotCapture capture;
    // Hands work to a worker thread (the commands' blocking pool).
    std::function<bool(std::move_only_function<void()>)> post;
};

// The one handler of every hotkey event. Only presses act: the screenshot
// combination while the pill holds it takes a screenshot into the running
// recording (not_recording is dropped, any other failure goes to the event
// sink as app-error); the quick-start combination toggles the quick-record
// flow. The work runs on a worker: the delivering thread only reads the two
// shortcuts' state.
void route_hotkey(const HotkeyRoutes& routes, const Hotkey& hotkey, bool pressed);

// What the two shortcuts do, also when a second launch of the program asks
// for it (the desktop runs that launch for its own key binding): a
// screenshot into the running recording, and the quick-record toggle.
void screenshot_into_recording(const HotkeyRoutes& routes);
void toggle_quick_record(const HotkeyRoutes& routes);

// The handler to give the registrar before the shortcut objects and the
// controller exist: presses are dropped until the routes are set, and the
// routes can be set while the registrar's thread delivers.
class HotkeyRouter {
public:
    void set(HotkeyRoutes routes);
    void route(const Hotkey& hotkey, bool pressed) const;
    // The two actions without a key press; dropped until the routes are set.
    void toggle_quick_record() const;
    void screenshot_into_recording() const;

private:
    std::shared_ptr<const HotkeyRoutes> current() const;

    sync::MutexProtected<std::shared_ptr<const HotkeyRoutes>> routes_;
};

}  // namespace tolvarin::shortcut
