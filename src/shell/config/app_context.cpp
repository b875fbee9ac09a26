/*
 * Gathers the compile-time constants, the window table, the updater entry and the permission
 * authority into one AppContext. The version text is the one input that is checked on the way.
 */
#include "shell/config/app_context.h"

#include "shell/config/app_identity.h"
#include "shell/config/security_policy.h"
#include "shell/config/updater_config.h"
#include "shell/config/window_table.h"

namespace tolvarin::shell {

Result<AppContext> build_app_context(const AssetTable& assets) {
    AppContext context;
    context.product_name = kProductName;
    context.version_text = kVersionText;
    context.identifier = kIdentifier;
    context.windows = configured_windows();
    context.content_security_policy = kContentSecurityPolicy;
    context.origin = kAppOrigin;
    context.dev_server_url = kDevServerUrl;
    context.updater = updater_plugin_entry();
    context.package_name = kPackageName;
    auto version = parse_semantic_version(kVersionText);
    if (!version) return fail(AppError::io("the program's version " + std::string(kVersionText) + " is not a version"));
    context.version = *version;
    context.permissions = app_permission_authority();
    // Only the address is kept, so the table must outlive the context and each copy of it.
    context.assets = &assets;
    return context;
}

}  // namespace tolvarin::shell
