#pragma once

#include <optional>
#include <string_view>

namespace tolvarin::proxy {

// How outgoing requests find their proxy.
enum class ProxyMode {
    System,  // follow the system's proxy (environment variables, platform settings)
    None,    // always direct
    Manual,  // the proxy saved in Settings › Network
};

inline constexpr ProxyMode kDefaultProxyMode = ProxyMode::System;

constexpr std::string_view proxy_mode_wire(ProxyMode m) {
    switch (m) {
        case ProxyMode::System: return "system";
        case ProxyMode::None: return "none";
        case ProxyMode::Manual: return "manual";
    }
    return "system";
}

// Exact case: the front-end and settings.json only ever write these forms.
constexpr std::optional<ProxyMode> parse_proxy_mode(std::string_view s) {
    if (s == "system") return ProxyMode::System;
    if (s == "none") return ProxyMode::None;
    if (s == "manual") return ProxyMode::Manual;
    return std::nullopt;
}

}  // namespace tolvarin::proxy
