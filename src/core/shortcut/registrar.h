#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error/app_error.h"
#include "core/error/result.h"
#include "core/shortcut/accelerator.h"
#include "core/shortcut/shortcut_status.h"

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

    // How a registered shortcut reaches the program, and the command the
    // desktop runs for it where it runs one.
    virtual ShortcutWay way() const { return ShortcutWay::Hotkey; }
    virtual std::optional<std::string> command() const { return std::nullopt; }
};

// The status with the registrar's way and command. Where the user binds the
// command, nothing is registered by the program.
ShortcutStatus with_way(ShortcutStatus status, const Registrar& registrar);

// The error a shortcut answers when its registration was refused: the
// accelerator text and the registrar's reason.
AppError registration_refused(std::string_view accelerator, const AppError& reason);

}  // namespace tolvarin::shortcut
