/*
 * Parses the URL, picks the server by scheme, then lets a direct host override that choice.
 */
#include "pipeline/proxy/routes.h"

#include "core/proxy/loopback.h"
#include "pipeline/http/url_parts.h"

namespace tolvarin::proxy {

std::optional<ProxyServer> Routes::for_url(std::string_view url) const {
    const auto parts = http::parse_url(url);
    if (!parts) return std::nullopt;
    // An unset server is returned as it is and also means direct.
    const std::optional<ProxyServer>& server = parts->scheme == "https" ? https : http;
    if (parts->host.empty() || is_loopback(parts->host) || bypass.matches(parts->host)) return std::nullopt;
    return server;
}

}  // namespace tolvarin::proxy
