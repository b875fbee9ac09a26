#pragma once

#include <optional>

#include "core/proxy/proxy_server.h"
#include "pipeline/http/http_error.h"
#include "pipeline/http/transport_failure.h"

namespace tolvarin::http {

// Time-outs stay time-outs; a failure the proxy of the route is to blame for
// names that proxy; everything else carries the library's text. The route's
// password never appears in a text.
HttpError map_err(const TransportFailure& failure, const std::optional<proxy::ProxyServer>& route);

// The text with the route's password, raw or percent-encoded, hidden.
std::string hide_proxy_password(std::string_view text, const std::optional<proxy::ProxyServer>& route);

}  // namespace tolvarin::http
