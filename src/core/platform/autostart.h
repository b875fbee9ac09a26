#pragma once

#include "core/error/result.h"

namespace tolvarin::autostart {

// Whether the program opens when the user logs in. The setting lives only
// in the desktop's own place for it, never in settings.json, so every call
// asks afresh. Failures are io_error: "Could not read the login item: ..."
// and "Could not turn on|off opening at login: ...".
class Autostart {
public:
    virtual ~Autostart() = default;
    virtual Result<bool> is_enabled() = 0;
    virtual Result<void> set_enabled(bool enabled) = 0;
};

}  // namespace tolvarin::autostart
