#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error/io_kind.h"
#include "core/proxy/proxy_server.h"
#include "pipeline/http/transport_failure.h"

namespace tolvarin::proxy {

// The user-facing text for a failure that the proxy `server` is to blame
// for: unreachable, not found, or refusing the tunnel. Nothing for every
// other failure.
std::optional<std::string> explain(const ProxyServer& server, const http::TransportFailure& failure);

// The short lower-case description of an I/O error kind ("connection refused").
std::string_view io_kind_description(IoKind kind);

}  // namespace tolvarin::proxy
