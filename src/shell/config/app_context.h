#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/json/json.h"
#include "shell/assets/asset_table.h"
#include "shell/config/semantic_version.h"
#include "shell/config/window_entry.h"
#include "shell/permissions/ipc_access.h"

namespace tolvarin::shell {

// Everything the program carries about itself, built once at start-up from
// constants and read-only afterwards.
struct AppContext {
    std::string product_name;
    std::string version_text;
    SemanticVersion version;
    std::string identifier;
    std::string package_name;
    std::string origin;  // the custom scheme the pages are served from
    std::string dev_server_url;
    std::vector<WindowEntry> windows;  // in creation order
    std::string content_security_policy;
    bool transparent_web_views = true;  // the main window shows its effect through the page
    bool inject_global_script = false;  // the pages carry their own bindings
    json::Json updater;                 // the updater plug-in's entry
    PermissionAuthority permissions;
    const AssetTable* assets = nullptr;
};

// Fails only on a defect of the build (a version text that does not parse),
// which ends start-up.
Result<AppContext> build_app_context(const AssetTable& assets);

}  // namespace tolvarin::shell
