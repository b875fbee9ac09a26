/*
 * Holds the names of the program's own commands and tells whether a given name is one of them.
 * check_ipc_call asks this for names without the "plugin:" prefix, and a name missing here is
 * answered as not found.
 */
#include "shell/permissions/program_commands.h"

#include <algorithm>

namespace tolvarin::shell {

// The count must agree with the declaration in the header. Taking a name out without lowering it
// leaves an empty entry at the end, and the empty string would then pass as a command; one name
// too many does not compile.
const std::array<std::string_view, 83> kProgramCommands = {
    "get_settings", "set_last", "set_root", "set_pipeline_settings", "set_screenshot_prefs",
    "whisper_status", "download_whisper_model", "writer_status", "licenses", "save_sbom",
    "open_sbom_online", "menu_command", "download_writer_model", "list_projects", "create_project",
    "rename_project", "project_activity", "trash_project", "trash_recording", "archived_projects",
    "set_project_archived", "set_recording_archived", "search", "take_screenshot", "snip_session",
    "permissions_status", "request_permission", "finish_welcome", "snip_ready", "snip_finish",
    "list_screenshots", "reveal_project", "reveal_templates", "autostart_status", "set_autostart",
    "discard_recording", "list_recordings", "start_recording", "stop_recording", "recording_status",
    "api_key_status", "set_api_key", "clear_api_key", "retry_pipeline", "retranscribe_recording",
    "rewrite_recording", "probe_import", "import_recordings", "take_import_offers", "set_watch",
    "set_offer_downloads", "proxy_status", "set_proxy", "test_proxy", "reveal_watch_folder",
    "suggested_watch_folder", "set_language", "languages", "read_recording_file", "quick_start",
    "quick_cancel", "quick_stop", "shortcut_status", "set_shortcut", "screenshot_shortcut_status",
    "set_screenshot_shortcut", "hot_corner_status", "set_hot_corner", "open_settings", "share_preview",
    "share_sheet", "email_recording", "export_recording", "set_share_defaults", "formatted_html",
    "reveal_recording", "app_info", "open_link", "update_status", "check_for_update",
    "download_update", "install_update", "set_auto_update",
};

// Scans from the front because the list is in registration order; a binary search would need it
// sorted.
bool is_program_command(std::string_view name) { return std::ranges::find(kProgramCommands, name) != kProgramCommands.end(); }

}  // namespace tolvarin::shell
