/*
 * Puts the updater's address and plug-in entry together from the host and key in the build
 * settings.
 */
#include "shell/config/updater_config.h"

#include "shell/config/updater_build_settings.h"

namespace tolvarin::shell {

// The host must come without a scheme; the path brings its own leading slash.
std::string update_endpoint() { return "https://" + std::string(TOLVARIN_UPDATE_HOST) + std::string(kUpdateEndpointPath); }

std::string_view updater_public_key() { return TOLVARIN_UPDATER_PUBKEY; }

json::Json updater_plugin_entry() {
    json::Json entry = json::Json::object();
    entry["endpoints"] = json::Json::array({update_endpoint()});
    entry["pubkey"] = std::string(updater_public_key());
    entry["windows"] = json::Json{{"installMode", "passive"}};
    return entry;
}

}  // namespace tolvarin::shell
