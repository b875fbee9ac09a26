#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json/wire_fields.h"
#include "pipeline/proxy/routes.h"

namespace tolvarin::proxy {

// Where the System mode's proxy came from. This build reads only the
// environment; the other values stay in the vocabulary the front-end knows.
enum class ProxyOrigin { Environment, Macos, Windows };

constexpr auto wire_variants(std::type_identity<ProxyOrigin>) {
    return std::array<json::Variant<ProxyOrigin>, 3>{{
        {ProxyOrigin::Environment, "environment"},
        {ProxyOrigin::Macos, "macos"},
        {ProxyOrigin::Windows, "windows"},
    }};
}

// System proxy configuration that is reported but not followed.
enum class ProxyUnsupported {
    Script,      // a proxy auto-configuration (PAC) script
    AutoDetect,  // Web Proxy Auto-Discovery
};

constexpr auto wire_variants(std::type_identity<ProxyUnsupported>) {
    return std::array<json::Variant<ProxyUnsupported>, 2>{{
        {ProxyUnsupported::Script, "script"},
        {ProxyUnsupported::AutoDetect, "autoDetect"},
    }};
}

constexpr std::string_view proxy_origin_wire(ProxyOrigin o) {
    return json::wire_name(o);
}

constexpr std::string_view proxy_unsupported_wire(ProxyUnsupported u) {
    return json::wire_name(u);
}

// One reading of the system's proxy. No origin means no proxy is configured
// anywhere.
struct SystemProxy {
    Routes routes;
    std::optional<ProxyUnsupported> unsupported;
    std::optional<ProxyOrigin> origin;
    // The environment variable that named the server shown, as spelled there
    // ("ALL_PROXY", "https_proxy"…); nothing for other origins.
    std::optional<std::string> variable;

    friend bool operator==(const SystemProxy&, const SystemProxy&) = default;
};

}  // namespace tolvarin::proxy
