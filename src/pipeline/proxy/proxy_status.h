#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/json/wire_fields.h"
#include "core/proxy/proxy_mode.h"
#include "pipeline/proxy/system_proxy.h"

namespace tolvarin::proxy {

// What Settings › Network shows about the proxy.
struct ProxyStatus {
    ProxyMode mode = ProxyMode::System;  // the saved mode
    std::optional<ProxyOrigin> system_origin;
    // "host:port" for an HTTP or HTTPS proxy, "scheme://host:port" for a SOCKS
    // proxy; never with credentials.
    std::optional<std::string> system_server;
    // The environment variable that set system_server, when it came from one.
    std::optional<std::string> system_variable;
    std::vector<std::string> system_bypass;  // as written in the system's settings
    std::optional<ProxyUnsupported> system_unsupported;
    bool password_set = false;

    // The system's https route, else its http route, stands for the server.
    static ProxyStatus of(ProxyMode mode, const SystemProxy& reading, bool password_set);

    friend bool operator==(const ProxyStatus&, const ProxyStatus&) = default;
};

constexpr auto wire_fields(std::type_identity<ProxyStatus>) {
    return std::tuple{
        json::field("mode", &ProxyStatus::mode),
        json::field("systemOrigin", &ProxyStatus::system_origin),
        json::field("systemServer", &ProxyStatus::system_server),
        json::field("systemVariable", &ProxyStatus::system_variable),
        json::field("systemBypass", &ProxyStatus::system_bypass),
        json::field("systemUnsupported", &ProxyStatus::system_unsupported),
        json::field("passwordSet", &ProxyStatus::password_set),
    };
}

// {"mode","systemOrigin","systemServer","systemVariable","systemBypass",
// "systemUnsupported","passwordSet"}, absent values as null.
json::Json to_json(const ProxyStatus& status);

}  // namespace tolvarin::proxy
