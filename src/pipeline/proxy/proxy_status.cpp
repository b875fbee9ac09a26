/*
 * Condenses the saved mode and one system reading into the values shown to the user. The system's
 * proxy is described whatever the mode, so it also appears while a manual proxy or none is in use.
 */
#include "pipeline/proxy/proxy_status.h"

#include "core/json/wire_value.h"

namespace tolvarin::proxy {
namespace {

// SOCKS servers keep their scheme, as a bare "host:port" stands for an HTTP or HTTPS proxy.
std::string shown_server(const ProxyServer& server) {
    switch (server.scheme) {
        case ProxyScheme::Http:
        case ProxyScheme::Https: return server.address();
        case ProxyScheme::Socks4:
        case ProxyScheme::Socks4a:
        case ProxyScheme::Socks5:
        case ProxyScheme::Socks5h: return server.url(Credentials::Without);
    }
    return server.address();
}

}  // namespace

ProxyStatus ProxyStatus::of(ProxyMode mode, const SystemProxy& reading, bool password_set) {
    ProxyStatus status;
    status.mode = mode;
    status.system_origin = reading.origin;
    if (reading.routes.https) {
        status.system_server = shown_server(*reading.routes.https);
    } else if (reading.routes.http) {
        status.system_server = shown_server(*reading.routes.http);
    }
    // Copied only beside a server, since the name says where that server came from.
    if (status.system_server) status.system_variable = reading.variable;
    status.system_bypass = reading.routes.bypass.texts();
    status.system_unsupported = reading.unsupported;
    status.password_set = password_set;
    return status;
}

json::Json to_json(const ProxyStatus& status) {
    return json::to_value(status);
}

}  // namespace tolvarin::proxy
