/*
 * Builds what is reported about a shortcut: the error for a refused registration and the status
 * completed from the registrar.
 */
#include "core/shortcut/registrar.h"

#include <string>

namespace tolvarin::shortcut {

AppError registration_refused(std::string_view accelerator, const AppError& reason) {
    std::string message = "Could not register ";
    message += accelerator;
    message += ": ";
    const std::string why = reason.message();
    // An empty reason falls back to kHeldElsewhere. The view points into `why`, which must stay
    // alive until the text is appended.
    message += why.empty() ? kHeldElsewhere : std::string_view(why);
    return AppError(AppError::Kind::ShortcutUnavailable, std::move(message));
}

ShortcutStatus with_way(ShortcutStatus status, const Registrar& registrar) {
    status.way = registrar.way();
    status.command = registrar.command();
    if (status.way == ShortcutWay::Command) status.registered = false;
    return status;
}

}  // namespace tolvarin::shortcut
