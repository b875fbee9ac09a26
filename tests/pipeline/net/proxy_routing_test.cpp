#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "core/json/json.h"
#include "pipeline/proxy/env_proxy.h"
#include "pipeline/proxy/network.h"
#include "pipeline/proxy/proxy_status.h"
#include "pipeline/proxy/routes.h"

namespace tolvarin::proxy {
namespace {

ProxyServer server(std::string_view text) { return *parse_server(text, ProxyScheme::Http); }

std::optional<std::string> address_of(const std::optional<ProxyServer>& s) {
    if (!s) return std::nullopt;
    return s->url(Credentials::Without);
}

ProxyConfig config_of(ProxyMode mode, std::string url = "", std::string username = "",
                      std::optional<std::string> password = std::nullopt, std::string bypass = "") {
    ProxyConfig config;
    config.mode = mode;
    config.url = std::move(url);
    config.username = std::move(username);
    config.password = std::move(password);
    config.bypass = std::move(bypass);
    return config;
}

EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(std::string(name));
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

SystemProxy environment_reading(std::map<std::string, std::string> vars) {
    return env_reading(env_of(std::move(vars)));
}

TEST(RoutesForUrl, PicksTheServerBySchemeUnlessTheHostGoesDirect) {
    Routes routes;
    routes.https = server("https-proxy:3128");
    routes.http = server("socks5://http-proxy:1080");
    routes.bypass = Bypass::parse("corp.lan");
    struct Case {
        const char* name;
        const char* url;
        std::optional<std::string> expected;
    };
    const std::optional<std::string> https = "http://https-proxy:3128";
    const std::optional<std::string> http = "socks5://http-proxy:1080";
    const Case cases[] = {
        {"https URL", "https://api.openai.com/v1/models", https},
        {"scheme in capitals", "HTTPS://api.openai.com/", https},
        {"http URL", "http://example.com/x", http},
        {"any other scheme", "ws://example.com/", http},
        {"localhost with port and path", "http://localhost:8080/health", std::nullopt},
        {"localhost with a final dot", "https://localhost./", std::nullopt},
        {"a name under localhost", "http://app.localhost/", std::nullopt},
        {"127.0.0.1", "http://127.0.0.1:11434/api/chat", std::nullopt},
        {"other 127 address", "https://127.8.9.10/", std::nullopt},
        {"IPv6 loopback", "http://[::1]:9000/v1", std::nullopt},
        {"bypassed domain", "https://corp.lan/", std::nullopt},
        {"bypassed subdomain", "https://api.corp.lan/", std::nullopt},
        {"not a bypassed name", "https://mycorp.lan/", https},
        {"user info does not hide the host", "https://127.0.0.1@example.com/", https},
        {"not a URL", "not a url", std::nullopt},
        {"no host", "file:///etc/hosts", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(address_of(routes.for_url(c.url)), c.expected);
    }
}

TEST(FromEnv, ReadsTheConventionalVariables) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> vars;
        bool found;
        std::optional<std::string> https;
        std::optional<std::string> http;
        const char* direct_host;  // a host the bypass lets through, or ""
    };
    const Case cases[] = {
        {"only HTTPS_PROXY serves http too", {{"HTTPS_PROXY", "p1:3128"}}, true, "http://p1:3128", "http://p1:3128",
         ""},
        {"only http_proxy serves https too", {{"http_proxy", "p2:8080"}}, true, "http://p2:8080", "http://p2:8080", ""},
        {"each route its own variable",
         {{"HTTPS_PROXY", "s:1"}, {"HTTP_PROXY", "h:2"}},
         true,
         "http://s:1",
         "http://h:2",
         ""},
        {"blank value skipped for the next",
         {{"HTTPS_PROXY", "  "}, {"https_proxy", "lower:3128"}},
         true,
         "http://lower:3128",
         "http://lower:3128",
         ""},
        {"ALL_PROXY before the other route",
         {{"ALL_PROXY", "socks5://all:1080"}, {"HTTP_PROXY", "h:2"}},
         true,
         "socks5://all:1080",
         "http://h:2",
         ""},
        {"unparsable value leaves no route", {{"HTTPS_PROXY", "ftp://x"}}, true, std::nullopt, std::nullopt, ""},
        {"NO_PROXY alone is no proxy", {{"NO_PROXY", "corp.lan"}}, false, std::nullopt, std::nullopt, ""},
        {"nothing set", {}, false, std::nullopt, std::nullopt, ""},
        {"NO_PROXY bypass", {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", "corp.lan"}}, true, "http://p:1", "http://p:1",
         "api.corp.lan"},
        {"blank NO_PROXY falls to no_proxy",
         {{"HTTPS_PROXY", "p:1"}, {"NO_PROXY", " "}, {"no_proxy", "*.internal"}},
         true,
         "http://p:1",
         "http://p:1",
         "a.internal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Routes> routes = from_env(env_of(c.vars));
        ASSERT_EQ(routes.has_value(), c.found);
        if (!routes) continue;
        EXPECT_EQ(address_of(routes->https), c.https);
        EXPECT_EQ(address_of(routes->http), c.http);
        if (*c.direct_host) {
            EXPECT_TRUE(routes->bypass.matches(c.direct_host));
        }
    }
}

TEST(FromEnv, StarInNoProxySendsEverythingDirect) {
    const auto routes = from_env(env_of({{"HTTPS_PROXY", "p:3128"}, {"NO_PROXY", "*"}}));
    ASSERT_TRUE(routes);
    EXPECT_FALSE(routes->for_url("https://api.openai.com/"));
    EXPECT_FALSE(routes->for_url("http://example.com/"));
}

TEST(NetworkRoute, LoopbackGoesDirectInEveryMode) {
    Network system_mode([] { return environment_reading({{"ALL_PROXY", "http://p:3128"}}); });
    Network manual_mode;
    manual_mode.configure(config_of(ProxyMode::Manual, "http://p:3128"));
    for (Network* network : {&system_mode, &manual_mode}) {
        for (const char* url : {"http://localhost:1234/x", "https://127.0.0.1/", "http://[::1]:80/"}) {
            SCOPED_TRACE(url);
            EXPECT_FALSE(network->route(url));
        }
        EXPECT_EQ(address_of(network->route("https://api.anthropic.com/v1/models")), "http://p:3128");
    }
}

TEST(NetworkRoute, ManualModeCarriesTheSavedCredentials) {
    struct Case {
        const char* name;
        ProxyConfig config;
        std::optional<std::string> expected;  // url with credentials
    };
    const Case cases[] = {
        {"user name and password", config_of(ProxyMode::Manual, "http://proxy.corp:3128", " alice ", "p@ss"),
         "http://alice:p%40ss@proxy.corp:3128"},
        {"empty stored password gives the user name alone",
         config_of(ProxyMode::Manual, "http://proxy.corp:3128", "alice", ""), "http://alice@proxy.corp:3128"},
        {"no user name, no credentials", config_of(ProxyMode::Manual, "http://proxy.corp:3128", "  ", "pw"),
         "http://proxy.corp:3128"},
        {"unparsable address goes direct", config_of(ProxyMode::Manual, "ftp://proxy.corp"), std::nullopt},
        {"mode none ignores the address", config_of(ProxyMode::None, "http://proxy.corp:3128"), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Network network([] { return SystemProxy{}; });
        network.configure(c.config);
        auto route = network.route("https://api.openai.com/");
        EXPECT_EQ(route ? std::optional(route->url(Credentials::With)) : std::nullopt, c.expected);
    }
}

TEST(NetworkChildEnv, HandsTheRouteToChildProcesses) {
    Network network([] { return SystemProxy{}; });
    network.configure(config_of(ProxyMode::Manual, "http://proxy.corp:3128", "alice", "p w",
                                "corp.lan, *.internal, *foo*, .dot.lan"));
    const std::string value = "http://alice:p%20w@proxy.corp:3128";
    const std::string no_proxy = "localhost,127.0.0.1,::1,corp.lan,*.internal,.dot.lan";
    const std::vector<EnvChange> expected = {
        {"HTTPS_PROXY", value}, {"https_proxy", value},        {"HTTP_PROXY", value},
        {"http_proxy", value},  {"ALL_PROXY", std::nullopt}, {"all_proxy", std::nullopt},
        {"NO_PROXY", no_proxy}, {"no_proxy", no_proxy},
    };
    EXPECT_EQ(network.child_env("https://api.anthropic.com/"), expected);
}

TEST(NetworkChildEnv, DirectRoutesClearOrKeepTheVariablesByMode) {
    const std::vector<EnvChange> cleared = {
        {"HTTPS_PROXY", std::nullopt}, {"https_proxy", std::nullopt}, {"HTTP_PROXY", std::nullopt},
        {"http_proxy", std::nullopt},  {"ALL_PROXY", std::nullopt},   {"all_proxy", std::nullopt},
    };
    Network network([] { return SystemProxy{}; });

    network.configure(config_of(ProxyMode::System));
    EXPECT_TRUE(network.child_env("https://api.anthropic.com/").empty());

    network.configure(config_of(ProxyMode::None, "http://proxy.corp:3128"));
    EXPECT_EQ(network.child_env("https://api.anthropic.com/"), cleared);

    network.configure(config_of(ProxyMode::Manual, "not a proxy at all"));
    EXPECT_EQ(network.child_env("https://api.anthropic.com/"), cleared);

    network.configure(config_of(ProxyMode::Manual, "http://proxy.corp:3128"));
    EXPECT_EQ(network.child_env("http://127.0.0.1:8080/"), cleared);
}

TEST(NetworkSystem, ReadsTheSystemAtMostEveryTenSeconds) {
    int reads = 0;
    auto now = std::chrono::steady_clock::time_point{};
    Network network(
        [&] {
            ++reads;
            return SystemProxy{};
        },
        [&] { return now; });

    network.system(false);
    now += std::chrono::milliseconds(9999);
    network.system(false);
    EXPECT_EQ(reads, 1);

    now += std::chrono::milliseconds(1);
    network.system(false);
    EXPECT_EQ(reads, 2);

    network.configure({});
    network.system(false);
    EXPECT_EQ(reads, 3);

    network.system(true);
    EXPECT_EQ(reads, 4);
}

TEST(NetworkSystem, ACallerKeepsItsReadingAfterARefresh) {
    int reads = 0;
    Network network([&] {
        SystemProxy reading;
        reading.routes.http = server("p" + std::to_string(++reads) + ":1");
        return reading;
    });
    auto first = network.system(false);
    auto second = network.system(true);
    EXPECT_EQ(address_of(first->routes.http), "http://p1:1");
    EXPECT_EQ(address_of(second->routes.http), "http://p2:1");
}

TEST(ProxyStatusOf, ShowsTheSystemServerAsTheUserKnowsIt) {
    struct Case {
        const char* name;
        std::optional<std::string> https;
        std::optional<std::string> http;
        std::optional<std::string> shown;
    };
    const Case cases[] = {
        {"SOCKS as a URL without credentials", "socks5://u:pw@socks.corp:1080", "socks5://socks.corp:1080",
         "socks5://socks.corp:1080"},
        {"HTTP as host and port", "http://u:pw@proxy.corp:3128", std::nullopt, "proxy.corp:3128"},
        {"IPv6 host in brackets", "https://[fe80::1]:8443", std::nullopt, "[fe80::1]:8443"},
        {"http route when there is no https one", std::nullopt, "plain:8080", "plain:8080"},
        {"no server", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemProxy reading;
        if (c.https) reading.routes.https = server(*c.https);
        if (c.http) reading.routes.http = server(*c.http);
        EXPECT_EQ(ProxyStatus::of(ProxyMode::System, reading, false).system_server, c.shown);
    }
}

TEST(ProxyStatusOf, WritesItsJsonInMemberOrder) {
    SystemProxy reading = environment_reading({{"HTTPS_PROXY", "proxy.corp:3128"}, {"NO_PROXY", "Corp.lan; 10/8"}});
    EXPECT_EQ(json::dump_compact(to_json(ProxyStatus::of(ProxyMode::Manual, reading, true))),
              R"({"mode":"manual","systemOrigin":"environment","systemServer":"proxy.corp:3128",)"
              R"("systemVariable":"HTTPS_PROXY","systemBypass":["Corp.lan","10/8"],"systemUnsupported":null,)"
              R"("passwordSet":true})");
    EXPECT_EQ(json::dump_compact(to_json(ProxyStatus::of(ProxyMode::System, SystemProxy{}, false))),
              R"({"mode":"system","systemOrigin":null,"systemServer":null,"systemVariable":null,"systemBypass":[],)"
              R"("systemUnsupported":null,"passwordSet":false})");
}

// Settings names the variable the shown server came from, so the user edits
// the one that is really set.
TEST(ProxyStatusOf, NamesTheVariableOfTheShownServer) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> vars;
        std::optional<std::string> server;
        std::optional<std::string> variable;
    };
    const Case cases[] = {
        {"https route from its own variable", {{"HTTPS_PROXY", "a:1"}, {"ALL_PROXY", "b:2"}}, "a:1", "HTTPS_PROXY"},
        {"https route from ALL_PROXY", {{"ALL_PROXY", "b:2"}}, "b:2", "ALL_PROXY"},
        {"https route from the http variable", {{"http_proxy", "c:3"}}, "c:3", "http_proxy"},
        {"a blank variable is passed over", {{"HTTPS_PROXY", "  "}, {"all_proxy", "d:4"}}, "d:4", "all_proxy"},
        {"https value that does not parse: the http route shows",
         {{"HTTPS_PROXY", "ftp://x:1"}, {"HTTP_PROXY", "e:5"}},
         "e:5",
         "HTTP_PROXY"},
        {"no proxy variable", {{"NO_PROXY", "corp.lan"}}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProxyStatus status = ProxyStatus::of(ProxyMode::System, environment_reading(c.vars), false);
        EXPECT_EQ(status.system_server, c.server);
        EXPECT_EQ(status.system_variable, c.variable);
    }
}

}  // namespace
}  // namespace tolvarin::proxy
