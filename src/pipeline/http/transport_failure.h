#pragma once

#include <string>

namespace tolvarin::http {

// A failed exchange as the HTTP library reported it, sorted into what the
// error mapping needs to know.
struct TransportFailure {
    enum class Kind {
        Timeout,
        HostNotFound,   // a host name (the proxy's or the target's) did not resolve
        Connect,        // the connection could not be made; os_error says why
        TunnelRefused,  // the proxy answered the CONNECT request with tunnel_status
        Other,
    };
    Kind kind = Kind::Other;
    std::string text;      // the library's one-line description
    int os_error = 0;      // errno of a failed connection, 0 when unknown
    int tunnel_status = 0;  // the proxy's CONNECT answer, 0 when there was none
};

}  // namespace tolvarin::http
