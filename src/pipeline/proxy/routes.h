#pragma once

#include <optional>
#include <string_view>

#include "core/proxy/bypass.h"
#include "core/proxy/proxy_server.h"

namespace tolvarin::proxy {

// Which proxy each URL takes at one moment. Empty routes (no servers, empty
// bypass) send everything direct.
struct Routes {
    Bypass bypass;                     // hosts that go direct
    std::optional<ProxyServer> https;  // for https URLs
    std::optional<ProxyServer> http;   // for every other URL

    // The server a URL goes through, or nothing for direct. Loopback hosts,
    // bypassed hosts and texts that are not URLs always go direct.
    std::optional<ProxyServer> for_url(std::string_view url) const;

    friend bool operator==(const Routes&, const Routes&) = default;
};

}  // namespace tolvarin::proxy
