/*
 * Words a transport failure as a message that names the proxy, or gives nothing when the failure
 * cannot be pinned on it. The kind of failure picks the wording; for a failed connection the
 * system's error number is first mapped to an I/O kind and then to a short description. No state
 * is kept.
 */
#include "pipeline/proxy/explain.h"

namespace tolvarin::proxy {
namespace {

constexpr int kProxyAuthRequired = 407;

}  // namespace

// The views point at string literals and stay valid. Because of the default, a newly added kind
// gets the "uncategorized" text without a compiler warning about a missing case.
std::string_view io_kind_description(IoKind kind) {
    switch (kind) {
        case IoKind::NotFound: return "entity not found";
        case IoKind::PermissionDenied: return "permission denied";
        case IoKind::ConnectionRefused: return "connection refused";
        case IoKind::ConnectionReset: return "connection reset";
        case IoKind::HostUnreachable: return "host unreachable";
        case IoKind::NetworkUnreachable: return "network unreachable";
        case IoKind::ConnectionAborted: return "connection aborted";
        case IoKind::NotConnected: return "not connected";
        case IoKind::AddrInUse: return "address in use";
        case IoKind::AddrNotAvailable: return "address not available";
        case IoKind::NetworkDown: return "network down";
        case IoKind::BrokenPipe: return "broken pipe";
        case IoKind::TimedOut: return "timed out";
        case IoKind::Interrupted: return "operation interrupted";
        case IoKind::OutOfMemory: return "out of memory";
        case IoKind::Other: return "other error";
        default: return "uncategorized error";
    }
}

std::optional<std::string> explain(const ProxyServer& server, const http::TransportFailure& failure) {
    using Kind = http::TransportFailure::Kind;
    const std::string address = server.address();
    switch (failure.kind) {
        case Kind::Connect:
            // Zero means there is no system error to describe. Otherwise the cause ends the
            // message, as in "(connection refused)".
            if (failure.os_error == 0) return std::nullopt;
            return "could not reach the proxy " + address + " (" +
                   std::string(io_kind_description(io_kind_from_errno(failure.os_error))) + ")";
        case Kind::HostNotFound:
            // Where the proxy resolves the target, the only name this
            // computer looked up is the proxy's. For socks4 and socks5 it
            // also looks up the target, so the failure need not be the proxy's.
            if (!resolves_on_proxy(server.scheme)) return std::nullopt;
            return "could not find the proxy " + address;
        case Kind::TunnelRefused:
            // The user name alone decides the wording: with one, the proxy turned the credentials
            // down; without one, the user is told where to enter them. Any other status, such as
            // 403, gets the general refusal below.
            if (failure.tunnel_status == kProxyAuthRequired) {
                if (server.username) return "the proxy " + address + " did not accept the username and password";
                return "the proxy " + address +
                       " asked for a username and password; enter them in Settings › Network";
            }
            return "the proxy " + address + " refused the connection (" + failure.text + ")";
        // A timeout alone does not tell whether the proxy or the target kept silent, so the proxy
        // is not blamed.
        case Kind::Timeout:
        case Kind::Other: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tolvarin::proxy
