#pragma once

#include <functional>
#include <memory>

#include "app/app_core.h"
#include "core/shortcut/accelerator.h"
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

}  // namespace tolvarin::shortcut
