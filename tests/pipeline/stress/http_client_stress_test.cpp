// Many threads through one client at once: direct and proxied routes, several
// origins, kept-alive, chunked and closing answers, time-outs, and proxy
// changes that replace agents while their requests still run. Built a second
// time with ThreadSanitizer, where it is the one test that runs.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/http/curl_http_client.h"
#include "pipeline/net/net_test_helpers.h"
#include "support/http_test_server.h"
#include "support/test_proxies.h"

namespace tolvarin::http {
namespace {

using namespace std::chrono_literals;
using test::HttpTestServer;
using test::TestResponse;

constexpr int kThreads = 8;
constexpr int kRequestsPerThread = 48;

// The answer for a path: the path itself as the body, framed as it asks.
TestResponse answer_for(const test::CapturedRequest& request) {
    TestResponse response = TestResponse::text(200, request.target);
    if (request.target.find("/chunked") != std::string::npos) response.framing = TestResponse::Framing::Chunked;
    if (request.target.find("/close") != std::string::npos) response.framing = TestResponse::Framing::Close;
    if (request.target.find("/missing") != std::string::npos) response.status = 404;
    if (request.target.find("/slow") != std::string::npos) response.head_delay = 400ms;
    return response;
}

struct Target {
    std::string url;
    std::string path;  // what the server sees, and so the body
    int status;
    bool times_out;
};

TEST(BlockingHttpClientStress, ManyThreadsManyRoutesAtOnce) {
    HttpTestServer first(&answer_for);
    HttpTestServer second(&answer_for);
    test::ConnectProxy http_proxy;
    test::Socks5Proxy socks_proxy;

    // Loopback addresses go direct; "api.test" only the proxies can resolve.
    auto http_network = test::manual_network(test::loopback_proxy("http", http_proxy.port()), "user0");
    BlockingHttpClient through_http(http_network);
    BlockingHttpClient through_socks(test::manual_network(test::loopback_proxy("socks5h", socks_proxy.port())));

    const std::array<Target, 7> targets{{
        {first.url("/len"), "/len", 200, false},
        {second.url("/chunked"), "/chunked", 200, false},
        {first.url("/close"), "/close", 200, false},
        {second.url("/missing"), "/missing", 404, false},
        {first.url_as("api.test", "/via-http"), "/via-http", 200, false},
        {second.url_as("api.test", "/via-socks/chunked"), "/via-socks/chunked", 200, false},
        {first.url("/slow"), "/slow", 0, true},
    }};

    std::atomic<int> wrong{0};
    std::atomic<bool> done{false};
    {
        // Every new user name is a new route and so a new agent; past eight
        // the cache is emptied while requests on the old agents still run.
        std::jthread reconfigure([&] {
            for (int i = 1; !done.load() && i < 200; ++i) {
                proxy::ProxyConfig config = http_network->config();
                config.username = "user" + std::to_string(i);
                http_network->configure(config);
                std::this_thread::sleep_for(5ms);
            }
        });
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < kRequestsPerThread; ++i) {
                    const std::size_t pick = static_cast<std::size_t>(t + i) % targets.size();
                    const Target& target = targets[pick];
                    BlockingHttpClient& client = pick == 5 ? through_socks : through_http;
                    HttpRequest request;
                    request.url = target.url;
                    request.timeout = target.times_out ? 100ms : 10s;
                    if (i % 3 == 0) {
                        request.method = HttpMethod::Post;
                        request.headers = {{"X-Thread", std::to_string(t)}};
                        request.body = std::string(1000 + i, 'b');
                    }
                    auto response = client.send(request);
                    const bool right =
                        target.times_out
                            ? !response && response.error().kind == HttpError::Kind::Timeout
                            : response && response->status == target.status && response->body == target.path;
                    if (!right) ++wrong;
                }
            });
        }
        threads.clear();
        done = true;
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_FALSE(http_proxy.requests().empty());
    EXPECT_FALSE(socks_proxy.requests().empty());
    EXPECT_LE(through_http.agents().size(), Agents::kMaxAgents);
}

}  // namespace
}  // namespace tolvarin::http
