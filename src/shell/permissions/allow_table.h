#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tolvarin::shell {

// Where a granted call may come from. Only the application's own pages are
// ever granted anything; a remote address never is.
enum class ExecutionContext { AppPages };

// One capability's permission for one shell command.
struct Grant {
    ExecutionContext context = ExecutionContext::AppPages;
    std::vector<std::string> windows;   // exact window labels
    std::vector<std::string> webviews;  // empty: any web view of the window
    std::optional<std::string> scope;   // never set: no granted command is scoped

    friend bool operator==(const Grant&, const Grant&) = default;
};

// "plugin:<area>|<command>" → the grants of the capabilities allowed it.
using AllowTable = std::map<std::string, std::vector<Grant>, std::less<>>;

// The shell commands each window's page may call, fixed at build time: the
// clipboard's writes, the open dialog, menus and notifications for "main" and
// "settings"; events for every window; window moves and sizes only as far as
// each window's own controls need.
AllowTable resolved_allow_table();

}  // namespace tolvarin::shell
