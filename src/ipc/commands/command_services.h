#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "app/app_core.h"
#include "core/platform/opener.h"
#include "core/platform/trasher.h"
#include "ipc/commands/shell_ports.h"
#include "ipc/commands/window_ports.h"
#include "ipc/updater/updates.h"
#include "recording/quick/quick_controller.h"
#include "recording/snip/snipper.h"

namespace tolvarin::ipc {

// The managed services a command may name; they never come from the JSON.
// A command whose service is missing is refused with the IPC layer's text.
struct CommandServices {
    std::shared_ptr<AppCore> core;
    std::shared_ptr<ShellPorts> app;
    std::shared_ptr<snip::Snipper> snipper;
    std::shared_ptr<quick::QuickController> ctl;
    // The file manager for the reveal commands, the Trash for the trash ones.
    std::shared_ptr<Opener> opener;
    std::shared_ptr<Trasher> trash;
    // The snip flow: freezes the screen, lets the user draw the area and
    // writes the crop to the given path (false: cancelled).
    AppCore::ScreenshotCapture capture;
    // The update state of the running program.
    std::shared_ptr<updater::Updates> updates = nullptr;
    // The Settings window and the application menu.
    std::shared_ptr<WindowPorts> windows = nullptr;
    BuildInfo build = {};
};

}  // namespace tolvarin::ipc
