/*
 * Reads the web views' switches from the process environment at each call, keeping nothing between
 * calls.
 */
#include "shell/startup/web_environment.h"

#include <cstdlib>
#include <string_view>

namespace tolvarin::shell {

namespace {

bool flag(const char* name, bool fallback) {
    const char* value = std::getenv(name);
    // A variable set to nothing counts as unset; otherwise "0" alone means off.
    if (!value || !*value) return fallback;
    return std::string_view(value) != "0";
}

}  // namespace

WebEnvironment web_environment() {
    WebEnvironment env;
    env.sandbox = flag("TOLVARIN_WEB_SANDBOX", true);
    env.console = flag("TOLVARIN_WEB_CONSOLE", false);
    env.developer_extras = flag("TOLVARIN_WEB_INSPECTOR", false);
    // A relative path is ignored, which leaves snapshots empty.
    if (const char* dir = std::getenv("TOLVARIN_SNAPSHOT_DIR"); dir && *dir == '/') env.snapshots = dir;
    return env;
}

}  // namespace tolvarin::shell
