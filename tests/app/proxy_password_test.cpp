// The manual proxy's password lives in the key store, which may be a keyring
// that loaded locked at login. What is in force when work sends requests is
// the password the keyring holds then, whoever unlocked it; and only work
// the user started, whose requests go through that proxy, asks to unlock.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/app_core.h"
#include "core/secrets/secret_store_factory.h"
#include "fakes/fake_deps.h"
#include "fakes/memory_secret_store.h"
#include "fakes/recording_logger.h"
#include "support/http_test_server.h"
#include "support/keyring_prompter.h"
#include "support/keyring_session.h"
#include "support/temp_dir.h"
#include "support/test_proxies.h"

namespace tolvarin {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "s3cret";
constexpr const char* kFolder = "20240102-0304";

// A core whose manual proxy has a user name, with its password in a
// keyring that loaded locked: the user would dismiss its prompt unless a
// case says otherwise. The jobs transcribe here and write through `writer`
// at `ollama` (no API key is read).
struct LockedProxy {
    explicit LockedProxy(TransformProvider writer = TransformProvider::Ollama,
                         std::string ollama = "http://ollama.lan:11434", std::string bypass = "") {
        fs::create_directories(root / "Inbox" / kFolder);
        EXPECT_TRUE(fake.secrets->set_proxy_password(kPassword).has_value());
        fake.secrets->lock(false);
        Settings settings;
        settings.root = root;
        settings.proxy_mode = proxy::ProxyMode::Manual;
        settings.proxy_url = "http://proxy.lan:3128";
        settings.proxy_username = "ana";
        settings.proxy_bypass = std::move(bypass);
        settings.transcription = TranscriptionEngine::Whisper;
        settings.transform_provider = writer;
        settings.ollama_base_url = std::move(ollama);
        core = AppCore::create(SettingsStore(settings), fake.deps());
    }

    // Queues the recording's job and runs it to its end.
    void run_job(JobOrigin origin = JobOrigin::User) {
        const pipeline::PipelineJob job{.root = root,
                                        .project = "Inbox",
                                        .folder = kFolder,
                                        .language = std::nullopt,
                                        .kind = RecordingType::Meeting};
        ASSERT_TRUE(core->enqueue(job, false, nullptr, origin).has_value());
        ASSERT_EQ(fake.spawner.run_all(), 1u);
    }

    std::optional<std::string> in_force() const { return fake.network->config().password; }

