#pragma once

#include <optional>
#include <string_view>

#include "pipeline/proxy/routes.h"

namespace tolvarin::proxy {

// Where the System mode's proxy came from. This build reads only the
// environment; the other values stay in the vocabulary the front-end knows.
enum class ProxyOrigin { Environment, Macos, Windows };

// System proxy configuration that is reported but not followed.
enum class ProxyUnsupported {
    Script,      // a proxy auto-configuration (PAC) script
    AutoDetect,  // Web Proxy Auto-Discovery
};

constexpr std::string_view proxy_origin_wire(ProxyOrigin o) {
    switch (o) {
        case ProxyOrigin::Environment: return "environment";
        case ProxyOrigin::Macos: return "macos";
        case ProxyOrigin::Windows: return "windows";
    }
    return "environment";
}

constexpr std::string_view proxy_unsupported_wire(ProxyUnsupported u) {
    switch (u) {
        case ProxyUnsupported::Script: return "script";
        case ProxyUnsupported::AutoDetect: return "autoDetect";
    }
    return "script";
}

// One reading of the system's proxy. No origin means no proxy is configured
// anywhere.
struct SystemProxy {
    Routes routes;
    std::optional<ProxyUnsupported> unsupported;
    std::optional<ProxyOrigin> origin;

    friend bool operator==(const SystemProxy&, const SystemProxy&) = default;
};

}  // namespace tolvarin::proxy
