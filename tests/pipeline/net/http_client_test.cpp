/*
 * Runs the blocking HTTP client, the agents it picks by route and their pooled curl handles
 * against loopback servers and proxies. The client tests script a server or proxy, send through a
 * new client, and compare what the caller gets back, often together with what the far side
 * recorded. Proxy tests use host names under .test, which public DNS does not resolve, so a
 * response from the server shows that the proxy dealt with the name. The last two tests go below
 * the client and query Agents and Agent directly, without sending a request.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "net_test_helpers.h"
#include "pipeline/http/curl_http_client.h"
#include "pipeline/http/easy_pool.h"
#include "support/http_test_server.h"
#include "support/loopback_listener.h"
#include "support/test_proxies.h"

namespace tolvarin::http {
namespace {

using test::HttpTestServer;
using test::TestResponse;

// Sets only the URL and the timeout. The method stays at the default of HttpRequest, which goes
// out as GET.
HttpRequest get(std::string url, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    HttpRequest request;
    request.url = std::move(url);
    request.timeout = timeout;
    return request;
}

// A port nothing listens on any more.
std::uint16_t closed_port() {
    // Binding first and then stopping yields a port the system had free, so a later connect is
    // refused at once instead of waiting for a timeout. The port is read while the listener is
    // still up.
    test::LoopbackListener listener([](int, const test::StopFlag&) {});
    const std::uint16_t port = listener.port();
    listener.stop();
    return port;
}

// A 4xx or 5xx status is not a failed send: the caller gets a response and has to look at its
// status. An error value would end the test at the first ASSERT_TRUE.
TEST(BlockingHttpClient, ReturnsEveryFinalStatusWithItsBody) {
    struct Case {
        const char* name;
        int status;
        test::HeaderList headers;
    };
    const Case cases[] = {
        {"success", 200, {}},
        {"unauthorized", 401, {}},
        {"not found", 404, {}},
        {"server error", 500, {}},
        {"redirect is not followed", 302, {{"Location", "/elsewhere"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The body carries the case name, so that an error page made up by the client, or an
        // emptied body, would not match.
        TestResponse scripted = TestResponse::text(c.status, "body of " + std::string(c.name));
        // Only the 302 case has a header here. Its Location points back at the same server, where
        // a client that follows redirects would show up with a second request.
        scripted.headers = c.headers;
        HttpTestServer server(scripted);
        BlockingHttpClient client(test::direct_network());
        auto response = client.send(get(server.url("/v1/models")));
        ASSERT_TRUE(response) << response.error().text;
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->body, "body of " + std::string(c.name));
        // One request means that the redirect was not followed and that the 500 was not retried.
        EXPECT_EQ(server.requests().size(), 1u);
    }
}

// Sends three requests in a row and looks at the server's record only afterwards. The order
// matters: the POST with headers and a large body goes first, so that anything left on the handle
// would show in the two smaller requests after it.
TEST(BlockingHttpClient, SendsMethodHeadersAndBodyAsGiven) {
    HttpTestServer server(TestResponse::text(200, "ok"));
    BlockingHttpClient client(test::direct_network());

    // Large enough that the library asks "Expect: 100-continue" first.
    std::string body(2 * 1024 * 1024, 'x');
    // Puts a NUL, a line break and a dash at offset 10. The explicit length of 4 is needed because
    // a std::string built from the bare literal would end at the NUL. Four bytes replace four, so
    // the body stays at 2 MiB; a client that measured it as a C string would send only 10 bytes.
    body.replace(10, 4, std::string("\0\r\n-", 4));
    HttpRequest post;
    post.method = HttpMethod::Post;
    post.url = server.url("/v1/audio/transcriptions");
    post.headers = {{"X-First", "1"}, {"Authorization", "Bearer k"}, {"X-Last", "3"}};
    post.body = body;
    ASSERT_TRUE(client.send(post));

    // A POST without a body must still go out as a POST that declares a length of 0, and must not
    // send the 2 MiB of the request before it again.
    HttpRequest empty_post;
    empty_post.method = HttpMethod::Post;
    empty_post.url = server.url("/empty");
    ASSERT_TRUE(client.send(empty_post));

    HttpRequest get_with_body = get(server.url("/get"));
    // A body set on a GET is left out and does not change the method, as the checks on requests[2]
    // show.
    get_with_body.body = "ignored";
    ASSERT_TRUE(client.send(get_with_body));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/audio/transcriptions");
    EXPECT_EQ(requests[0].body, body);
    std::vector<std::string> ours;
    for (const auto& [name, value] : requests[0].headers) {
        // The library adds headers of its own, such as Host, so only the ones set above are
        // collected. They are kept in the order they arrived, which makes the comparison below
        // check the order as well.
        if (name.starts_with("X-") || name == "Authorization") ours.push_back(name + "=" + value);
    }
    EXPECT_EQ(ours, (std::vector<std::string>{"X-First=1", "Authorization=Bearer k", "X-Last=3"}));

    // The same pooled handle carries all three: nothing of an earlier
    // request may stick to a later one.
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[1].header("Content-Length"), "0");
    EXPECT_EQ(requests[1].header("X-First"), "");
    EXPECT_EQ(requests[1].header("Authorization"), "");

    EXPECT_EQ(requests[2].method, "GET");
    EXPECT_EQ(requests[2].body, "");
    EXPECT_EQ(requests[2].header("X-Last"), "");
    // A single connection for all three requests confirms that the handle was reused. Without
    // that, the checks for leftovers would prove nothing.
    EXPECT_EQ(server.connections(), 1u);
}

// The 300 ms cover the body as well as the wait for the head. A client that stopped its clock once
// the head had arrived would pass the first case and hang in the second.
TEST(BlockingHttpClient, TimeOutCoversTheWholeExchange) {
    struct Case {
        const char* name;
        TestResponse scripted;
    };
    TestResponse silent;
    silent.hang = true;
    TestResponse stalls_in_body = TestResponse::text(200, "");
    stalls_in_body.hang_after_head = true;
    // Announces 100 bytes that never follow, so the client has to go on waiting and cannot take
    // the empty body as complete.
    stalls_in_body.declared_length = 100;
    const Case cases[] = {{"no head", silent}, {"head but no body", stalls_in_body}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpTestServer server(c.scripted);
        BlockingHttpClient client(test::direct_network());
        const auto start = std::chrono::steady_clock::now();
        auto response = client.send(get(server.url("/"), std::chrono::milliseconds(300)));
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error(), HttpError::timeout());
        // A loose bound that leaves room for a slow machine, yet lies well below the 10 s default
        // of get(), so it would notice if the 300 ms were ignored.
        EXPECT_LT(took, std::chrono::seconds(5));
    }
}

// The limit is inclusive: exactly kMaxResponseBody bytes arrive whole, while one byte more fails
// the send instead of returning a shortened body.
TEST(BlockingHttpClient, ReadsBodiesUpTo32MiB) {
    TestResponse at_limit;
    at_limit.generated_size = kMaxResponseBody;
    at_limit.pattern = "0123456789abcdef";
    HttpTestServer fits(at_limit);
    BlockingHttpClient client(test::direct_network());
    // 32 MiB through the sanitizers on a loaded machine can take a while.
    constexpr std::chrono::seconds kWhole(120);
    auto response = client.send(get(fits.url("/"), kWhole));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body.size(), kMaxResponseBody);

    // Copies the first script and changes only the size, so the one extra byte is the sole
    // difference between success and failure.
    TestResponse over = at_limit;
    over.generated_size = kMaxResponseBody + 1;
    HttpTestServer too_big(over);
    response = client.send(get(too_big.url("/"), kWhole));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpError::Kind::Failed);
}

// The paths differ but the origin and the direct route are the same, so the second request finds
// the idle handle with its open connection, and the client still has a single agent.
TEST(BlockingHttpClient, ReusesTheConnectionOfItsRoute) {
    HttpTestServer server(TestResponse::text(200, "ok"));
    BlockingHttpClient client(test::direct_network());
    ASSERT_TRUE(client.send(get(server.url("/a"))));
    ASSERT_TRUE(client.send(get(server.url("/b"))));
    EXPECT_EQ(server.connections(), 1u);
    EXPECT_EQ(client.agents().size(), 1u);
}

TEST(BlockingHttpClient, ServesManyThreadsAtOnce) {
    HttpTestServer server(TestResponse::text(200, "ok"));
    BlockingHttpClient client(test::direct_network());
    std::atomic<int> good{0};
    {
        // The threads are joined when the vector leaves this block, so the counter and the
        // server's connection count are final before they are checked.
        std::vector<std::jthread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 25; ++i) {
                    auto r = client.send(get(server.url("/")));
                    // Tests r first, since a failed send has no status or body to read. With 8
                    // threads of 25 requests each, the count must reach 200.
                    if (r && r->status == 200 && r->body == "ok") ++good;
                }
            });
        }
    }
    EXPECT_EQ(good.load(), 200);
    // Each thread's request takes an idle handle, and with it that handle's
    // open connection, so no more connections are made than run at once.
    EXPECT_LE(server.connections(), 8u);
}

// For plain http the proxy gets the full URL as the request target and passes on just the path, so
// the two records differ in their target.
TEST(BlockingHttpClientProxy, PlainHttpGoesThroughTheProxyInAbsoluteForm) {
    HttpTestServer server(TestResponse::text(200, "models"));
    // The password holds a colon and an @ on purpose. Basic credentials are split at the first
    // colon, so the second one belongs to the password, and an @ pasted unescaped into a proxy URL
    // could be taken for the end of the credentials.
    test::ConnectProxy proxy({.credentials = test::ProxyCredentials{"alice", "p:ss@1"}});
    BlockingHttpClient client(
        test::manual_network(test::loopback_proxy("http", proxy.port()), "alice", std::string("p:ss@1")));

    auto response = client.send(get(server.url_as("api.test", "/v1/models")));
    ASSERT_TRUE(response) << response.error().text;
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "models");

    const auto seen = proxy.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, server.url_as("api.test", "/v1/models"));
    EXPECT_EQ(seen[0].authorization, "Basic " + test::base64("alice:p:ss@1"));
    EXPECT_EQ(server.requests().at(0).target, "/v1/models");
}

// With plain http the proxy answers in place of the server, so its 407 reaches the caller as an
// ordinary response. A refused tunnel, by contrast, becomes an error of kind Proxy. The empty
// server record shows that the 407 came from the proxy.
TEST(BlockingHttpClientProxy, PlainRequestRefusedByTheProxyIsAResponse) {
    HttpTestServer server(TestResponse::text(200, "models"));
    test::ConnectProxy proxy({.credentials = test::ProxyCredentials{"alice", "right"}});
    BlockingHttpClient client(test::manual_network(test::loopback_proxy("http", proxy.port())));
    auto response = client.send(get(server.url_as("api.test", "/v1/models")));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->status, 407);
    EXPECT_TRUE(server.requests().empty());
}

// For https the proxy sees only CONNECT with host and port: the path stays inside the tunnel, and
// the name arrives unresolved. Because the tunnel itself was opened, the later failure is of kind
// Failed and not Proxy.
TEST(BlockingHttpClientProxy, HttpsTunnelsThroughConnectWithTheTargetName) {
    // The target hangs up at once, so the TLS handshake fails after the tunnel.
    test::LoopbackListener target([](int, const test::StopFlag&) {});
    test::ConnectProxy proxy;
    BlockingHttpClient client(test::manual_network(test::loopback_proxy("http", proxy.port())));
    auto response = client.send(get("https://api.test:" + std::to_string(target.port()) + "/v1/models"));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind, HttpError::Kind::Failed);
    const auto seen = proxy.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "CONNECT");
    EXPECT_EQ(seen[0].target, "api.test:" + std::to_string(target.port()));
}

// The text depends on what was configured as well as on the proxy's answer. With no user name the
// user is told to enter credentials; with one, even without a password, the credentials count as
// not accepted.
TEST(BlockingHttpClientProxy, TunnelRefusalsNameTheProxy) {
    struct Case {
        const char* name;
        test::ConnectProxyOptions proxy;
        std::string username;
        std::optional<std::string> password;
        std::string expected;  // after "the proxy 127.0.0.1:<port> "
    };
    const Case cases[] = {
        {"credentials asked for, none configured",
         {.credentials = test::ProxyCredentials{"alice", "right"}},
         "",
         std::nullopt,
         "asked for a username and password; enter them in Settings › Network"},
        {"credentials configured but wrong",
         {.credentials = test::ProxyCredentials{"alice", "right"}},
         "alice",
         "wrong-hunter2",
         "did not accept the username and password"},
        {"user name without password",
         {.credentials = test::ProxyCredentials{"alice", "right"}},
         "alice",
         std::nullopt,
         "did not accept the username and password"},
        {"refused for another reason", {.credentials = std::nullopt, .refuse_connect = 403}, "", std::nullopt,
         "refused the connection ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ConnectProxy proxy(c.proxy);
        BlockingHttpClient client(
            test::manual_network(test::loopback_proxy("http", proxy.port()), c.username, c.password));
        // The URL has to be https, because a plain http request would get the proxy's refusal back
        // as a response. The target is never contacted, since no case lets the tunnel open.
        auto response = client.send(get("https://api.test:443/v1/models"));
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind, HttpError::Kind::Proxy);
        const std::string prefix = "the proxy 127.0.0.1:" + std::to_string(proxy.port()) + " ";
        // Compares only the start, because the text for the 403 case goes on after the opening
        // bracket.
        EXPECT_TRUE(response.error().text.starts_with(prefix + c.expected)) << response.error().text;
        // The wrong password of the second case contains this word, so finding it would mean that
        // the password leaked into the message.
        EXPECT_EQ(response.error().text.find("hunter2"), std::string::npos);
    }
}

// Covers proxies that cannot be reached at all, so no proxy is started. The .invalid names are
// reserved and do not resolve, and the closed port refuses connections.
TEST(BlockingHttpClientProxy, UnreachableOrUnknownProxiesAreNamed) {
    const std::uint16_t port = closed_port();
    struct Case {
        const char* name;
        std::string proxy;
        HttpError::Kind kind;
        std::string text_start;
    };
    const Case cases[] = {
        {"http proxy refusing connections", "http://127.0.0.1:" + std::to_string(port), HttpError::Kind::Proxy,
         "could not reach the proxy 127.0.0.1:" + std::to_string(port) + " (connection refused)"},
        {"socks5h proxy refusing connections", "socks5h://127.0.0.1:" + std::to_string(port), HttpError::Kind::Proxy,
         "could not reach the proxy 127.0.0.1:" + std::to_string(port) + " (connection refused)"},
        {"http proxy name not found", "http://proxy.invalid:3128", HttpError::Kind::Proxy,
         "could not find the proxy proxy.invalid:3128"},
        {"socks5h proxy name not found", "socks5h://proxy.invalid:1080", HttpError::Kind::Proxy,
         "could not find the proxy proxy.invalid:1080"},
        // This computer also resolves the target for socks5, so the lookup
        // failure is not pinned on the proxy.
        {"socks5 proxy name not found", "socks5://proxy.invalid:1080", HttpError::Kind::Failed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Credentials are configured for each case, so that the check for a leaked password below
        // has something to find.
        BlockingHttpClient client(test::manual_network(c.proxy, "alice", std::string("hunter2-secret")));
        auto response = client.send(get("https://api.test/v1/models"));
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind, c.kind) << response.error().text;
        EXPECT_TRUE(response.error().text.starts_with(c.text_start)) << response.error().text;
        // The socks5 case has an empty text_start, which matches any text, so this makes sure that
        // it reports something at all.
        EXPECT_FALSE(response.error().text.empty());
        EXPECT_EQ(response.error().text.find("hunter2"), std::string::npos);
    }
}

// With socks5h the proxy is handed the name itself. Had this computer resolved it, the recorded
// target would be an address, or the lookup of api.test would have failed.
TEST(BlockingHttpClientProxy, Socks5hLetsTheProxyResolveTheTarget) {
    HttpTestServer server(TestResponse::text(200, "via socks"));
    struct Case {
        const char* name;
        std::optional<test::ProxyCredentials> required;
        std::string username;
        std::optional<std::string> password;
    };
    const Case cases[] = {
        {"no authentication", std::nullopt, "", std::nullopt},
        {"user name and password", test::ProxyCredentials{"bob", "s w@rd"}, "bob", "s w@rd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Socks5Proxy proxy(c.required);
        BlockingHttpClient client(
            test::manual_network(test::loopback_proxy("socks5h", proxy.port()), c.username, c.password));
        auto response = client.send(get(server.url_as("api.test", "/v1/models")));
        ASSERT_TRUE(response) << response.error().text;
        EXPECT_EQ(response->body, "via socks");
        const auto seen = proxy.requests();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].target, "api.test:" + std::to_string(server.port()));
        // This proxy records the credentials as plain text, here "bob:s w@rd", and not in Base64
        // as in the HTTP proxy's record. Without authentication the record is empty.
        EXPECT_EQ(seen[0].authorization, c.required ? c.required->username + ":" + c.required->password : "");
    }
}

// The loopback address is reached directly although a proxy is set by hand; the proxy's empty
// record proves it, since the body alone would look the same either way.
TEST(BlockingHttpClientProxy, LoopbackAndBypassedHostsSkipTheProxy) {
    HttpTestServer server(TestResponse::text(200, "direct"));
    test::ConnectProxy proxy;
    BlockingHttpClient client(test::manual_network(test::loopback_proxy("http", proxy.port())));
    auto response = client.send(get(server.url("/")));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, "direct");
    EXPECT_TRUE(proxy.requests().empty());
}

// An agent belongs to a route and not to a target. Two https hosts behind one proxy share an
// agent, loopback gets a direct one, and a changed proxy password counts as a new route.
TEST(Agents, KeepsOneAgentPerRouteAndAtMostEight) {
    HttpTestServer unused(TestResponse::text(200, ""));
    auto network = test::manual_network("http://proxy.corp:3128", "alice", std::string("one"));
    Agents agents(network, AgentOptions{});

    auto first = agents.for_url("https://api.openai.com/v1/models");
    auto second = agents.for_url("https://api.anthropic.com/v1/messages");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->agent, second->agent);
    EXPECT_EQ(agents.size(), 1u);

    auto direct = agents.for_url("http://127.0.0.1:11434/api/chat");
    ASSERT_TRUE(direct);
    // An empty route stands for a direct connection.
    EXPECT_FALSE(direct->route);
    EXPECT_EQ(agents.size(), 2u);

    // Starts from the current configuration so that only the password differs. Agents works with
    // the same network object, so its next lookup sees the change without being rebuilt.
    proxy::ProxyConfig changed = network->config();
    changed.password = "two";
    network->configure(changed);
    auto after_change = agents.for_url("https://api.openai.com/v1/models");
    ASSERT_TRUE(after_change);
    EXPECT_NE(after_change->agent, first->agent);
    EXPECT_EQ(after_change->route->password, "two");
    // The three are the proxy with password "one", the direct route, and the proxy with password
    // "two".
    EXPECT_EQ(agents.size(), 3u);

    // Nine more routes on top of the three above would make twelve agents, so the limit has to
    // take hold on the way. A lookup for a new route must still succeed once it is reached.
    for (int i = 0; i < 9; ++i) {
        changed.url = "http://proxy" + std::to_string(i) + ".corp:3128";
        network->configure(changed);
        ASSERT_TRUE(agents.for_url("https://api.openai.com/"));
        EXPECT_LE(agents.size(), Agents::kMaxAgents);
    }
}

TEST(Agent, PoolsHandlesByOriginAndKeepsFewIdle) {
    struct Case {
        const char* name;
        const char* first;
        const char* then;
        bool same_handle;
    };
    const Case cases[] = {
        {"same origin, other path", "http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b?q=1", true},
        {"default port written out", "http://api.test/", "http://api.test:80/v1", true},
        {"other port", "http://127.0.0.1:8080/a", "http://127.0.0.1:8081/a", false},
        {"other scheme", "http://127.0.0.1:8080/a", "https://127.0.0.1:8080/a", false},
        {"other host", "http://127.0.0.1:8080/a", "http://localhost:8080/a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new agent for each case, so its pool can hold no handle from an earlier one.
        auto agent = Agent::create(std::nullopt, AgentOptions{});
        ASSERT_TRUE(agent);
        CURL* used = nullptr;
        {
            // Destroying this object at the end of the block returns the handle to the pool.
            // Afterwards the raw pointer serves only as an address to compare.
            PooledEasy first = (*agent)->checkout(c.first);
            used = first.get();
        }
        // The first handle is idle in the pool now, so a fresh one cannot
        // have its address.
        PooledEasy then = (*agent)->checkout(c.then);
        EXPECT_EQ(then.get() == used, c.same_handle);
    }

    auto agent = Agent::create(std::nullopt, AgentOptions{});
    ASSERT_TRUE(agent);
    {
        // Holds every handle at once, which forces the pool to hand out distinct ones and leaves
        // none idle. When the vector is destroyed, kMaxIdle + 4 handles come back and the pool
        // keeps just kMaxIdle of them.
        std::vector<PooledEasy> busy;
        for (std::size_t i = 0; i < EasyPool::kMaxIdle + 4; ++i) busy.push_back((*agent)->checkout("http://a.test/"));
        EXPECT_EQ((*agent)->idle_handles(), 0u);
    }
    EXPECT_EQ((*agent)->idle_handles(), EasyPool::kMaxIdle);
}

}  // namespace
}  // namespace tolvarin::http