    test::TempDir dir;
    fs::path root = dir / "Library";
    test::FakeDeps fake{dir / "data"};
    std::shared_ptr<AppCore> core;
};

TEST(ProxyPassword, WhatIsInForceIsWhatTheKeyringHoldsNowWhoeverUnlockedIt) {
    struct Case {
        const char* name;
        std::function<void(LockedProxy&)> steps;
        int asked;
    };
    const Case cases[] = {
        {"another program unlocks the keyring, then a job",
         [](LockedProxy& p) {
             p.fake.secrets->unlock_elsewhere();
             p.run_job();
         },
         0},
        {"the job's prompt is dismissed, the keyring unlocked elsewhere, then Retry",
         [](LockedProxy& p) {
             p.run_job();
             EXPECT_EQ(p.in_force(), std::nullopt);
             p.fake.secrets->unlock_elsewhere();
             p.run_job();
         },
         1},
        {"a key saved in Settings unlocks the keyring at its prompt, then a job",
         [](LockedProxy& p) {
             p.fake.secrets->answer_unlocks(true);
             EXPECT_TRUE(p.fake.secrets->unlock().has_value());
             p.run_job();
         },
         1},
        {"the job's own prompt is answered",
         [](LockedProxy& p) {
             p.fake.secrets->answer_unlocks(true);
             p.run_job();
         },
         1},
        {"another program unlocks the keyring, then a model download",
         [](LockedProxy& p) {
             p.fake.secrets->unlock_elsewhere();
             (void)p.core->download_whisper_model();
         },
         0},
        {"another program unlocks the keyring, then a job of the watched folder's",
         [](LockedProxy& p) {
             p.fake.secrets->unlock_elsewhere();
             p.run_job(JobOrigin::Program);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LockedProxy p;
        // The start put the proxy in force without the password behind the
        // lock, and asked nothing.
        EXPECT_EQ(p.in_force(), std::nullopt);
        c.steps(p);
        EXPECT_EQ(p.in_force(), kPassword);
        EXPECT_EQ(p.fake.secrets->unlocks_asked(), c.asked);
        EXPECT_TRUE(p.core->proxy_status().password_set);
    }
}

// Whether a job asks to unlock the keyring for the proxy's password: only
// when the user started it just now and its requests go through the proxy.
TEST(ProxyPassword, OnlyAJobTheUserStartedWhoseRequestsGoThroughTheProxyAsks) {
    struct Case {
        const char* name;
        JobOrigin origin;
        TransformProvider writer;
        std::string ollama;
        std::string bypass;
        int asked;
    };
    const Case cases[] = {
        {"the user's job writes through the proxy", JobOrigin::User, TransformProvider::Ollama,
         "http://ollama.lan:11434", "", 1},
        {"the start's recovery or the watched folder", JobOrigin::Program, TransformProvider::Ollama,
         "http://ollama.lan:11434", "", 0},
        {"the local writer on this computer", JobOrigin::User, TransformProvider::Local, "http://ollama.lan:11434", "",
         0},
        {"Ollama on this computer", JobOrigin::User, TransformProvider::Ollama, "http://127.0.0.1:11434", "", 0},
        {"the writer's host bypasses the proxy", JobOrigin::User, TransformProvider::Ollama, "http://ollama.lan:11434",
         "ollama.lan", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LockedProxy p(c.writer, c.ollama, c.bypass);
        p.run_job(c.origin);
        EXPECT_EQ(p.fake.secrets->unlocks_asked(), c.asked);
        EXPECT_EQ(p.in_force(), std::nullopt);
    }
}

// The update checks, which nobody waits on at the screen, put in force what
// the keyring holds when they send, and never ask to unlock it.
TEST(ProxyPassword, TheUpdateChecksSendWhatTheKeyringHoldsWithoutAsking) {
    LockedProxy p;
    p.core->use_stored_proxy_password({"https://updates.example/latest.json"});
    EXPECT_EQ(p.in_force(), std::nullopt);
    p.fake.secrets->unlock_elsewhere();
    p.core->use_stored_proxy_password({"https://updates.example/latest.json"});
    EXPECT_EQ(p.in_force(), kPassword);
    EXPECT_EQ(p.fake.secrets->unlocks_asked(), 0);
}

// A proxy change (a Save in Network, the start's read of the keyring) that
// cannot read the password now, the keyring being locked again, leaves the
// password in force, for the update checks and for work whose unlock
// prompt the user dismissed alike.
TEST(ProxyPassword, AChangeThatCannotReadThePasswordLeavesTheOneInForce) {
    LockedProxy p;
    p.fake.secrets->unlock_elsewhere();
    p.core->use_stored_proxy_password({"https://updates.example/latest.json"});
    ASSERT_EQ(p.in_force(), kPassword);
    p.fake.secrets->lock(false);

    const proxy::ProxyInput input{.mode = proxy::ProxyMode::Manual,
                                  .url = "http://proxy.lan:3128",
                                  .username = "ana",
                                  .password = std::nullopt,
                                  .bypass = "intranet.lan"};
    ASSERT_TRUE(p.core->set_proxy(input).has_value());
    EXPECT_EQ(p.fake.network->config().bypass, "intranet.lan");
    EXPECT_EQ(p.in_force(), kPassword);
    p.core->apply_proxy();
    EXPECT_EQ(p.in_force(), kPassword);
    p.core->use_stored_proxy_password({"https://updates.example/latest.json"});
    EXPECT_EQ(p.in_force(), kPassword);
    p.run_job();
    EXPECT_EQ(p.fake.secrets->unlocks_asked(), 1);
    EXPECT_EQ(p.in_force(), kPassword);
    EXPECT_EQ(p.fake.network->config().bypass, "intranet.lan");
}

// A key store whose unlock prompt is up while `meanwhile` runs, as a Save
// in Network made while a job waits on the prompt.
class PromptWithSaveMeanwhile final : public secrets::SecretStore {
public:
    PromptWithSaveMeanwhile(std::shared_ptr<test::MemorySecretStore> inner, std::function<void()> meanwhile)
        : inner_(std::move(inner)), meanwhile_(std::move(meanwhile)) {}

    Result<std::optional<std::string>> get(Provider p) const override { return inner_->get(p); }
    Result<void> set(Provider p, std::string_view key) override { return inner_->set(p, key); }
    Result<void> clear(Provider p) override { return inner_->clear(p); }
    Result<std::optional<std::string>> proxy_password() const override { return inner_->proxy_password(); }
    Result<void> set_proxy_password(std::optional<std::string_view> password) override {
        return inner_->set_proxy_password(password);
    }
    Result<void> unlock() const override {
        if (meanwhile_) std::exchange(meanwhile_, nullptr)();
        return inner_->unlock();
    }

private:
    std::shared_ptr<test::MemorySecretStore> inner_;
    mutable std::function<void()> meanwhile_;
};

// The user types the password at a job's prompt after saving the proxy
// settings while it was up: the job sends the password typed, with the
// settings saved.
TEST(ProxyPassword, APasswordReadAfterAnUnlockWinsOverASaveMadeDuringThePrompt) {
    test::TempDir dir;
    const fs::path root = dir / "Library";
    fs::create_directories(root / "Inbox" / kFolder);
    test::FakeDeps fake(dir / "data");
    ASSERT_TRUE(fake.secrets->set_proxy_password(kPassword).has_value());
    fake.secrets->lock(true);
    std::shared_ptr<AppCore> core;
    Deps deps = fake.deps();
    deps.secrets = std::make_shared<PromptWithSaveMeanwhile>(fake.secrets, [&] {
        const proxy::ProxyInput input{.mode = proxy::ProxyMode::Manual,
                                      .url = "http://proxy.lan:3128",
                                      .username = "ana",
                                      .password = std::nullopt,
                                      .bypass = "intranet.lan"};
        EXPECT_TRUE(core->set_proxy(input).has_value());
        EXPECT_EQ(fake.network->config().password, std::nullopt);
    });
    Settings settings;
    settings.root = root;
    settings.proxy_mode = proxy::ProxyMode::Manual;
    settings.proxy_url = "http://proxy.lan:3128";
    settings.proxy_username = "ana";
    settings.transcription = TranscriptionEngine::Whisper;
    settings.transform_provider = TransformProvider::Ollama;
    settings.ollama_base_url = "http://ollama.lan:11434";
    core = AppCore::create(SettingsStore(settings), std::move(deps));

    const pipeline::PipelineJob job{.root = root,
                                    .project = "Inbox",
                                    .folder = kFolder,
                                    .language = std::nullopt,
                                    .kind = RecordingType::Meeting};
    ASSERT_TRUE(core->enqueue(job, false, nullptr, JobOrigin::User).has_value());
    ASSERT_EQ(fake.spawner.run_all(), 1u);
    EXPECT_EQ(fake.secrets->unlocks_asked(), 1);
    EXPECT_EQ(fake.network->config().password, kPassword);
    EXPECT_EQ(fake.network->config().bypass, "intranet.lan");
}

// A core whose manual proxy is `guarded` with the user name "ana", and
// whose services are all at `apis`.
std::shared_ptr<AppCore> core_behind(const test::ConnectProxy& guarded, const test::HttpTestServer& apis,
                                     const fs::path& root, Deps deps) {
    Settings settings;
    settings.root = root;
    settings.proxy_mode = proxy::ProxyMode::Manual;
    settings.proxy_url = "http://127.0.0.1:" + std::to_string(guarded.port());
    settings.proxy_username = "ana";
    deps.endpoints = {apis.url_as("openai.test"), apis.url_as("anthropic.test"), apis.url_as("downloads.test")};
    return AppCore::create(SettingsStore(settings), std::move(deps));
}

// Runs the connection test and checks that every service answered and that
// the proxy saw the user name with the password on every request.
void expect_checks_pass_with_password(AppCore& core, const test::ConnectProxy& guarded) {
    auto checks = core.check_connections();
    ASSERT_TRUE(checks.has_value());
    for (const proxy::ProxyCheck& check : *checks) {
        SCOPED_TRACE(check.service);
        EXPECT_TRUE(check.ok) << check.error.value_or("");
    }
    ASSERT_FALSE(guarded.requests().empty());
    // "ana:s3cret"
    for (const test::ProxiedRequest& request : guarded.requests())
        EXPECT_EQ(request.authorization, "Basic YW5hOnMzY3JldA==");
}

// The connection test through an authenticating proxy, after another program
// unlocked the keyring: the proxy sees the user name with the password.
TEST(ProxyPassword, TheConnectionTestSendsThePasswordAnotherProgramUnlocked) {
    test::ConnectProxy guarded({.credentials = test::ProxyCredentials{"ana", kPassword}, .refuse_connect = 0});
    test::HttpTestServer apis(test::TestResponse::text(200, ""));
    test::TempDir dir;
    test::FakeDeps fake(dir / "data");
    ASSERT_TRUE(fake.secrets->set_proxy_password(kPassword).has_value());
    fake.secrets->lock(false);
    auto core = core_behind(guarded, apis, dir / "Library", fake.deps());

    fake.secrets->unlock_elsewhere();
    expect_checks_pass_with_password(*core, guarded);
    EXPECT_EQ(fake.secrets->unlocks_asked(), 0);
}

// The same with the real keyring daemon: the password in the login keyring,
// which the daemon loaded locked from disk (a login that does not unlock
// it), and another program that unlocks it with the user's password after
// the start.
TEST(ProxyPassword, WithTheRealKeyringTheConnectionTestSendsThePasswordAnotherProgramUnlocked) {
    test::ConnectProxy guarded({.credentials = test::ProxyCredentials{"ana", kPassword}, .refuse_connect = 0});
    test::HttpTestServer apis(test::TestResponse::text(200, ""));
    test::TempDir dir;
    test::FakeDeps fake(dir / "data");
    const fs::path keys = dir / "data" / "keys.json";
    test::RecordingLogger logger;
    test::KeyringSession session;
    {
        const secrets::ProcessSecretStore earlier = secrets::open_secret_store(keys, fake.known_secrets);
        earlier.settle(logger, {});
        ASSERT_TRUE(earlier.store()->set_proxy_password(kPassword).has_value());
    }
    test::KeyringPrompter prompter;
    session.restart_locked(prompter.bus_name());
    const secrets::ProcessSecretStore opened = secrets::open_secret_store(keys, fake.known_secrets);
    opened.settle(logger, {});

    Deps deps = fake.deps();
    deps.secrets = opened.store();
    auto core = core_behind(guarded, apis, dir / "Library", std::move(deps));
    EXPECT_EQ(fake.network->config().password, std::nullopt);

    prompter.answer_with(test::KeyringSession::password());
    {
        const secrets::ProcessSecretStore other =
            secrets::open_secret_store(dir / "other" / "keys.json", std::make_shared<logging::KnownSecrets>());
        ASSERT_TRUE(other.store()->unlock().has_value());
    }
    ASSERT_FALSE(prompter.expecting());

    expect_checks_pass_with_password(*core, guarded);
    EXPECT_EQ(fake.network->config().password, kPassword);
}

}  // namespace
}  // namespace tolvarin
