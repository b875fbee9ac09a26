#pragma once

#include "core/error/result.h"

namespace tolvarin::quick {

// The screenshot hotkey, which is registered only while the pill shows.
class ScreenshotShortcutControl {
public:
    virtual ~ScreenshotShortcutControl() = default;

    // Registers the hotkey.
    virtual Result<void> activate() = 0;
    // Unregisters the hotkey if it is registered.
    virtual void deactivate() = 0;
};

}  // namespace tolvarin::quick
