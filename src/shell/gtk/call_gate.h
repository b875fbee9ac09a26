#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/permissions/ipc_access.h"

namespace tolvarin::shell {

// What a page's call is known by before any of its arguments are read: the
// command, the window whose web view made it and the origin of its page.
struct CallHead {
    std::string command;
    std::string window;
    std::string origin;
};

// Whether a call may be made at all, from its head alone: the text it is
// refused with, or nothing.
using CallGate = std::function<std::optional<std::string>(const CallHead& head)>;

// The windows' permissions (the same decision the router makes before a
// command runs), asked before a byte of the call's arguments is read: a
// page cannot make the program read what it may not send.
CallGate permission_gate(PermissionAuthority authority);

}  // namespace tolvarin::shell
