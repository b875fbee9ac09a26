#include "core/secrets/secret_store_factory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/log/known_secrets.h"
#include "fakes/recording_logger.h"
#include "support/keyring_session.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tolvarin::secrets {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class OpenSecretStore : public ::testing::Test {
protected:
    std::shared_ptr<SecretStore> open(std::chrono::milliseconds timeout = kSecretServiceProbeTimeout) {
        return open_secret_store(keys_, logger_, known_, timeout);
    }

    test::TempDir dir_;
    fs::path keys_ = dir_ / "data" / "keys.json";
    test::RecordingLogger logger_;
    std::shared_ptr<logging::KnownSecrets> known_ = std::make_shared<logging::KnownSecrets>();
};

TEST_F(OpenSecretStore, UsesTheSecretServiceWhenItAnswers) {
    test::KeyringSession session;
    auto store = open();
    ASSERT_TRUE(store->set(Provider::Anthropic, "sk-ant-keyring-1234").has_value());
    EXPECT_EQ(store->get(Provider::Anthropic).value(), "sk-ant-keyring-1234");
    EXPECT_FALSE(fs::exists(keys_));
    EXPECT_FALSE(fs::exists(keys_.parent_path()));
    EXPECT_TRUE(logger_.lines().empty());
}

TEST_F(OpenSecretStore, FallsBackToTheKeyFileWhenNoServiceAnswers) {
    struct Case {
        const char* name;
        test::KeyringSession::Service service;
        bool bus;
        bool frozen;
    };
    const Case cases[] = {
        {"bus without a Secret Service", test::KeyringSession::Service::None, true, false},
        {"no session bus", test::KeyringSession::Service::None, false, false},
        {"service that hangs", test::KeyringSession::Service::Keyring, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const fs::path keys = dir / "data" / "keys.json";
        test::RecordingLogger logger;
        test::KeyringSession session(c.service);
        if (c.frozen) session.freeze_keyring();
        std::optional<test::ScopedEnv> no_bus;
        if (!c.bus) no_bus.emplace("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string());

        const auto started = std::chrono::steady_clock::now();
        auto store = open_secret_store(keys, logger, known_, 300ms);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

        ASSERT_TRUE(store->set(Provider::OpenAi, "sk-openai-file-1234").has_value());
        EXPECT_TRUE(fs::is_regular_file(keys));
        EXPECT_EQ(store->get(Provider::OpenAi).value(), "sk-openai-file-1234");
        ASSERT_EQ(logger.lines().size(), 1u);
        EXPECT_TRUE(logger.lines()[0].starts_with("No Secret Service answered (")) << logger.lines()[0];
        EXPECT_TRUE(logger.lines()[0].ends_with("); API keys and the proxy password are kept in " + keys.string() +
                                                " until one does"))
            << logger.lines()[0];
    }
}

// A keyring that comes up after the start is used from then on, and the keys
// that went to the file meanwhile move into it.
TEST_F(OpenSecretStore, KeyringThatStartsLateStillGetsTheKeys) {
    {
        test::KeyringSession none(test::KeyringSession::Service::None);
        auto store = open(300ms);
        ASSERT_TRUE(store->set(Provider::OpenAi, "sk-openai-early-1234").has_value());
    }
    EXPECT_TRUE(fs::is_regular_file(keys_));
    test::KeyringSession session;
    auto store = open(2s);
    EXPECT_EQ(store->get(Provider::OpenAi).value(), "sk-openai-early-1234");
    EXPECT_EQ(session.items("org.tolvarin.Secret", "key"),
              (std::multimap<std::string, std::string>{{"openai", "sk-openai-early-1234"}}));
}

// What was stored before the start is hidden from the first log line on.
TEST_F(OpenSecretStore, StoredSecretsAreKnownFromTheStart) {
    test::KeyringSession session(test::KeyringSession::Service::None);
    {
        auto earlier = open(300ms);
        ASSERT_TRUE(earlier->set(Provider::Anthropic, "ant-stored-earlier-1").has_value());
        ASSERT_TRUE(earlier->set_proxy_password("pw9").has_value());
    }
    auto fresh = std::make_shared<logging::KnownSecrets>();
    auto store = open_secret_store(keys_, logger_, fresh, 300ms);
    EXPECT_EQ(fresh->redact("ant-stored-earlier-1 user:pw9@proxy"), "[redacted] user:[redacted]@proxy");
}

// Whatever store is chosen, the secrets that pass through it become known to
// the log's redaction.
TEST_F(OpenSecretStore, SecretsPassingThroughBecomeKnown) {
    test::KeyringSession session(test::KeyringSession::Service::None);
    auto store = open();
    ASSERT_TRUE(store->set(Provider::Anthropic, "ant-style-key-1").has_value());
    ASSERT_TRUE(store->set_proxy_password("hunter2!").has_value());
    EXPECT_EQ(known_->redact("key ant-style-key-1 and password hunter2!"), "key [redacted] and password [redacted]");
}

}  // namespace
}  // namespace tolvarin::secrets
