#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/assets/asset_table.h"

namespace tolvarin::shell {

// What the application's own URI scheme answers for one request.
struct AssetAnswer {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

struct AssetServing {
    std::string_view content_security_policy;  // as configured, without scripts
    std::string_view allowed_origin;           // for Access-Control-Allow-Origin
};

// The entry a request path is served from: the path itself, then the path
// as a page ("/settings" → "/settings.html"), then the folder's index page,
// then "/index.html". A query or fragment is left to the page.
const AssetEntry* resolve_asset_path(const AssetTable& table, std::string_view request_path);

// "text/html", "text/javascript", … from the key's extension.
std::string_view asset_content_type(std::string_view key);

// The configured policy with the script sources a page may run: the app's
// own origin and the hashes of the table's scripts.
std::string page_security_policy(std::string_view policy, std::span<const std::string_view> script_hashes);

// The full answer: the file (with its policy when it is a page), or 500 with
// the reason as plain text.
AssetAnswer answer_asset_request(const AssetTable& table, std::string_view request_path, const AssetServing& serving);

}  // namespace tolvarin::shell
