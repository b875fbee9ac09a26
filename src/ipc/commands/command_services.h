#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "app/app_core.h"
#include "core/platform/autostart.h"
#include "core/platform/opener.h"
#include "ipc/command_records.h"
#include "core/platform/trasher.h"
#include "ipc/commands/shell_ports.h"
#include "ipc/commands/shortcut_changer.h"
#include "ipc/commands/window_ports.h"
#include "ipc/updater/updates.h"
#include "recording/hot_corner/hot_corner_runtime.h"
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
    // The running build's name and version, from the application's
    // configuration.
    AppInfo app_info;
    // The login item (`login`), the quick-start (`mgr`) and screenshot
    // (`ss`) shortcuts and the hot corner (`rt`).
    std::shared_ptr<autostart::Autostart> login;
    std::shared_ptr<ShortcutChanger> mgr;
    std::shared_ptr<ShortcutChanger> ss;
    std::shared_ptr<hot_corner::HotCornerRuntime> rt;
    // The update state of the running program.
    std::shared_ptr<updater::Updates> updates = nullptr;
    // The windows and the application menu (`app`): the Settings window,
    // the menu's commands and the end of onboarding.
    std::shared_ptr<WindowPorts> windows = nullptr;
    BuildInfo build = {};
};

}  // namespace tolvarin::ipc
