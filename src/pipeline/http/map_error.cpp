/*
 * Turns a transport failure into the error callers see: a timeout first, then the proxy's
 * explanation if there is one, then the library's text. Both texts pass through
 * hide_proxy_password on the way out.
 */
#include "pipeline/http/map_error.h"

#include <vector>

#include "core/log/redact.h"
#include "core/proxy/userinfo.h"
#include "pipeline/proxy/explain.h"

namespace tolvarin::http {

std::string hide_proxy_password(std::string_view text, const std::optional<proxy::ProxyServer>& route) {
    if (!route || !route->password || route->password->empty()) return std::string(text);
    // A text may quote the password raw or in its encoded form, so both are redacted.
    const std::vector<std::string> secrets = {*route->password, proxy::encode_userinfo(*route->password)};
    return secrets::redact(text, secrets);
}

HttpError map_err(const TransportFailure& failure, const std::optional<proxy::ProxyServer>& route) {
    if (failure.kind == TransportFailure::Kind::Timeout) return HttpError::timeout();
    if (route) {
        if (std::optional<std::string> text = proxy::explain(*route, failure)) {
            return HttpError::proxy(hide_proxy_password(*text, route));
        }
    }
    return HttpError::failed(hide_proxy_password(failure.text, route));
}

}  // namespace tolvarin::http
