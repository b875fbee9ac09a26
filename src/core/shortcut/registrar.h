#pragma once

#include <string_view>

#include "core/error/app_error.h"
#include "core/error/result.h"
#include "core/shortcut/accelerator.h"

namespace tolvarin::shortcut {

// Why the system refused a hotkey that another program already holds.
inline constexpr std::string_view kHeldElsewhere = "another app may be using it";

// Holds hotkeys for this program system-wide. A refused registration is
// shortcut_unavailable whose message says why in a few words, to follow
// "Could not register <accelerator>: "; kHeldElsewhere when another program
// holds the combination. Both operations may be called from any thread.
class Registrar {
public:
    virtual ~Registrar() = default;
    virtual Result<void> register_hotkey(const Hotkey& hotkey) = 0;
    virtual Result<void> unregister_hotkey(const Hotkey& hotkey) = 0;
};

// The error a shortcut answers when its registration was refused: the
// accelerator text and the registrar's reason.
AppError registration_refused(std::string_view accelerator, const AppError& reason);

}  // namespace tolvarin::shortcut
