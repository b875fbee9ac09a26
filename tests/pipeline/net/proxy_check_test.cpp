/*
 * Tests the check that tells a user whether each online service can be reached through the current
 * proxy settings. check_one sends one request through an HttpClient and turns the response or
 * error into a ProxyCheck, here with a scripted client that opens no connection. check_all does
 * this for the three endpoints and is run against real proxies and servers on loopback, where the
 * requests each side has seen show which way the traffic went. The remaining tests cover the JSON
 * form and the endpoint addresses.
 */
#include <gtest/gtest.h>

#include <map>

#include "net_test_helpers.h"
#include "pipeline/models/model_spec.h"
#include "pipeline/product_hosts.h"
#include "pipeline/proxy/connection_test.h"
#include "pipeline/proxy/env_proxy.h"
#include "support/http_test_server.h"
#include "support/loopback_listener.h"
#include "support/test_proxies.h"

namespace tolvarin::proxy {
namespace {

using test::HttpTestServer;
using test::TestResponse;

// Answers every request with one scripted outcome and keeps the request.
class ScriptedClient final : public http::HttpClient {
public:
    explicit ScriptedClient(std::expected<http::HttpResponse, http::HttpError> outcome) : outcome_(outcome) {}
    std::expected<http::HttpResponse, http::HttpError> send(const http::HttpRequest& request) override {
        sent.push_back(request);
        // Returns a copy, so the outcome is still there for a further request.
        return outcome_;
    }
    std::vector<http::HttpRequest> sent;

private:
    std::expected<http::HttpResponse, http::HttpError> outcome_;
};

std::vector<std::string> services_of(const std::vector<ProxyCheck>& checks) {
    std::vector<std::string> names;
    for (const ProxyCheck& c : checks) names.push_back(c.service);
    return names;
}

// The order check_all must keep; the tests below read its result by position and rely on it.
const std::vector<std::string> kServices = {"OpenAI", "Anthropic", "Tolvarin downloads"};

TEST(CheckOne, TurnsEachOutcomeIntoALine) {
    using Outcome = std::expected<http::HttpResponse, http::HttpError>;
    struct Case {
        const char* name;
        Outcome outcome;
        std::optional<std::string> error;
    };
    // A 401 or 404 proves that the service was reached, which is all the check asks, so both count
    // as success. A 407 comes from the proxy and is a failure. Text from a proxy error passes
    // unchanged, while text from a general failure has anything shaped like a key cut out: "bad
    // sk-abcdefghijkl here" becomes "bad [redacted] here".
    const Case cases[] = {
        {"success", http::HttpResponse{200, "{}"}, std::nullopt},
        {"no API key sent", http::HttpResponse{401, ""}, std::nullopt},
        {"not found still answered", http::HttpResponse{404, ""}, std::nullopt},
        {"proxy wants credentials", http::HttpResponse{407, ""}, "the proxy asked for a username and password"},
        {"time-out", std::unexpected(http::HttpError::timeout()), "no answer within 15 seconds"},
        {"proxy text unchanged", std::unexpected(http::HttpError::proxy("the proxy p:1 is not valid")),
         "the proxy p:1 is not valid"},
        {"library text without keys", std::unexpected(http::HttpError::failed("bad sk-abcdefghijkl here")),
         "bad [redacted] here"},
    };
    auto network = test::manual_network("http://proxy.corp:3128");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedClient client(c.outcome);
        const ProxyCheck check = check_one("OpenAI", "https://api.openai.com/v1/models", *network, client);
        // A case without an error text is a success, so ok is derived from it. The extra
        // parentheses keep the macro from splitting its arguments at the commas inside the braces.
        EXPECT_EQ(check, (ProxyCheck{"OpenAI", !c.error, "proxy.corp:3128", c.error}));
        ASSERT_EQ(client.sent.size(), 1u);
        EXPECT_EQ(client.sent[0].method, http::HttpMethod::Get);
        // No headers means that no API key leaves the program, which is why a 401 is an expected
        // answer.
        EXPECT_TRUE(client.sent[0].headers.empty());
        EXPECT_TRUE(client.sent[0].body.empty());
        EXPECT_EQ(client.sent[0].timeout, std::chrono::seconds(15));
    }
}

TEST(CheckAll, ReachesEachServiceThroughTheProxyInOrder) {
    HttpTestServer apis(TestResponse::text(401, R"({"error":"no key"})"));
    HttpTestServer downloads(TestResponse::text(404, "no releases yet"));
    test::ConnectProxy proxy;
    // Names under .test are reserved for testing and are not found in public DNS, so an answer for
    // them shows that the proxy carried the request.
    const ServiceEndpoints endpoints{apis.url_as("openai.test"), apis.url_as("anthropic.test"),
                                     downloads.url_as("downloads.test")};
    const std::string via = "127.0.0.1:" + std::to_string(proxy.port());

    auto checks = check_all(test::manual_network(test::loopback_proxy("http", proxy.port())), endpoints);
    ASSERT_TRUE(checks);
    EXPECT_EQ(*checks, (std::vector<ProxyCheck>{{"OpenAI", true, via, std::nullopt},
                                                {"Anthropic", true, via, std::nullopt},
                                                {"Tolvarin downloads", true, via, std::nullopt}}));
    EXPECT_EQ(proxy.requests().size(), 3u);
    // The download line asks for the root of its host, not for a file.
    EXPECT_EQ(downloads.requests().at(0).target, "/");
}

TEST(CheckAll, NoProxyNamingTheDownloadHostMakesThatLineDirect) {
    HttpTestServer apis(TestResponse::text(401, ""));
    test::ConnectProxy proxy;
    const std::map<std::string, std::string> env = {
        {"HTTP_PROXY", test::loopback_proxy("http", proxy.port())}, {"NO_PROXY", "downloads.test"}};
    // The reader owns a copy of the map and so does not depend on the life of the local one. The
    // inner callback borrows that copy just for the from_env call.
    auto network = std::make_shared<Network>([env] {
        SystemProxy reading;
        reading.routes = *from_env([&](std::string_view name) -> std::optional<std::string> {
            auto it = env.find(std::string(name));
            // A variable that is not in the map must read as unset, not as an empty string.
            return it == env.end() ? std::nullopt : std::optional(it->second);
        });
        reading.origin = ProxyOrigin::Environment;
        return reading;
    });
    const ServiceEndpoints endpoints{apis.url_as("openai.test"), apis.url_as("anthropic.test"),
                                     apis.url_as("downloads.test")};
    auto checks = check_all(network, endpoints);
    ASSERT_TRUE(checks);
    // Stops the test before the indexing below if a line is missing or out of place.
    ASSERT_EQ(services_of(*checks), kServices);
    EXPECT_TRUE((*checks)[0].ok && (*checks)[1].ok);
    EXPECT_EQ((*checks)[0].via, "127.0.0.1:" + std::to_string(proxy.port()));
    EXPECT_EQ((*checks)[2].via, std::nullopt);
    // Direct, "downloads.test" does not resolve on this computer.
    EXPECT_FALSE((*checks)[2].ok);
    EXPECT_TRUE((*checks)[2].error && !(*checks)[2].error->empty());
    // Two of the three lines went through the proxy; the third never reached it, which confirms
    // the empty via.
    EXPECT_EQ(proxy.requests().size(), 2u);
}

TEST(CheckAll, ExplainsProxyFailuresOnEveryLine) {
    test::LoopbackListener gone([](int, const test::StopFlag&) {});
    // The port is noted while the listener is open and then closed, so connecting to it is
    // refused.
    const std::uint16_t gone_port = gone.port();
    gone.stop();
    test::ConnectProxy guarded({.credentials = test::ProxyCredentials{"alice", "right"}, .refuse_connect = 0});
    HttpTestServer apis(TestResponse::text(200, ""));

    struct Case {
        const char* name;
        std::uint16_t proxy_port;
        ServiceEndpoints endpoints;
        std::string error;
    };
    const std::string guarded_address = "127.0.0.1:" + std::to_string(guarded.port());
    // The same missing credentials show up in two ways. For a plain http address the proxy's 407
    // arrives as an ordinary response and gets the short text. For https the client must first
    // open a tunnel with CONNECT, so the refusal arrives as a client error, whose text names the
    // proxy and the settings page.
    const Case cases[] = {
        {"unreachable proxy", gone_port,
         {"https://api.openai.test", "https://api.anthropic.test", "https://downloads.test"},
         "could not reach the proxy 127.0.0.1:" + std::to_string(gone_port) + " (connection refused)"},
        {"credentials missing, plain requests", guarded.port(),
         {apis.url_as("openai.test"), apis.url_as("anthropic.test"), apis.url_as("downloads.test")},
         "the proxy asked for a username and password"},
        {"credentials missing, tunnels", guarded.port(),
         {"https://api.openai.test", "https://api.anthropic.test", "https://downloads.test"},
         "the proxy " + guarded_address + " asked for a username and password; enter them in Settings › Network"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto checks = check_all(test::manual_network(test::loopback_proxy("http", c.proxy_port)), c.endpoints);
        ASSERT_TRUE(checks);
        ASSERT_EQ(services_of(*checks), kServices);
        for (const ProxyCheck& check : *checks) {
            EXPECT_FALSE(check.ok);
            // The proxy is named on failed lines too, so the user sees which one was tried.
            EXPECT_EQ(check.via, "127.0.0.1:" + std::to_string(c.proxy_port));
            EXPECT_EQ(check.error, c.error);
        }
    }
    // The guarded proxy let nothing through to the server, not even the plain requests.
    EXPECT_TRUE(apis.requests().empty());
}

// A missing via or error is written as null and its key is kept, so readers find the same four
// members in both outcomes.
TEST(ProxyCheckJson, WritesMembersInOrder) {
    EXPECT_EQ(json::dump_compact(to_json(ProxyCheck{"OpenAI", true, std::nullopt, std::nullopt})),
              R"({"service":"OpenAI","ok":true,"via":null,"error":null})");
    EXPECT_EQ(json::dump_compact(to_json(ProxyCheck{"Anthropic", false, "p:8080", "no answer within 15 seconds"})),
              R"({"service":"Anthropic","ok":false,"via":"p:8080","error":"no answer within 15 seconds"})");
}

TEST(ProductEndpoints, TheDownloadLineAsksTheRootOfTheHostEveryModelComesFrom) {
    // Ties the checked host to the models: if one of them moved to another host, the check would
    // report on a host the download does not use.
    const std::string host = ServiceEndpoints::product().downloads;
    EXPECT_EQ(host, "https://huggingface.co");
    std::vector<whisper_model::ModelSpec> models = whisper_model::ModelSpec::pinned_set();
    models.push_back(whisper_model::ModelSpec::writer_model());
    for (const auto& model : models) {
        SCOPED_TRACE(model.name);
        // The added slash makes the host match as a whole, so a longer host name that merely
        // begins with the same text does not pass.
        EXPECT_TRUE(model.url.starts_with(host + "/")) << model.url;
    }
}

TEST(ProductEndpoints, AddressOriginKeepsSchemeHostAndPort) {
    struct Case {
        std::string_view url;
        std::string_view origin;
    };
    // The origin ends before the first slash behind "://". An address without a path is its own
    // origin, and text without a scheme comes back whole, even if it holds a slash.
    const Case cases[] = {
        {"https://huggingface.co/a/b.bin", "https://huggingface.co"},
        {"http://127.0.0.1:8080/models/x", "http://127.0.0.1:8080"},
        {"https://host.example", "https://host.example"},
        {"no scheme/at all", "no scheme/at all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(address_origin(c.url), c.origin);
    }
}

}  // namespace
}  // namespace tolvarin::proxy
