#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/proxy/proxy_server.h"
#include "pipeline/http/agent.h"
#include "pipeline/http/http_error.h"
#include "pipeline/proxy/network.h"

namespace tolvarin::http {

// One agent per distinct route (direct, or a proxy with its credentials), so
// requests to the same service through the same way reuse connections.
class Agents {
public:
    // The cache is emptied before a ninth route would be added, so changing
    // proxy settings many times cannot grow it without limit.
    static constexpr std::size_t kMaxAgents = 8;

    Agents(std::shared_ptr<proxy::Network> network, AgentOptions options);

    struct Lease {
        std::shared_ptr<const Agent> agent;
        std::optional<proxy::ProxyServer> route;  // nothing for direct
    };
    // Routes the URL by the network state and hands out that route's agent.
    std::expected<Lease, HttpError> for_url(std::string_view url);

    std::size_t size() const;
    const proxy::Network& network() const { return *network_; }

private:
    std::shared_ptr<proxy::Network> network_;
    AgentOptions options_;
    mutable std::mutex mutex_;
    // Held only to look up or create an agent, never during traffic.
    std::vector<std::pair<std::optional<proxy::ProxyServer>, std::shared_ptr<const Agent>>> cache_;
};

}  // namespace tolvarin::http
