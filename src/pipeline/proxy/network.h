#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/proxy/proxy_mode.h"
#include "core/proxy/proxy_server.h"
#include "pipeline/proxy/env_proxy.h"
#include "pipeline/proxy/routes.h"
#include "pipeline/proxy/system_proxy.h"

namespace tolvarin::proxy {

// The proxy settings the core installs, copied from the settings and the key
// store.
struct ProxyConfig {
    std::string url;                      // saved manual address, possibly empty
    std::string username;                 // saved user name, possibly empty
    std::string bypass;                   // saved bypass list
    std::optional<std::string> password;  // from the key store
    ProxyMode mode = ProxyMode::System;

    friend bool operator==(const ProxyConfig&, const ProxyConfig&) = default;
};

// One environment change for a child process: a value sets the variable,
// nothing removes it.
using EnvChange = std::pair<std::string, std::optional<std::string>>;

// The one proxy state of the process: decides for every outgoing URL whether
// it goes direct or through which proxy. Requests to this computer always go
// direct.
class Network {
public:
    using SystemReader = std::function<SystemProxy()>;
    using Now = std::function<std::chrono::steady_clock::time_point()>;

    // A system reading is reused for this long.
    static constexpr std::chrono::seconds kSystemCacheAge{10};

    // System mode with an empty configuration.
    explicit Network(SystemReader reader = read_system, Now now = std::chrono::steady_clock::now);

    // Installs a configuration; the next System-mode request reads the system
    // afresh.
    void configure(ProxyConfig config);
    ProxyConfig config() const;

    // The system's proxy, read anew when forced, when none is cached or when
    // the cached one is 10 seconds old. Concurrent callers wait for one
    // reading.
    std::shared_ptr<const SystemProxy> system(bool force) const;

    // Computed afresh on every call from the current configuration.
    Routes routes() const;
    std::optional<ProxyServer> route(std::string_view url) const;

    // What a child process's environment needs so that its requests to `url`
    // take the same route, in the order to apply.
    std::vector<EnvChange> child_env(std::string_view url) const;

private:
    Routes routes_for(const ProxyConfig& config) const;

    SystemReader reader_;
    Now now_;

    mutable std::shared_mutex config_mutex_;
    ProxyConfig config_;  // guarded by config_mutex_

    struct Cached {
        std::chrono::steady_clock::time_point read_at;
        std::shared_ptr<const SystemProxy> reading;
    };
    // Never held together with config_mutex_.
    mutable std::mutex cache_mutex_;
    mutable std::optional<Cached> cached_;  // guarded by cache_mutex_
};

}  // namespace tolvarin::proxy
