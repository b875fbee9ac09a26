/*
 * Turns a URL into a route and the agent for that route. Lookup, creation and insertion share one
 * lock, so two threads cannot both add the same route.
 */
#include "pipeline/http/agents.h"

namespace tolvarin::http {

Agents::Agents(std::shared_ptr<proxy::Network> network, AgentOptions options)
    : network_(std::move(network)), options_(std::move(options)) {}

std::expected<Agents::Lease, HttpError> Agents::for_url(std::string_view url) {
    // The route reads the network state under its own locks, before ours.
    std::optional<proxy::ProxyServer> route = network_->route(url);

    std::lock_guard lock(mutex_);
    for (const auto& [key, agent] : cache_) {
        if (key == route) return Lease{agent, route};
    }
    auto agent = Agent::create(route, options_);
    if (!agent) return std::unexpected(agent.error());
    // Leases handed out earlier hold their own shared pointer, so their agents outlive the
    // clearing.
    if (cache_.size() >= kMaxAgents) cache_.clear();
    cache_.emplace_back(route, *agent);
    return Lease{*std::move(agent), std::move(route)};
}

std::size_t Agents::size() const {
    std::lock_guard lock(mutex_);
    return cache_.size();
}

}  // namespace tolvarin::http
