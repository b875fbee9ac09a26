/*
 * Holds the fixed list of program commands and answers lookups by name. The list is built once, on
 * first use, and later calls share that one vector without changing it.
 * CommandDispatcher::dispatch calls find_command first: a null result means the name is not a
 * program command, and otherwise the entry's is_async decides between an immediate answer and a
 * task. An entry only describes a command; the function that does the work is registered
 * separately under the same name, so the two spellings have to agree.
 */
#include "ipc/commands/command_table.h"

#include <algorithm>

namespace tolvarin::ipc {

namespace {

// Parameter names that stand for a service and not for a JSON key. With set_hot_corner, whose
// parameters are core, rt and cfg, the first two are found here, which leaves cfg as the one key
// the caller sends. A JSON key that shared one of these names would be taken for a service.
constexpr std::array<std::string_view, 9> kServices{"core", "app", "snipper", "login", "ctl",
                                                    "mgr",  "ss",  "rt",      "updates"};

// Copies the parameter names into a vector, because the array behind an initializer_list is gone
// once the full expression ends. The names themselves are views of string literals, which live as
// long as the program, so storing views is enough.
CommandEntry async(std::string_view name, std::initializer_list<std::string_view> params, Runs runs) {
    return CommandEntry{name, true, std::vector<std::string_view>(params), runs};
}

// Takes no Runs argument, so an entry that is not asynchronous can't be given a place of work
// other than AtOnce.
CommandEntry at_once(std::string_view name, std::initializer_list<std::string_view> params) {
    return CommandEntry{name, false, std::vector<std::string_view>(params), Runs::AtOnce};
}

// Written in registration order. A new entry needs a body under the same name in the dispatcher's
// maps, since dispatch looks the body up with at(), which throws when there is none.
std::vector<CommandEntry> build() {
    using enum Runs;
    return {
        async("get_settings", {"core"}, Pool),
        async("set_last", {"core", "project", "kind"}, Pool),
        async("set_root", {"core", "root"}, Pool),
        async("set_pipeline_settings", {"core", "input"}, Pool),
        async("set_screenshot_prefs", {"core", "placement", "links"}, Pool),
        async("whisper_status", {"core"}, Pool),
        async("download_whisper_model", {"core"}, Pool),
        async("writer_status", {"core"}, Pool),
        async("licenses", {"app"}, PoolDirect),
        async("save_sbom", {"app"}, PoolDirect),
        async("open_sbom_online", {"app"}, Task),
        async("menu_command", {"app", "id"}, Task),
        async("download_writer_model", {"core"}, Pool),
        async("list_projects", {"core"}, Pool),
        async("create_project", {"core", "name"}, Pool),
        async("rename_project", {"core", "from", "to"}, Pool),
        async("project_activity", {"core", "name"}, Pool),
        async("trash_project", {"core", "name"}, Pool),
        async("trash_recording", {"core", "project", "folder"}, Pool),
        async("archived_projects", {"core"}, Pool),
        async("set_project_archived", {"core", "name", "archived"}, Pool),
        async("set_recording_archived", {"core", "project", "folder", "archived"}, Pool),
        async("search", {"core", "request"}, Pool),
        async("take_screenshot", {"app"}, PoolDirect),
        at_once("snip_session", {"snipper"}),
        async("permissions_status", {"core"}, Pool),
        async("request_permission", {"core", "kind"}, Pool),
        async("finish_welcome", {"app"}, PoolDirect),
        at_once("snip_ready", {"snipper", "id"}),
        at_once("snip_finish", {"snipper", "id", "area"}),
        async("list_screenshots", {"app", "core", "project", "folder"}, Pool),
        async("reveal_project", {"core", "name"}, Pool),
        async("reveal_templates", {"core", "project"}, Pool),
        async("autostart_status", {"login"}, PoolOn),
        async("set_autostart", {"login", "enabled"}, PoolOn),
        async("discard_recording", {"core"}, Pool),
        async("list_recordings", {"core", "project"}, Pool),
        async("start_recording", {"core"}, Pool),
        async("stop_recording", {"core"}, Pool),
        async("recording_status", {"core"}, Pool),
        async("api_key_status", {"core"}, Pool),
        async("set_api_key", {"core", "provider", "key"}, Pool),
        async("clear_api_key", {"core", "provider"}, Pool),
        async("retry_pipeline", {"core", "project", "folder"}, Pool),
        async("retranscribe_recording", {"core", "project", "folder", "language"}, Pool),
        async("rewrite_recording", {"core", "project", "folder", "kind"}, Pool),
        async("probe_import", {"core", "paths"}, Pool),
        async("import_recordings", {"core", "request"}, Pool),
        async("take_import_offers", {"core"}, Pool),
        async("set_watch", {"core", "dir", "on", "kind"}, Pool),
        async("set_offer_downloads", {"core", "enabled"}, Pool),
        async("proxy_status", {"core"}, Pool),
        async("set_proxy", {"core", "input"}, Pool),
        async("test_proxy", {"core"}, Pool),
        async("reveal_watch_folder", {"core"}, Pool),
        async("suggested_watch_folder", {"app"}, Task),
        async("set_language", {"core", "language"}, Pool),
        at_once("languages", {}),
        async("read_recording_file", {"app", "core", "project", "folder", "doc"}, PoolTwoSteps),
        async("quick_start", {"ctl", "project", "kind"}, PoolOn),
        async("quick_cancel", {"ctl"}, PoolOn),
        async("quick_stop", {"ctl"}, PoolOn),
        async("shortcut_status", {"mgr"}, PoolOn),
        async("set_shortcut", {"core", "mgr", "accelerator"}, Pool),
        async("screenshot_shortcut_status", {"ss"}, Task),
        async("set_screenshot_shortcut", {"core", "ss", "accelerator"}, Pool),
        async("hot_corner_status", {"core", "rt"}, Pool),
        async("set_hot_corner", {"core", "rt", "cfg"}, Pool),
        async("open_settings", {"app", "tab"}, Task),
        async("share_preview", {"app", "core", "project", "folder"}, Pool),
        async("share_sheet", {"app", "core", "opts", "anchor"}, Pool),
        async("email_recording", {"app", "core", "opts"}, Pool),
        async("export_recording", {"app", "core", "opts"}, Pool),
        async("set_share_defaults", {"core", "defaults"}, Pool),
        async("formatted_html", {"markdown"}, Task),
        async("reveal_recording", {"core", "project", "folder"}, Pool),
        async("app_info", {"app"}, Task),
        async("open_link", {"link"}, Task),
        async("update_status", {"updates"}, Task),
        async("check_for_update", {"app", "updates"}, Task),
        async("download_update", {"app", "updates"}, Task),
        async("install_update", {"app", "core", "updates"}, Task),
        async("set_auto_update", {"core", "enabled"}, Pool),
    };
}

}  // namespace

// Exact comparison, so "Core" is not a service name.
bool is_service_param(std::string_view name) { return std::ranges::find(kServices, name) != kServices.end(); }

const std::vector<CommandEntry>& command_table() {
    // A function-local static is initialised once even when several threads arrive together. The
    // vector is const from then on, so threads may read it without a lock, and pointers and views
    // into it stay valid after the call.
    static const std::vector<CommandEntry> table = build();
    return table;
}

const CommandEntry* find_command(std::string_view name) {
    const auto& table = command_table();
    // Linear search comparing only the name member. If a name were listed twice, the earlier entry
    // would win.
    const auto it = std::ranges::find(table, name, &CommandEntry::name);
    // Points into the static table, so the caller neither owns nor frees it and may keep it beyond
    // the call.
    return it == table.end() ? nullptr : &*it;
}

}  // namespace tolvarin::ipc
