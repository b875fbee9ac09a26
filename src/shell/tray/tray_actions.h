#pragma once

#include "recording/quick/quick_controller.h"
#include "recording/quick/quick_core.h"
#include "shell/tray/tray_item.h"

namespace tolvarin::shell::tray {

// What the caller of handle() still has to do.
enum class TrayOutcome { Nothing, ShowMain, Quit };

// Carries out one tray entry. Starts and stops go through the quick-record
// controller, which reports their failures itself. Quit stops a running
// recording through the core directly (its job is queued), tells the user
// of a failed stop unless nothing was recording, and always answers Quit.
// Blocks: run it off the main thread.
TrayOutcome handle(quick::QuickController& controller, quick::QuickCore& core, const TrayItem& item);

}  // namespace tolvarin::shell::tray
