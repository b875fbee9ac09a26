#include "pipeline/proxy/proxy_status.h"

namespace tolvarin::proxy {
namespace {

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
    status.system_bypass = reading.routes.bypass.texts();
    status.system_unsupported = reading.unsupported;
    status.password_set = password_set;
    return status;
}

json::Json to_json(const ProxyStatus& status) {
    json::Json j = json::Json::object();
    j["mode"] = std::string(proxy_mode_wire(status.mode));
    j["systemOrigin"] = status.system_origin ? json::Json(std::string(proxy_origin_wire(*status.system_origin)))
                                             : json::Json(nullptr);
    j["systemServer"] = json::or_null(status.system_server);
    j["systemBypass"] = status.system_bypass;
    j["systemUnsupported"] = status.system_unsupported
                                 ? json::Json(std::string(proxy_unsupported_wire(*status.system_unsupported)))
                                 : json::Json(nullptr);
    j["passwordSet"] = status.password_set;
    return j;
}

}  // namespace tolvarin::proxy
