#pragma once

#include <optional>

#include "app/app_core.h"
#include "core/error/result.h"
#include "ipc/command_records.h"
#include "ipc/commands/shell_ports.h"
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

}  // namespace tolvarin::ipc
