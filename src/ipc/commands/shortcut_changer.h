#pragma once

#include <string_view>

#include "app/app_core.h"
#include "core/error/result.h"
#include "core/shortcut/shortcut_status.h"

namespace tolvarin::ipc {

// One of the two global shortcuts the user can change: the quick-start one
// or the screenshot one. The shell owns the registration.
class ShortcutChanger {
public:
    virtual ~ShortcutChanger() = default;
    // Validates, registers and saves the accelerator; answers the new state.
    virtual Result<shortcut::ShortcutStatus> change(std::string_view accelerator, AppCore& core) = 0;
    // A copy of the state as the settings show it.
    virtual shortcut::ShortcutStatus status() const = 0;
};

}  // namespace tolvarin::ipc
