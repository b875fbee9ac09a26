#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "app/app_core.h"
#include "core/error/result.h"
#include "ipc/command_records.h"
#include "core/secrets/api_key.h"
#include "core/settings/hot_corner_config.h"
#include "core/shortcut/shortcut_status.h"
#include "ipc/commands/shell_ports.h"
#include "ipc/commands/shortcut_changer.h"
#include "recording/hot_corner/hot_corner_runtime.h"
#include "recording/quick/quick_controller.h"
#include "recording/screenshots/screenshot_records.h"

namespace tolvarin::ipc {

// Stops the recording; the path of its audio.m4a as text, bytes that are
// not UTF-8 replaced by U+FFFD.
Result<StopResult> stop_recording_impl(AppCore& core);

// The pill's stop: not_recording when the flow had nothing to stop.
Result<void> quick_stop_impl(quick::QuickController& ctl);
// The popup's dismissal; whatever happened is dropped.
void quick_cancel_impl(quick::QuickController& ctl);

// A screenshot into the running recording: the pill steps aside while the
// screen is frozen and comes back if the recording still runs; a new shot
// is allowed for the pages and announced. None when the user cancelled or
// another screenshot is under way.
Result<std::optional<ScreenshotTaken>> screenshot_now(ShellPorts& app, AppCore& core,
                                                      const AppCore::ScreenshotCapture& capture);

// Which API keys are stored; the key values never leave the store.
Result<secrets::ApiKeyStatus> api_key_status_impl(AppCore& core);
// Stores the trimmed key when it looks like one, then answers the status.
Result<secrets::ApiKeyStatus> set_api_key_impl(AppCore& core, Provider provider, std::string_view key);

// shortcut_invalid "<accelerator> is already <what>" when the accelerator
// names the same modifiers and key as `other`; a new accelerator that is not
// a shortcut at all answers the validator's own error first.
Result<void> same_keys_as(std::string_view accelerator, std::string_view other, std::string_view what);
// Each refuses the keys the other shortcut already has, then changes.
Result<shortcut::ShortcutStatus> set_shortcut_impl(AppCore& core, ShortcutChanger& mgr, std::string_view accelerator);
Result<shortcut::ShortcutStatus> set_screenshot_shortcut_impl(AppCore& core, ShortcutChanger& ss,
                                                              std::string_view accelerator);

// Applies and saves the hot corner; a failed save puts the runtime back on
// the saved configuration, so the two never disagree.
Result<HotCornerStatus> set_hot_corner_impl(AppCore& core, hot_corner::HotCornerRuntime& rt,
                                            const HotCornerConfig& cfg);

// Where exported packages go: the saved export folder while it is one, else
// Downloads, else home, else the library root.
std::filesystem::path export_dir(ShellPorts& app, const AppCore& core);
// The folders where this build's notices are looked for.
std::vector<std::filesystem::path> notice_dirs(ShellPorts& app);

}  // namespace tolvarin::ipc
