#pragma once

#include <set>
#include <string>
#include <string_view>

#include "shell/permissions/allow_table.h"

namespace tolvarin::shell {

// The shell's internal command through which a page fetches the data of a
// response channel; it belongs to no plug-in and is in no table.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__channel__|fetch";

// Who makes an IPC call.
struct IpcCaller {
    std::string_view window;   // label of the calling window
    std::string_view webview;  // label of the calling web view
    std::string_view origin;   // the page's origin, e.g. "tolvarin://localhost"
};

// What the shell holds to decide calls: built once at start, never changed.
struct PermissionAuthority {
    AllowTable allow;
    // Off: the program's own commands carry no permissions of their own and
    // pass unchecked from the app's pages.
    bool app_has_manifest = false;
    // The shell commands the Linux shell actually performs. A granted command
    // missing here is answered as not found rather than allowed to fall
    // through to nothing.
    std::set<std::string, std::less<>> implemented;
};

// The authority of the app: the resolved allow table, every granted command
// implemented.
PermissionAuthority app_permission_authority();

enum class IpcRoute { ShellCommand, ChannelFetch, ProgramCommand, Refused };

struct IpcVerdict {
    IpcRoute route;
    std::string error;  // the text the page gets when refused
};

// Decides one call before any handler runs.
IpcVerdict check_ipc_call(const PermissionAuthority& authority, std::string_view command, const IpcCaller& caller);

std::string not_allowed_text(std::string_view command);
std::string not_found_text(std::string_view command);

}  // namespace tolvarin::shell
