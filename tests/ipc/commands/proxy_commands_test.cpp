#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/proxy/proxy_messages.h"
#include "core/secrets/secret_store_factory.h"
#include "ipc/commands/dispatch_fixture.h"
#include "pipeline/net/net_test_helpers.h"
#include "support/http_test_server.h"
#include "support/keyring_session.h"
#include "support/loopback_listener.h"
#include "support/scoped_env.h"
#include "support/test_proxies.h"

namespace tolvarin::test {
namespace {

namespace fs = std::filesystem;
namespace message = proxy::message;

json::Json proxy_input(const char* mode, std::string url, std::string username = "",
                       std::optional<std::string> password = std::nullopt, std::string bypass = "") {
    json::Json input = {{"mode", mode}, {"url", url}, {"username", username}, {"bypass", bypass}};
    input["password"] = password ? json::Json(*password) : json::Json(nullptr);
    return json::Json{{"input", input}};
}

// A port on loopback where nothing listens any more.
std::uint16_t closed_port() {
    LoopbackListener gone([](int, const StopFlag&) {});
    const std::uint16_t port = gone.port();
    gone.stop();
    return port;
}

struct ProxyCommands : DispatchFixture {
    // The core with the service addresses the connection test reaches.
    ipc::CommandDispatcher& start(const ServiceEndpoints& endpoints) {
        Deps deps = fake.deps();
        deps.endpoints = endpoints;
        fs::create_directories(root());
        core = AppCore::create(memory_settings(root()), std::move(deps));
        return d();
    }
    Called set_proxy(const json::Json& args) { return call(d(), "set_proxy", args.dump()); }
    std::optional<std::string> stored_password() const { return fake.secrets->proxy_password().value_or(std::nullopt); }
    std::size_t reports() const { return fake.sink->statuses().size(); }

