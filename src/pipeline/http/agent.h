#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/proxy/proxy_server.h"
#include "pipeline/http/http_error.h"

namespace tolvarin::http {

// The library settings every request of an agent gets. Those left at zero or
// empty keep the library's defaults.
struct AgentOptions {
    long max_redirects = 0;  // 0: a 3xx answer comes back as the response
    std::chrono::milliseconds connect_timeout{0};
    std::string protocols = "http,https";  // schemes a request may use
    std::string redirect_protocols = "https";
    long receive_buffer = 0;  // bytes libcurl reads at a time
    // Trusted root certificates in place of the system's (tests only).
    std::string ca_file;
};

class EasyPool;
class PooledEasy;

// One route's way of sending: its proxy, its options, the name look-ups and
// TLS sessions that all its requests share, and a pool of request handles
// that keep connections open between requests. Cheap to share between
// threads; a request keeps its agent alive while it runs.
class Agent : public std::enable_shared_from_this<Agent> {
public:
    // Fails with a Proxy error when the library cannot use the route's proxy.
    static std::expected<std::shared_ptr<const Agent>, HttpError> create(std::optional<proxy::ProxyServer> route,
                                                                        AgentOptions options);
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    // Sets up a libcurl easy handle (a CURL*) for one request of this agent.
    // Such a handle shares look-ups and TLS sessions, not connections.
    void configure(void* easy) const;
    // A handle for one request to `url`, configured, that kept the
    // connection of an earlier request to the same origin when there was
    // one. Safe from any thread.
    PooledEasy checkout(std::string_view url) const;
    // Handles waiting for their next request.
    std::size_t idle_handles() const;

    const std::optional<proxy::ProxyServer>& route() const { return route_; }
    const AgentOptions& options() const { return options_; }

private:
    struct Share;
    Agent(std::optional<proxy::ProxyServer> route, std::string proxy_url, AgentOptions options);

    std::optional<proxy::ProxyServer> route_;
    std::string proxy_url_;  // without credentials; empty for direct
    AgentOptions options_;
    std::unique_ptr<Share> share_;
    std::unique_ptr<EasyPool> pool_;  // after share_: its handles use the share
};

}  // namespace tolvarin::http
