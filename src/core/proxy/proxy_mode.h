#pragma once

#include <optional>
#include <string_view>

#include "core/json/wire_fields.h"

namespace tolvarin::proxy {

// How outgoing requests find their proxy.
enum class ProxyMode {
    System,  // follow the system's proxy (environment variables, platform settings)
    None,    // always direct
    Manual,  // the proxy saved in Settings › Network
};

constexpr auto wire_variants(std::type_identity<ProxyMode>) {
    return std::array<json::Variant<ProxyMode>, 3>{{
        {ProxyMode::System, "system"},
        {ProxyMode::None, "none"},
        {ProxyMode::Manual, "manual"},
    }};
}

inline constexpr ProxyMode kDefaultProxyMode = ProxyMode::System;

constexpr std::string_view proxy_mode_wire(ProxyMode m) {
    return json::wire_name(m);
}

// Exact case: the front-end and settings.json only ever write these forms.
constexpr std::optional<ProxyMode> parse_proxy_mode(std::string_view s) {
    return json::wire_parse<ProxyMode>(s);
}

}  // namespace tolvarin::proxy
