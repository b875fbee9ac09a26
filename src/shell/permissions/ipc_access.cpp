/*
 * Decides whether a page's call may run, and by which route, from the command name, the caller and
 * the authority passed in. The channel fetch is settled first, names starting with "plugin:" then
 * go through the allow table, and all others are looked up among the program's own commands.
 * Nothing is kept between calls.
 */
#include "shell/permissions/ipc_access.h"

#include <algorithm>

#include "shell/config/app_identity.h"
#include "shell/permissions/program_commands.h"

namespace tolvarin::shell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

bool grants(const Grant& grant, const IpcCaller& caller) {
    bool window = std::ranges::find(grant.windows, caller.window) != grant.windows.end();
    bool webview = grant.webviews.empty() || std::ranges::find(grant.webviews, caller.webview) != grant.webviews.end();
    return window && webview;
}

IpcVerdict refused(std::string text) { return {IpcRoute::Refused, std::move(text)}; }

}  // namespace

std::string not_allowed_text(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

std::string not_found_text(std::string_view command) { return "Command " + std::string(command) + " not found"; }

PermissionAuthority app_permission_authority() {
    PermissionAuthority authority;
    authority.allow = resolved_allow_table();
    for (const auto& [key, grants] : authority.allow) authority.implemented.insert(key);
    return authority;
}

IpcVerdict check_ipc_call(const PermissionAuthority& authority, std::string_view command, const IpcCaller& caller) {
    // Every grant is for the app's own pages, so a page from anywhere else
    // reaches nothing, its channel data included.
    const bool app_page = caller.origin == kAppOrigin;
    // Has to come before the prefix test: this name also starts with "plugin:" but is no key of
    // the resolved table, so it would be refused there.
    if (command == kChannelFetchCommand)
        return app_page ? IpcVerdict{IpcRoute::ChannelFetch, {}} : refused(not_allowed_text(command));

    if (command.starts_with(kPluginPrefix)) {
        // The table is keyed by the full name, "plugin:" + area + "|" + command.
        auto found = authority.allow.find(command);
        // One matching grant is enough. "plugin:event|emit" holds five grants, one from each
        // capability, and a call from "snip" matches only the last.
        bool allowed = app_page && found != authority.allow.end() &&
                       std::ranges::any_of(found->second, [&](const Grant& g) { return grants(g, caller); });
        if (!allowed) return refused(not_allowed_text(command));
        if (!authority.implemented.contains(command)) return refused(not_found_text(command));
        return {IpcRoute::ShellCommand, {}};
    }

    // The origin is tested first, so a foreign page gets the same refusal whether or not the
    // command exists.
    if (!app_page || authority.app_has_manifest) return refused(not_allowed_text(command));
    if (!is_program_command(command)) return refused(not_found_text(command));
    return {IpcRoute::ProgramCommand, {}};
}

}  // namespace tolvarin::shell
