/*
 * Decides the route of each URL from the installed configuration and expresses the same decision
 * as environment changes for child processes. A request copies the configuration, then takes its
 * routes from the cached system reading, from the manual settings, or from neither. The
 * configuration and the cache have a lock each, taken one after the other and never nested.
 */
#include "pipeline/proxy/network.h"

#include <array>

#include "core/proxy/proxy_text.h"
#include "pipeline/proxy/env_proxy.h"

namespace tolvarin::proxy {
namespace {

constexpr std::array<std::string_view, 4> kRouteVariables = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                                                             "http_proxy"};
constexpr std::array<std::string_view, 2> kAllProxyVariables = {"ALL_PROXY", "all_proxy"};
constexpr std::array<std::string_view, 2> kNoProxyVariables = {"NO_PROXY", "no_proxy"};
// Children reach loopback services of ours (the local model server) direct.
constexpr std::string_view kLoopbackNoProxy = "localhost,127.0.0.1,::1";

// An address that does not parse gives the same empty routes as mode None.
Routes manual_routes(const ProxyConfig& config) {
    auto parsed = parse_server(config.url, ProxyScheme::Http);
    if (!parsed) return {};
    ProxyServer server = *std::move(parsed);
    std::string_view username = text::trim(config.username);
    // A separate user name replaces both credentials parsed from the address; the password is
    // cleared when none is stored, so an old one is never paired with the new name. With a blank
    // user name the address keeps its own, and the stored password is not used.
    if (!username.empty()) {
        server.username = std::string(username);
        server.password = config.password && !config.password->empty() ? config.password : std::nullopt;
    }
    Routes routes;
    routes.https = server;
    routes.http = std::move(server);
    routes.bypass = Bypass::parse(config.bypass);
    return routes;
}

// Only entries other programs read the same way: plain names and addresses,
// and "*.name"; other patterns would mean something else to them.
std::string no_proxy_value(const Bypass& bypass) {
    std::string value(kLoopbackNoProxy);
    for (const std::string& entry : bypass.texts()) {
        if (entry.find('*') == std::string::npos || entry.starts_with("*.")) {
            value += ",";
            value += entry;
        }
    }
    return value;
}

}  // namespace

Network::Network(SystemReader reader, Now now) : reader_(std::move(reader)), now_(std::move(now)) {}

void Network::configure(ProxyConfig config) {
    {
        std::unique_lock lock(config_mutex_);
        config_ = std::move(config);
    }
    std::lock_guard lock(cache_mutex_);
    cached_.reset();
}

ProxyConfig Network::config() const {
    std::shared_lock lock(config_mutex_);
    return config_;
}

std::shared_ptr<const SystemProxy> Network::system(bool force) const {
    // Held while reader_ runs, which is what makes concurrent callers share one reading; a reader
    // that called back into this method would deadlock.
    std::lock_guard lock(cache_mutex_);
    const auto now = now_();
    // The age counts from before the reading began: one begun at second 100 is reused at 109 and
    // replaced at 110. Callers still holding the old one keep it alive through their shared
    // pointer.
    if (force || !cached_ || now - cached_->read_at >= kSystemCacheAge) {
        cached_ = Cached{now, std::make_shared<const SystemProxy>(reader_())};
    }
    return cached_->reading;
}

Routes Network::routes() const { return routes_for(config()); }

// Takes a copy of the configuration so that the configuration lock is
// released before the system reading takes the cache lock.
Routes Network::routes_for(const ProxyConfig& config) const {
    switch (config.mode) {
        case ProxyMode::System: return system(false)->routes;
        case ProxyMode::None: return {};
        case ProxyMode::Manual: return manual_routes(config);
    }
    return {};
}

std::optional<ProxyServer> Network::route(std::string_view url) const { return routes().for_url(url); }

std::vector<EnvChange> Network::child_env(std::string_view url) const {
    // One copy serves both the routes and the mode check below, so a configure() in between cannot
    // mix two configurations.
    const ProxyConfig config_now = config();
    const Routes current = routes_for(config_now);
    std::vector<EnvChange> changes;
    if (std::optional<ProxyServer> server = current.for_url(url)) {
        const std::string value = server->url(Credentials::With);
        // Every name gets the server chosen for this URL, whatever its scheme, so it does not
        // matter which one the child reads.
        for (std::string_view name : kRouteVariables) changes.emplace_back(std::string(name), value);
        for (std::string_view name : kAllProxyVariables) changes.emplace_back(std::string(name), std::nullopt);
        const std::string no_proxy = no_proxy_value(current.bypass);
        for (std::string_view name : kNoProxyVariables) changes.emplace_back(std::string(name), no_proxy);
        return changes;
    }
    // In System mode the child keeps the variables it inherits. In the other modes they are
    // removed, or an inherited proxy would override the direct route.
    if (config_now.mode == ProxyMode::System) return changes;
    for (std::string_view name : kRouteVariables) changes.emplace_back(std::string(name), std::nullopt);
    for (std::string_view name : kAllProxyVariables) changes.emplace_back(std::string(name), std::nullopt);
    return changes;
}

}  // namespace tolvarin::proxy
