#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include "core/sync/mutex_protected.h"
#include "recording/quick/quick_core.h"
#include "recording/quick/quick_windows.h"
#include "recording/quick/screenshot_shortcut_control.h"
#include "recording/quick/shell.h"

namespace tolvarin::quick {

inline constexpr std::string_view kPopupWindow = "popup";
inline constexpr std::string_view kPillWindow = "pill";
// Sent to the popup each time it opens, so its page can reset its form.
inline constexpr std::string_view kPopupOpenEvent = "quick-popup-open";

// The popup and the pill as the two web-view windows "popup" and "pill".
// Window failures are dropped: the flow goes on whatever a window does.
class WindowShell final : public Shell {
public:
    // `core` receives a failed screenshot-hotkey activation as app_error.
    // Without `screenshot`, the screenshot hotkey is not managed here (yet).
    WindowShell(std::shared_ptr<QuickWindows> windows, std::shared_ptr<QuickCore> core,
                std::shared_ptr<ScreenshotShortcutControl> screenshot = nullptr);

    // Hands over the screenshot hotkey, which start-up creates after the
    // controller and its shell already exist.
    void manage_screenshot_shortcut(std::shared_ptr<ScreenshotShortcutControl> screenshot);

    // Centres the popup on the monitor under the cursor, tells its page that
    // it opens, shows and focuses it.
    void show_popup() override;
    void hide_popup() override;
    // Registers the screenshot hotkey (nothing new when it is still
    // registered), then shows the pill without focus (placing it in the
    // primary monitor's work area the first time only, see pill_position).
    void show_pill() override;
    // Hides the pill and unregisters the screenshot hotkey, even when the
    // window is missing: the hotkey must not outlive the recording.
    void hide_pill() override;

private:
    std::shared_ptr<ScreenshotShortcutControl> screenshot() const;

    const std::shared_ptr<QuickWindows> windows_;
    const std::shared_ptr<QuickCore> core_;
    sync::MutexProtected<std::shared_ptr<ScreenshotShortcutControl>> screenshot_;
    // Set by the pill's first showing in the program's life. Later showings
    // leave the pill wherever the user moved it, and a placement that failed
    // is not tried again.
    std::atomic<bool> pill_placed_{false};
};

}  // namespace tolvarin::quick
