#include "ipc/commands/command_helpers.h"

#include <chrono>
#include <thread>

#include "core/text/unicode.h"
#include "recording/quick/fsm_event.h"

namespace tolvarin::ipc {

namespace {

// Long enough for the compositor to take the hidden pill off the screen
// before it is frozen.
constexpr std::chrono::milliseconds kPillAside{120};

}  // namespace

Result<StopResult> stop_recording_impl(AppCore& core) {
    auto path = TRY(core.stop());
    return StopResult{text::lossy_utf8(path.native())};
}

Result<void> quick_stop_impl(quick::QuickController& ctl) { return ctl.pill_stop(); }

void quick_cancel_impl(quick::QuickController& ctl) { (void)ctl.dispatch_inner(quick::FsmEvent::Cancel{}); }

Result<std::optional<ScreenshotTaken>> screenshot_now(ShellPorts& app, AppCore& core,
                                                      const AppCore::ScreenshotCapture& capture) {
    if (!core.status().recording) return std::unexpected(AppError(AppError::Kind::NotRecording));
    const bool hid_pill = app.pill_visible().value_or(false);
    if (hid_pill) {
        app.hide_pill();
        std::this_thread::sleep_for(kPillAside);
    }
    auto taken = core.take_screenshot_with(capture);
    if (hid_pill && core.status().recording) app.show_pill();
    if (taken && *taken) {
        (void)app.allow_asset((*taken)->path);
        app.screenshot_taken(**taken);
    }
    return taken;
}

}  // namespace tolvarin::ipc
