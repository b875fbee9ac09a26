/*
 * Turns the windows' permissions into a check on a call's head.
 */
#include "shell/gtk/call_gate.h"

#include <memory>

namespace tolvarin::shell {

CallGate permission_gate(PermissionAuthority authority) {
    // Copies of the gate share one read-only authority, so copying the std::function copies no
    // permissions.
    return [authority = std::make_shared<const PermissionAuthority>(std::move(authority))](
               const CallHead& head) -> std::optional<std::string> {
        const IpcVerdict verdict =
            check_ipc_call(*authority, head.command, IpcCaller{head.window, head.window, head.origin});
        if (verdict.route == IpcRoute::Refused) return verdict.error;
        return std::nullopt;
    };
}

}  // namespace tolvarin::shell
