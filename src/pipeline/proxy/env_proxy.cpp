/*
 * Derives the proxy routes from environment variables, reached through a lookup function so that
 * callers can supply their own. Each route takes the first usable name in its own search order and
 * parses that value. The reading then repeats the search to learn which variable to report, so a
 * lookup has to give the same answers throughout.
 */
#include "pipeline/proxy/env_proxy.h"

#include <array>
#include <cstdlib>

#include "core/proxy/proxy_text.h"

namespace tolvarin::proxy {
namespace {

// The order in which each route looks for its variable: its own names
// first, then ALL_PROXY, then the other route's names.
constexpr std::array<std::string_view, 6> kHttpsNames = {"HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                                                         "all_proxy",   "HTTP_PROXY",  "http_proxy"};
constexpr std::array<std::string_view, 6> kHttpNames = {"HTTP_PROXY", "http_proxy",  "ALL_PROXY",
                                                        "all_proxy",  "HTTPS_PROXY", "https_proxy"};
constexpr std::array<std::string_view, 2> kNoProxyNames = {"NO_PROXY", "no_proxy"};

// A value of blanks is passed over like an unset one: with HTTPS_PROXY=" " and ALL_PROXY filled,
// the https search gives ALL_PROXY. The returned view points at a string literal, so it outlives
// the call.
template <std::size_t N>
std::optional<std::string_view> first_set_name(const EnvLookup& env, const std::array<std::string_view, N>& names) {
    for (std::string_view name : names) {
        std::optional<std::string> value = env(name);
        if (value && !text::trim(*value).empty()) return name;
    }
    return std::nullopt;
}

template <std::size_t N>
std::optional<std::string> first_set(const EnvLookup& env, const std::array<std::string_view, N>& names) {
    if (std::optional<std::string_view> name = first_set_name(env, names)) return env(*name);
    return std::nullopt;
}

// A value that does not parse ends the matter: the search does not go on to the next name, so a
// malformed HTTPS_PROXY leaves the https route empty even when ALL_PROXY is good.
std::optional<ProxyServer> server_of(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    auto server = parse_server(*value, ProxyScheme::Http);
    if (!server) return std::nullopt;
    return *std::move(server);
}

}  // namespace

std::optional<std::string> process_env(std::string_view name) {
    // The name is copied because getenv needs a terminated string, which a view does not promise.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::optional<Routes> from_env(const EnvLookup& env) {
    std::optional<std::string> https_value = first_set(env, kHttpsNames);
    std::optional<std::string> http_value = first_set(env, kHttpNames);
    // Both lists hold the same six names, so a single filled variable gives both routes a value:
    // HTTP_PROXY alone also serves https.
    if (!https_value && !http_value) return std::nullopt;

    Routes routes;
    routes.https = server_of(https_value);
    routes.http = server_of(http_value);
    if (std::optional<std::string> no_proxy = first_set(env, kNoProxyNames)) {
        routes.bypass = Bypass::parse(*no_proxy);
    }
    return routes;
}

SystemProxy env_reading(const EnvLookup& env) {
    SystemProxy reading;
    if (std::optional<Routes> routes = from_env(env)) {
        reading.routes = *std::move(routes);
        reading.origin = ProxyOrigin::Environment;
        // Stays empty when variables were set but neither route parsed; the origin is still
        // Environment then.
        std::optional<std::string_view> variable;
        if (reading.routes.https) {
            variable = first_set_name(env, kHttpsNames);
        } else if (reading.routes.http) {
            variable = first_set_name(env, kHttpNames);
        }
        if (variable) reading.variable = std::string(*variable);
    }
    return reading;
}

SystemProxy read_system() { return env_reading(process_env); }

}  // namespace tolvarin::proxy