    HttpTestServer apis{TestResponse::text(401, R"({"error":"no key"})")};
    HttpTestServer downloads{TestResponse::text(404, "no releases yet")};
};

TEST_F(ProxyCommands, InputChecksRefuseBeforeAnythingIsSavedOrApplied) {
    d();
    ASSERT_TRUE(set_proxy(proxy_input("manual", "http://proxy.example.com:3128", "alice", "old-password")).answer.ok);
    const json::Json settings_before = call(d(), "get_settings").body();
    const proxy::ProxyConfig config_before = fake.network->config();
    const std::size_t reported = reports();

    const std::string long_text(513, 'a');
    struct Case {
        const char* name;
        json::Json args;
        std::string message;
    };
    const Case cases[] = {
        {"manual without an address", proxy_input("manual", ""), std::string(message::kEnterAddress)},
        {"manual with a blank address", proxy_input("manual", "   "), std::string(message::kEnterAddress)},
        {"credentials in the address, even in mode none", proxy_input("none", "http://bob:pw@proxy.example.com:8080"),
         std::string(message::kCredentialsInAddress)},
        {"a lone at sign", proxy_input("system", "@proxy.example.com:8080"), std::string(message::kCredentialsInAddress)},
        {"a path", proxy_input("system", "http://proxy.example.com:8080/path"), std::string(message::kPath)},
        {"port out of range", proxy_input("none", "http://proxy.example.com:65536"), std::string(message::kPort)},
        {"unknown scheme", proxy_input("manual", "ftp://proxy.example.com:21"), message::unknown_scheme("ftp")},
        {"user name too long", proxy_input("manual", "http://p:1", long_text), std::string(message::kField)},
        {"user name with a control character", proxy_input("manual", "http://p:1", "al\x01ice"),
         std::string(message::kField)},
        {"bypass list too long", proxy_input("manual", "http://p:1", "", std::nullopt, std::string(8193, 'b')),
         std::string(message::kBypassList)},
        {"bypass list with a tab", proxy_input("manual", "http://p:1", "", std::nullopt, "a\tb"),
         std::string(message::kBypassList)},
        {"password too long", proxy_input("manual", "http://p:1", "", long_text), std::string(message::kPassword)},
        {"password with a line feed", proxy_input("manual", "http://p:1", "", "pass\nword"),
         std::string(message::kPassword)},
        {"the address is checked first", proxy_input("manual", "", long_text, long_text),
         std::string(message::kEnterAddress)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Called r = set_proxy(c.args);
        ASSERT_FALSE(r.answer.ok);
        EXPECT_EQ(r.body()["code"], "invalid_proxy");
        EXPECT_EQ(r.body()["message"], c.message);
    }
    EXPECT_EQ(call(d(), "get_settings").body(), settings_before);
    EXPECT_EQ(fake.network->config(), config_before);
    EXPECT_EQ(stored_password(), "old-password");
    EXPECT_EQ(reports(), reported);
}

TEST_F(ProxyCommands, SavedFieldsAreNormalisedAndPutIntoForceWithThePassword) {
    d();
    struct Case {
        const char* name;
        json::Json args;
        const char* url;
        const char* username;
        const char* bypass;
        std::optional<std::string> password;
    };
    const Case cases[] = {
        {"manual, fields trimmed and the list joined",
         proxy_input("manual", "  http://Proxy.Example.com:3128 ", " alice ", " pass word ",
                     "localhost\n*.corp.example,\n10.0.0.0/8"),
         "http://proxy.example.com:3128", "alice", "localhost, *.corp.example, 10.0.0.0/8", " pass word "},
        {"no password keeps the stored one", proxy_input("manual", "http://proxy.example.com:3128", "alice"),
         "http://proxy.example.com:3128", "alice", "", " pass word "},
        {"mode none keeps a valid address", proxy_input("none", "socks5://10.1.2.3:1080"), "socks5://10.1.2.3:1080", "",
         "", " pass word "},
        {"an empty password removes it", proxy_input("system", "", "", ""), "", "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t reported = reports();
        Called r = set_proxy(c.args);
        ASSERT_TRUE(r.answer.ok) << r.answer.json;
        EXPECT_EQ(r.body()["proxyMode"], c.args["input"]["mode"]);
        EXPECT_EQ(r.body()["proxyUrl"], c.url);
        EXPECT_EQ(r.body()["proxyUsername"], c.username);
        EXPECT_EQ(r.body()["proxyBypass"], c.bypass);
        EXPECT_EQ(r.body(), call(d(), "get_settings").body());
        EXPECT_EQ(reports(), reported + 1);

        EXPECT_EQ(stored_password(), c.password);
        const proxy::ProxyConfig config = fake.network->config();
        EXPECT_EQ(config.url, c.url);
        EXPECT_EQ(config.username, c.username);
        EXPECT_EQ(config.password, c.password);
        EXPECT_EQ(call(d(), "proxy_status").body()["passwordSet"], c.password.has_value());
    }
}

// The system proxy on Linux is the environment; Settings shows it whatever
// mode is saved, read afresh on every call and never with credentials.
TEST_F(ProxyCommands, StatusShowsTheEnvironmentsProxyBesideTheSavedMode) {
    std::vector<std::unique_ptr<ScopedEnv>> env;
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy",
                             "NO_PROXY", "no_proxy"}) {
        env.push_back(std::make_unique<ScopedEnv>(name, std::nullopt));
    }
    fake.network = std::make_shared<proxy::Network>();  // reads the process's environment
    ASSERT_TRUE(set_proxy(proxy_input("none", "")).answer.ok);
    EXPECT_EQ(call(d(), "proxy_status").answer.json,
              R"({"mode":"none","systemOrigin":null,"systemServer":null,"systemVariable":null,"systemBypass":[],)"
              R"("systemUnsupported":null,"passwordSet":false})");

    env.push_back(std::make_unique<ScopedEnv>("HTTPS_PROXY", "http://carol:env-secret@sys-proxy.example:8443"));
    env.push_back(std::make_unique<ScopedEnv>("NO_PROXY", "localhost,.internal"));
    Called r = call(d(), "proxy_status");
    ASSERT_TRUE(r.answer.ok) << r.answer.json;
    EXPECT_EQ(r.answer.json,
              R"({"mode":"none","systemOrigin":"environment","systemServer":"sys-proxy.example:8443",)"
              R"("systemVariable":"HTTPS_PROXY","systemBypass":["localhost",".internal"],"systemUnsupported":null,)"
              R"("passwordSet":false})");
}

TEST_F(ProxyCommands, TestProxyGoesDirectWithModeNone) {
    start(ServiceEndpoints{apis.url(), apis.url(), downloads.url()});
    ASSERT_TRUE(set_proxy(proxy_input("none", "")).answer.ok);
    const std::size_t reported = reports();

    Called r = call(d(), "test_proxy");
    ASSERT_TRUE(r.answer.ok) << r.answer.json;
    EXPECT_EQ(r.answer.json, R"([{"service":"OpenAI","ok":true,"via":null,"error":null},)"
                             R"({"service":"Anthropic","ok":true,"via":null,"error":null},)"
                             R"({"service":"Tolvarin downloads","ok":true,"via":null,"error":null}])");
    ASSERT_EQ(apis.requests().size(), 2u);
    EXPECT_EQ(apis.requests()[0].target, "/v1/models");
    ASSERT_EQ(downloads.requests().size(), 1u);
    EXPECT_EQ(downloads.requests()[0].target, "/");
    // A test saves nothing and reports nothing.
    EXPECT_EQ(reports(), reported);
}

// Loopback addresses always go direct, so the services are named hosts that
// only the proxies resolve (to loopback).
TEST_F(ProxyCommands, TestProxyGoesThroughTheSavedProxyAndExplainsItsFailures) {
    ConnectProxy guarded({.credentials = ProxyCredentials{"alice", "right-proxy-pw"}, .refuse_connect = 0});
    start(ServiceEndpoints{apis.url_as("openai.test"), apis.url_as("anthropic.test"), downloads.url_as("downloads.test")});
    const std::string via = "127.0.0.1:" + std::to_string(guarded.port());
    const std::uint16_t refusing = closed_port();
    const std::string refusing_via = "127.0.0.1:" + std::to_string(refusing);

    struct Case {
        const char* name;
        json::Json args;
        std::string via;
        std::optional<std::string> error;  // none: every service reached
    };
    const Case cases[] = {
        {"right credentials", proxy_input("manual", loopback_proxy("http", guarded.port()), "alice", "right-proxy-pw"),
         via, std::nullopt},
        {"wrong password", proxy_input("manual", loopback_proxy("http", guarded.port()), "alice", "wrong-proxy-pw"),
         via, "the proxy asked for a username and password"},
        {"refusing proxy", proxy_input("manual", loopback_proxy("http", refusing), "", ""), refusing_via,
         "could not reach the proxy " + refusing_via + " (connection refused)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(set_proxy(c.args).answer.ok);
        Called r = call(d(), "test_proxy");
        ASSERT_TRUE(r.answer.ok) << r.answer.json;
        const json::Json checks = r.body();
        ASSERT_EQ(checks.size(), 3u);
        const char* services[] = {"OpenAI", "Anthropic", "Tolvarin downloads"};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(checks[i]["service"], services[i]);
            EXPECT_EQ(checks[i]["via"], c.via);
            EXPECT_EQ(checks[i]["ok"], !c.error);
            if (c.error) {
                EXPECT_EQ(checks[i]["error"], *c.error);
            }
        }
    }
    // The password went to the proxy as credentials, never inside a URL.
    bool authorised = false;
    for (const ProxiedRequest& request : guarded.requests()) {
        EXPECT_EQ(request.target.find("proxy-pw"), std::string::npos) << request.target;
        authorised |= !request.authorization.empty();
    }
    EXPECT_TRUE(authorised);
}

// No answer, event, log line or settings file carries an API key or the
// proxy password, whatever the commands did with them.
TEST_F(ProxyCommands, NoKeyOrProxyPasswordLeavesTheStore) {
    const std::string key = "sk-leak-check-0123456789abcdef";
    const std::string password = "proxy-leak-check-pw";
    ConnectProxy guarded({.credentials = ProxyCredentials{"alice", "another-password"}, .refuse_connect = 0});
    KeyringSession session;
    Deps deps = fake.deps();
    deps.secrets = secrets::open_secret_store(dir / "data" / "keys.json", fake.known_secrets).store();
    deps.endpoints = ServiceEndpoints{"https://api.openai.test", apis.url_as("anthropic.test"), "http://127.0.0.1:9"};
    fs::create_directories(root());
    Settings defaults;
    defaults.root = root();
    core = AppCore::create(SettingsStore::load(dir / "config" / "settings.json", defaults), std::move(deps));

    std::vector<std::string> answers;
    auto run = [&](const char* name, const std::string& args) { answers.push_back(call(d(), name, args).answer.json); };
    run("set_api_key", json::Json{{"provider", "openai"}, {"key", key}}.dump());
    run("set_api_key", json::Json{{"provider", "anthropic"}, {"key", key + " with blank"}}.dump());
    run("api_key_status", "{}");
    run("set_proxy", proxy_input("manual", loopback_proxy("http", guarded.port()), "alice", password).dump());
    run("set_proxy", proxy_input("manual", "http://alice:" + password + "@proxy.example.com:1", "alice").dump());
    run("set_proxy", proxy_input("manual", loopback_proxy("http", guarded.port()), "alice", password + "\x01").dump());
    run("proxy_status", "{}");
    run("test_proxy", "{}");
    run("get_settings", "{}");

    std::vector<std::string> seen = answers;
    for (const auto& report : fake.sink->statuses()) seen.push_back(json::to_wire(report.settings).value_or(""));
    for (const AppError& error : fake.sink->errors()) seen.push_back(error.message());
    for (const std::string& line : fake.logger->lines()) seen.push_back(line);
    seen.push_back(read_file(dir / "config" / "settings.json"));
    ASSERT_GT(answers.size(), 8u);
    for (const std::string& text : seen) {
        EXPECT_EQ(text.find(key), std::string::npos) << text;
        EXPECT_EQ(text.find(password), std::string::npos) << text;
    }
    // The secrets are stored all the same.
    EXPECT_EQ(core->key_store().get(Provider::OpenAi).value_or(std::nullopt), key);
    EXPECT_EQ(core->key_store().proxy_password().value_or(std::nullopt), password);
}

}  // namespace
}  // namespace tolvarin::test
