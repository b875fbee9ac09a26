/*
 * Checks how check_ipc_call() routes a command, given the calling window, webview and origin: to
 * the shell, to the program, to the channel fetch, or to a refusal. Most tests go through call()
 * and the app's real authority; the last two build their own so that they can alter it. Refusals
 * carry one of two texts, "not allowed by ACL" or "not found", and the tests compare them because
 * they tell which check failed.
 */
#include "shell/permissions/ipc_access.h"

#include <gtest/gtest.h>

#include "shell/permissions/program_commands.h"

namespace tolvarin::shell {
namespace {

constexpr std::string_view kApp = "tolvarin://localhost";
// The order matters: the per-window test pairs these by index with its string of letters.
const char* const kWindows[] = {"main", "settings", "welcome", "popup", "pill", "snip"};

// Uses the window's label as the webview's label too. The authority is built once, on the first
// call, and is const, so no test can change it for another.
IpcVerdict call(std::string_view command, std::string_view window, std::string_view origin = kApp) {
    static const PermissionAuthority authority = app_permission_authority();
    return check_ipc_call(authority, command, IpcCaller{window, window, origin});
}

// Which of the six windows may call each shell command, as a row of letters
// in window order: m(ain) s(ettings) w(elcome) o (popup) p(ill) n (snip).
TEST(IpcAccess, ShellCommandsPerWindow) {
    struct Case {
        const char* command;
        const char* allowed;  // the windows that pass, by letter
    };
    // An empty string means that no window may call the command. The last rows are malformed
    // names: an extra part, a capital letter, a bare prefix. They too are refused by the ACL and
    // not reported as not found, unlike unknown names without the "plugin:" prefix.
    const Case cases[] = {
        {"plugin:clipboard-manager|write_text", "msw"},
        {"plugin:clipboard-manager|write_html", "ms"},
        {"plugin:clipboard-manager|read_text", ""},
        {"plugin:dialog|open", "ms"},
        {"plugin:dialog|save", ""},
        {"plugin:dialog|message", ""},
        {"plugin:dialog|confirm", ""},
        {"plugin:event|listen", "mswopn"},
        {"plugin:event|emit", "mswopn"},
        {"plugin:event|emit_to", "mswopn"},
        {"plugin:event|unlisten", "mswopn"},
        {"plugin:menu|popup", "ms"},
        {"plugin:notification|notify", "ms"},
        {"plugin:window|close", "msw"},
        {"plugin:window|minimize", "msw"},
        {"plugin:window|toggle_maximize", "msw"},
        {"plugin:window|is_maximized", "msw"},
        {"plugin:window|internal_toggle_maximize", "ms"},
        {"plugin:window|start_dragging", "mswop"},
        {"plugin:window|hide", ""},
        {"plugin:window|set_size", ""},
        {"plugin:window|set_position", ""},
        {"plugin:window|available_monitors", ""},
        {"plugin:webview|create_webview_window", ""},
        {"plugin:tray|new", ""},
        {"plugin:autostart|enable", ""},
        {"plugin:global-shortcut|register", ""},
        {"plugin:updater|check", ""},
        {"plugin:path|resolve_directory", ""},
        {"plugin:app|version", ""},
        {"plugin:window|close|extra", ""},
        {"plugin:Window|close", ""},
        {"plugin:", ""},
    };
    // Letter i stands for kWindows[i], so popup is "o" at 3 and pill is "p" at 4. For "mswop" the
    // first five windows pass, and snip, "n" at 5, is refused.
    const std::string letters = "mswopn";
    for (const auto& c : cases) {
        for (std::size_t i = 0; i < 6; ++i) {
            SCOPED_TRACE(std::string(c.command) + " from " + kWindows[i]);
            const bool expect_allowed = std::string_view(c.allowed).find(letters[i]) != std::string_view::npos;
            IpcVerdict verdict = call(c.command, kWindows[i]);
            if (expect_allowed) {
                EXPECT_EQ(verdict.route, IpcRoute::ShellCommand);
                EXPECT_EQ(verdict.error, "");
            } else {
                EXPECT_EQ(verdict.route, IpcRoute::Refused);
                EXPECT_EQ(verdict.error, std::string("Command ") + c.command + " not allowed by ACL");
            }
        }
    }
}

TEST(IpcAccess, ProgramCommandsPassFromEveryAppWindow) {
    for (const char* window : kWindows) {
        SCOPED_TRACE(window);
        // Program commands need no grant per window, so each of them must pass from all six
        // windows.
        for (auto command : kProgramCommands) EXPECT_EQ(call(command, window).route, IpcRoute::ProgramCommand) << command;
        EXPECT_EQ(call(kChannelFetchCommand, window).route, IpcRoute::ChannelFetch);
    }
}

TEST(IpcAccess, UnknownProgramCommandIsNotFound) {
    // Names are matched exactly: a missing letter, other capitals or a trailing space make a
    // command unknown, and so does an empty name.
    for (const char* name : {"get_setting", "Get_Settings", "GET_SETTINGS", "get_settings ", ""}) {
        SCOPED_TRACE(name);
        IpcVerdict verdict = call(name, "main");
        EXPECT_EQ(verdict.route, IpcRoute::Refused);
        EXPECT_EQ(verdict.error, std::string("Command ") + name + " not found");
    }
}

TEST(IpcAccess, PagesFromAnyOtherOriginReachNothing) {
    for (const char* origin : {"https://example.com", "http://localhost:1420", "tolvarin://localhost.evil", "null",
                               "", "tolvarin://other", "TOLVARIN://localhost"}) {
        SCOPED_TRACE(origin);
        // One command for each route that can succeed, asked from "main", so the origin alone
        // causes the refusal. Even the program command gets the ACL text here.
        for (std::string_view command :
             {std::string_view("get_settings"), std::string_view("plugin:event|listen"), kChannelFetchCommand}) {
            IpcVerdict verdict = call(command, "main", origin);
            EXPECT_EQ(verdict.route, IpcRoute::Refused);
            EXPECT_EQ(verdict.error, "Command " + std::string(command) + " not allowed by ACL");
        }
    }
}

TEST(IpcAccess, UnknownWindowGetsNoShellCommand) {
    // All six app windows may listen, so only the label can be the reason for refusing. Labels are
    // case-sensitive: "Main" gets nothing from the grant to "main".
    EXPECT_EQ(call("plugin:event|listen", "Main").route, IpcRoute::Refused);
    EXPECT_EQ(call("plugin:event|listen", "").route, IpcRoute::Refused);
}

TEST(IpcAccess, GrantedButUnimplementedShellCommandIsNotFound) {
    PermissionAuthority authority = app_permission_authority();
    // The grant stays in the allow table; only the record that the command is implemented goes.
    // "main" therefore passes the grant check and then gets "not found", while "pill" fails at the
    // grant.
    authority.implemented.erase("plugin:notification|batch");
    IpcVerdict verdict = check_ipc_call(authority, "plugin:notification|batch", IpcCaller{"main", "main", kApp});
    EXPECT_EQ(verdict.route, IpcRoute::Refused);
    EXPECT_EQ(verdict.error, "Command plugin:notification|batch not found");
    // Still refused as not allowed from a window without the grant.
    verdict = check_ipc_call(authority, "plugin:notification|batch", IpcCaller{"pill", "pill", kApp});
    EXPECT_EQ(verdict.error, "Command plugin:notification|batch not allowed by ACL");
}

TEST(IpcAccess, GrantNamingWebviewsLimitsToThem) {
    PermissionAuthority authority;
    // The first list names windows, the second webviews. This authority starts empty, so the
    // command needs both this grant and the entry in implemented to be routed.
    authority.allow["plugin:event|listen"].push_back(Grant{ExecutionContext::AppPages, {"main"}, {"left"}, {}});
    authority.implemented.insert("plugin:event|listen");
    EXPECT_EQ(check_ipc_call(authority, "plugin:event|listen", IpcCaller{"main", "left", kApp}).route,
              IpcRoute::ShellCommand);
    // The window matches, but "right" is not in the grant's webviews, so the window alone is not
    // enough.
    EXPECT_EQ(check_ipc_call(authority, "plugin:event|listen", IpcCaller{"main", "right", kApp}).route,
              IpcRoute::Refused);
}

}  // namespace
}  // namespace tolvarin::shell
