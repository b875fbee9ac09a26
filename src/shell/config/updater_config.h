#pragma once

#include <string>
#include <string_view>

#include "core/json/json.h"

namespace tolvarin::shell {

// The updater fills the three placeholders at each check; they are never
// stored filled in.
inline constexpr std::string_view kUpdateEndpointPath = "/api/update/{{target}}/{{arch}}/{{current_version}}";

// "https://" + the update host of this build + the endpoint path.
std::string update_endpoint();

// The minisign public key file (comment line and key line) as one line of
// Base64, set when the program is built.
std::string_view updater_public_key();

// The updater plug-in's configuration, the object it reads under "updater":
// endpoints, pubkey, and windows.installMode.
json::Json updater_plugin_entry();

}  // namespace tolvarin::shell
