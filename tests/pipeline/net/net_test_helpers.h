/*
 * Builds proxy::Network objects for tests, either without a proxy or with one given by hand. Each
 * gets a reader that returns an empty SystemProxy, so the settings of the machine running the
 * tests don't leak in, and is configured before it is handed out.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "pipeline/proxy/network.h"

namespace tolvarin::test {

// A network state that ignores the machine's own proxy settings.
inline std::shared_ptr<proxy::Network> direct_network() {
    auto network = std::make_shared<proxy::Network>([] { return proxy::SystemProxy{}; });
    network->configure([] {
        proxy::ProxyConfig config;
        config.mode = proxy::ProxyMode::None;
        return config;
    }());
    return network;
}

// Manual mode with the given proxy address and credentials.
inline std::shared_ptr<proxy::Network> manual_network(std::string url, std::string username = "",
                                                      std::optional<std::string> password = std::nullopt,
                                                      std::string bypass = "") {
    // A password left out stays nullopt, which is distinct from an empty password.
    auto network = std::make_shared<proxy::Network>([] { return proxy::SystemProxy{}; });
    proxy::ProxyConfig config;
    config.mode = proxy::ProxyMode::Manual;
    config.url = std::move(url);
    config.username = std::move(username);
    config.password = std::move(password);
    config.bypass = std::move(bypass);
    network->configure(std::move(config));
    return network;
}

// Uses the numeric address, so reaching the proxy needs no name lookup; scheme comes without
// "://".
inline std::string loopback_proxy(std::string_view scheme, std::uint16_t port) {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
}

}  // namespace tolvarin::test
