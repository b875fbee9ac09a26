#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/json/json.h"
#include "core/json/wire_fields.h"
#include "pipeline/http/http_client.h"
#include "pipeline/proxy/network.h"
#include "pipeline/service_endpoints.h"

namespace tolvarin::proxy {

// The outcome of reaching one service in Settings › Network's Test connection.
struct ProxyCheck {
    std::string service;
    bool ok = false;                  // exactly when there is no error
    std::optional<std::string> via;   // "host:port" of the proxy; nothing for direct
    std::optional<std::string> error;  // why the service could not be reached

    friend bool operator==(const ProxyCheck&, const ProxyCheck&) = default;
};

constexpr auto wire_fields(std::type_identity<ProxyCheck>) {
    return std::tuple{
        json::field("service", &ProxyCheck::service),
        json::field("ok", &ProxyCheck::ok),
        json::field("via", &ProxyCheck::via),
        json::field("error", &ProxyCheck::error),
    };
}

// Each request gets this long for the whole exchange.
inline constexpr std::chrono::seconds kCheckTimeout{15};

// Reaches one service the way a recording's job would: same route, same
// client. Any answer but a 407 counts as reached (no API key is sent, so the
// APIs answer 401).
ProxyCheck check_one(std::string_view service, std::string_view url, const Network& network,
                     http::HttpClient& client);

// OpenAI, Anthropic and the host the models are downloaded from, tested at
// the same time through a fresh client (so no pooled connection hides a
// changed setting), in that order. Fails only when a thread cannot be started.
Result<std::vector<ProxyCheck>> check_all(const std::shared_ptr<Network>& network,
                                          const ServiceEndpoints& endpoints = ServiceEndpoints::product());

// {"service","ok","via","error"}, absent texts as null.
json::Json to_json(const ProxyCheck& check);

}  // namespace tolvarin::proxy
