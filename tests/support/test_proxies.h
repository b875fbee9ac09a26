#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/loopback_listener.h"

namespace tolvarin::test {

// Both proxies resolve every host name to 127.0.0.1 (so "api.test" reaches a
// loopback server on the URL's port), except names under ".invalid", which
// they cannot resolve.
struct ProxyCredentials {
    std::string username;
    std::string password;
};

// What a proxy was asked for.
struct ProxiedRequest {
    std::string method;  // CONNECT, or the method of an absolute-form request; "SOCKS5" for SOCKS
    std::string target;  // "host:port" for tunnels, the absolute URL otherwise
    std::string authorization;  // the Proxy-Authorization value, or "user:password" for SOCKS
};

struct ConnectProxyOptions {
    std::optional<ProxyCredentials> credentials;
    // When not 0, every CONNECT is answered with this status.
    int refuse_connect = 0;
};

// An HTTP proxy: CONNECT tunnels and absolute-form plain HTTP requests. With
// credentials set it answers 407 to requests that do not carry them.
class ConnectProxy {
public:
    using Options = ConnectProxyOptions;

    ConnectProxy() : ConnectProxy(Options{}) {}
    explicit ConnectProxy(Options options);

    std::uint16_t port() const { return listener_.port(); }
    std::vector<ProxiedRequest> requests() const;
    std::size_t connections() const { return listener_.connections(); }

private:
    void serve(int fd, const StopFlag& stop);

    Options options_;
    mutable std::mutex mutex_;
    std::vector<ProxiedRequest> requests_;  // guarded by mutex_
    LoopbackListener listener_;
};

// A SOCKS5 proxy (RFC 1928) with "no authentication", or user name and
// password (RFC 1929) when credentials are set.
class Socks5Proxy {
public:
    explicit Socks5Proxy(std::optional<ProxyCredentials> credentials = std::nullopt);

    std::uint16_t port() const { return listener_.port(); }
    // The targets as the client named them: a host name (remote resolution)
    // or an address (resolved by the client).
    std::vector<ProxiedRequest> requests() const;

private:
    void serve(int fd, const StopFlag& stop);

    std::optional<ProxyCredentials> credentials_;
    mutable std::mutex mutex_;
    std::vector<ProxiedRequest> requests_;  // guarded by mutex_
    LoopbackListener listener_;
};

}  // namespace tolvarin::test
