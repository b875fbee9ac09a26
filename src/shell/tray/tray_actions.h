#pragma once

#include "recording/quick/quick_controller.h"
#include "recording/quick/quick_core.h"
#include "shell/tray/tray_item.h"

namespace tolvarin::shell::tray {

// What the caller of handle() still has to do.
enum class TrayOutcome { Nothing, ShowMain, Quit };

// Carries out one tray entry. Starts and stops go through the quick-record
// controller, which reports their failures itself. Quit stops a running
// recording exactly as Stop does, through the controller (the core directly
// for a recording the controller has not heard of yet), so the file ends at
// the click and its job is queued; it always answers Quit.
// Blocks: run it off the main thread.
TrayOutcome handle(quick::QuickController& controller, quick::QuickCore& core, const TrayItem& item);

}  // namespace tolvarin::shell::tray
