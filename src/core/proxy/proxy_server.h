#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/proxy/proxy_scheme.h"

namespace tolvarin::proxy {

// Whether a proxy URL carries the user name and password.
enum class Credentials { Without, With };

// A parsed proxy. Equal servers (all five fields) can share a connection
// setup, so the comparison covers the credentials too.
struct ProxyServer {
    ProxyScheme scheme = ProxyScheme::Http;
    std::string host;  // lower-case name or IP address, without brackets
    std::uint16_t port = 80;
    std::optional<std::string> username;  // decoded
    std::optional<std::string> password;  // decoded

    // "host:port"; a host that contains ':' is written in brackets.
    std::string address() const;
    // "scheme://" then, with credentials and a user name, the encoded user
    // name, ":" and the encoded password when there is one, and "@"; then the
    // address.
    std::string url(Credentials credentials) const;

    friend auto operator<=>(const ProxyServer&, const ProxyServer&) = default;
};

// Reads a proxy address such as "socks5://user:pw@[::1]:1080" or "gateway:3128"
// (which takes `default_scheme`). Fails with an invalid_proxy error whose text
// tells the user what to fix.
Result<ProxyServer> parse_server(std::string_view text, ProxyScheme default_scheme);

// The manual proxy address as it is saved: "scheme://host:port", never with
// credentials (those have their own fields).
Result<std::string> validate_manual_url(std::string_view text);

}  // namespace tolvarin::proxy
