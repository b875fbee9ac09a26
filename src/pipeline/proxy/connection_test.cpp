/*
 * Tests whether three services can be reached over the current proxy settings and turns each
 * outcome into one result line. The services are tried in parallel, a thread for each, with one
 * client and one network shared between them. Each thread writes only its own slot of a fixed
 * array, which needs no lock because the array is read after the threads are joined.
 */
#include "pipeline/proxy/connection_test.h"

#include <array>
#include <thread>

#include "core/json/wire_value.h"
#include "core/log/redact.h"
#include "pipeline/http/curl_http_client.h"

namespace tolvarin::proxy {
namespace {

constexpr int kProxyAuthRequired = 407;

struct Service {
    std::string label;
    std::string url;
};

ProxyCheck failed_check(std::string service, std::optional<std::string> via, std::string error) {
    return ProxyCheck{std::move(service), false, std::move(via), std::move(error)};
}

}  // namespace

ProxyCheck check_one(std::string_view service, std::string_view url, const Network& network,
                     http::HttpClient& client) {
    // Filled in before the request is sent, so that a failed line names the proxy as well.
    std::optional<std::string> via;
    if (std::optional<ProxyServer> route = network.route(url)) via = route->address();

    http::HttpRequest request;
    request.method = http::HttpMethod::Get;
    request.url = std::string(url);
    request.timeout = kCheckTimeout;
    auto response = client.send(request);

    std::string label(service);
    if (response) {
        // A 407 is the proxy's own answer, so it says nothing about the service. Any other status,
        // even 401 or 500, falls through to the reached result.
        if (response->status == kProxyAuthRequired) {
            return failed_check(std::move(label), std::move(via), "the proxy asked for a username and password");
        }
        return ProxyCheck{std::move(label), true, std::move(via), std::nullopt};
    }
    const http::HttpError& error = response.error();
    switch (error.kind) {
        case http::HttpError::Kind::Timeout:
            // The number in this text repeats kCheckTimeout; change both together.
            return failed_check(std::move(label), std::move(via), "no answer within 15 seconds");
        case http::HttpError::Kind::Proxy: return failed_check(std::move(label), std::move(via), error.text);
        case http::HttpError::Kind::Failed:
            return failed_check(std::move(label), std::move(via), secrets::redact_pattern(error.text));
    }
    return failed_check(std::move(label), std::move(via), "failed");
}

Result<std::vector<ProxyCheck>> check_all(const std::shared_ptr<Network>& network,
                                          const ServiceEndpoints& endpoints) {
    http::BlockingHttpClient client(network);
    const std::array<Service, 3> services = {
        Service{"OpenAI", endpoints.openai + "/v1/models"},
        Service{"Anthropic", endpoints.anthropic + "/v1/models"},
        // The root of the model host: any answer there shows a download
        // would get through.
        Service{"Tolvarin downloads", endpoints.downloads + "/"},
    };

    // A thread that ends abnormally leaves its line as it was made here.
    std::array<ProxyCheck, 3> results;
    results.fill(ProxyCheck{"?", false, std::nullopt, "failed"});
    {
        // Declared after the client, the services and the results: the threads hold references to
        // them, and the vector joins its threads when it is destroyed.
        std::vector<std::jthread> threads;
        try {
            for (std::size_t i = 0; i < services.size(); ++i) {
                // The index is captured by value, as the loop moves on while the thread runs.
                // Exceptions are caught inside, since one that leaves a thread's function
                // terminates the program.
                threads.emplace_back([&, i] {
                    try {
                        results[i] = check_one(services[i].label, services[i].url, *network, client);
                    } catch (...) {
                        // The line keeps its "failed" result.
                    }
                });
            }
        } catch (const std::system_error&) {
            // The threads already started are joined when the vector goes.
            return fail(AppError::io("background task failed"));
        }
    }
    // The order is that of the services, not the order in which they answered.
    return std::vector<ProxyCheck>(results.begin(), results.end());
}

json::Json to_json(const ProxyCheck& check) {
    return json::to_value(check);
}

}  // namespace tolvarin::proxy
