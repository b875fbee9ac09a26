#include "core/secrets/secret_store_factory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/log/known_secrets.h"
#include "core/secrets/api_key.h"
#include "core/secrets/file_secret_store.h"
#include "fakes/recording_logger.h"
#include "support/keyring_session.h"
#include "support/scoped_env.h"
#include "support/stand_in_secret_service.h"
#include "support/temp_dir.h"

namespace tolvarin::secrets {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

template <class F>
bool eventually(F&& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class OpenSecretStore : public ::testing::Test {
protected:
    // Opened and settled, as the program has it once its start is done.
    std::shared_ptr<SecretStore> open(std::chrono::milliseconds timeout = kSecretServiceProbeTimeout) {
        const ProcessSecretStore opened = open_secret_store(keys_, known_, timeout);
        opened.settle(logger_, {});
        return opened.store();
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
        const ProcessSecretStore opened = open_secret_store(keys, known_, 300ms);
        opened.settle(logger, {});
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
        auto store = opened.store();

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
// that went to the file meanwhile move into it at the next start.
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
    EXPECT_EQ(FileSecretStore(keys_).get(Provider::OpenAi).value(), std::nullopt);
}

// What was stored before the start is hidden from the first log line on;
// opening reads keys.json and asks nothing of the keyring, which here would
// not answer at all.
TEST_F(OpenSecretStore, OpeningReadsOnlyTheKeyFileAndKnowsItsSecrets) {
    FileSecretStore earlier(keys_);
    ASSERT_TRUE(earlier.set(Provider::Anthropic, "ant-stored-earlier-1").has_value());
    ASSERT_TRUE(earlier.set_proxy_password("pw9").has_value());
    test::KeyringSession session;
    session.freeze_keyring();

    const auto started = std::chrono::steady_clock::now();
    const ProcessSecretStore opened = open_secret_store(keys_, known_, 10s);
    EXPECT_EQ(opened.file()->proxy_password().value(), "pw9");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(known_->redact("ant-stored-earlier-1 user:pw9@proxy"), "[redacted] user:[redacted]@proxy");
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

// No keyring yet: moving a key from keys.json makes the Secret Service ask
// the user for a new keyring's password.
class KeyringPrompt : public OpenSecretStore {
protected:
    void SetUp() override {
        ASSERT_TRUE(FileSecretStore(keys_).set(Provider::OpenAi, "sk-in-the-file-1234").has_value());
    }
    std::optional<std::string> in_file(Provider p) const { return FileSecretStore(keys_).get(p).value(); }

    test::KeyringSession bus_{test::KeyringSession::Service::None};
};

// The user cancels: the key stays in the file, and nothing asks again in
// this run, neither the rest of the move nor a later change of a key.
TEST_F(KeyringPrompt, DismissedIsNotAskedAgain) {
    ASSERT_TRUE(FileSecretStore(keys_).set(Provider::Anthropic, "ant-in-the-file-1234").has_value());
    test::StandInSecretService service(bus_.address(), test::StandInSecretService::Prompt::Dismissed);
    const ProcessSecretStore opened = open_secret_store(keys_, known_);
    opened.settle(logger_, {});
    EXPECT_EQ(service.prompts(), 1);
    EXPECT_EQ(in_file(Provider::OpenAi), "sk-in-the-file-1234");
    EXPECT_EQ(in_file(Provider::Anthropic), "ant-in-the-file-1234");

    ASSERT_TRUE(opened.store()->set(Provider::OpenAiWriting, "writing-later-1234").has_value());
    ASSERT_TRUE(opened.store()->set_proxy_password("pw-later").has_value());
    EXPECT_EQ(service.prompts(), 1);
    EXPECT_EQ(in_file(Provider::OpenAiWriting), "writing-later-1234");
    EXPECT_EQ(opened.store()->get(Provider::OpenAi).value(), "sk-in-the-file-1234");
}

// The user leaves the prompt open: the key is read from the file meanwhile,
// and cancel() (the program's end) dismisses the prompt and ends the wait.
TEST_F(KeyringPrompt, LeftOpenHoldsNoReadAndEndsOnCancel) {
    std::optional<test::StandInSecretService> service;
    service.emplace(bus_.address(), test::StandInSecretService::Prompt::LeftOpen);
    const ProcessSecretStore opened = open_secret_store(keys_, known_);
    auto settled = std::async(std::launch::async, [&] { opened.settle(logger_, {}); });
    ASSERT_TRUE(eventually([&] { return service->prompts() == 1; }, 30s));

    auto read = std::async(std::launch::async, [&] { return opened.store()->get(Provider::OpenAi); });
    const bool read_went_on = read.wait_for(30s) == std::future_status::ready;
    opened.cancel();
    const bool ended = settled.wait_for(30s) == std::future_status::ready;
    const int dismissals = service->dismissals();
    // A prompt whose service leaves the bus ends too: the test does not
    // hang when cancel() failed.
    service.reset();
    ASSERT_TRUE(ended) << "the wait on the prompt outlived cancel()";
    ASSERT_TRUE(read_went_on) << "a read waited on the prompt";
    EXPECT_EQ(read.get().value(), "sk-in-the-file-1234");
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(in_file(Provider::OpenAi), "sk-in-the-file-1234");
}

// The keyring that holds the OpenAI key is locked, as the login keyring is
// after an automatic login; its Unlock shows a prompt. Each case has a bus
// and a service of its own: libsecret keeps what it learnt of a service.
class LockedKeyring : public OpenSecretStore {
protected:
    static constexpr const char* kHeld = "sk-in-the-locked-keyring-1";

    struct Run {
        test::KeyringSession bus{test::KeyringSession::Service::None};
        test::StandInSecretService service;
        ProcessSecretStore opened;
        Run(LockedKeyring& t, test::StandInSecretService::Prompt prompt)
            : service(bus.address(), prompt, {{"openai", kHeld}}), opened(open_secret_store(t.keys_, t.known_)) {
            opened.settle(t.logger_, {});
        }
        SecretStore& store() const { return *opened.store(); }
    };

    std::optional<std::string> in_file(Provider p) const { return FileSecretStore(keys_).get(p).value(); }
};

template <class T>
void expect_locked(const Result<T>& result) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), "key_store_error");
    EXPECT_EQ(result.error().text(), "locked");
    EXPECT_NE(result.error().message().find("locked keyring"), std::string::npos) << result.error().message();
}

// The start asks nothing; the key status asks to unlock once, and a key
// behind the lock never reads as not set: once unlocked it is there, once
// dismissed the status says the keyring is locked, for the rest of the run
// without asking again.
TEST_F(LockedKeyring, KeyIsNeverNotSetAndTheUnlockIsAskedOnce) {
    struct Case {
        const char* name;
        test::StandInSecretService::Prompt prompt;
        bool unlocked;
    };
    const Case cases[] = {
        {"unlocked", test::StandInSecretService::Prompt::Completed, true},
        {"dismissed", test::StandInSecretService::Prompt::Dismissed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run run(*this, c.prompt);
        EXPECT_EQ(run.service.prompts(), 0);

        const auto status = key_status(run.store());
        EXPECT_EQ(run.service.prompts(), 1);
        if (c.unlocked) {
            EXPECT_EQ(status.value(), (ApiKeyStatus{true, false, false}));
            EXPECT_EQ(run.store().get(Provider::OpenAi).value(), kHeld);
        } else {
            expect_locked(status);
            expect_locked(run.store().get(Provider::OpenAi));
        }
        (void)key_status(run.store());
        (void)run.store().proxy_password();
        EXPECT_EQ(run.service.prompts(), 1);
        EXPECT_EQ(in_file(Provider::OpenAi), std::nullopt);
    }
}

// Settings asked for the key status and the prompt is up: a job's key
// lookup waits for that prompt's outcome without a second prompt, and calls
// that need no unlock go on meanwhile.
TEST_F(LockedKeyring, ReadsWaitForTheOnePromptAndOtherCallsGoOn) {
    ASSERT_TRUE(FileSecretStore(keys_).set(Provider::Anthropic, "ant-in-the-file-1234").has_value());
    for (const bool unlock : {true, false}) {
        SCOPED_TRACE(unlock ? "unlocked" : "dismissed");
        Run run(*this, test::StandInSecretService::Prompt::LeftOpen);
        auto status = std::async(std::launch::async, [&] { return key_status(run.store()); });
        ASSERT_TRUE(eventually([&] { return run.service.prompts() == 1; }, 30s));
        auto job_read = std::async(std::launch::async, [&] { return run.store().get(Provider::OpenAi); });

        auto others = std::async(std::launch::async, [&] {
            EXPECT_EQ(run.store().get(Provider::Anthropic).value(), "ant-in-the-file-1234");
            EXPECT_EQ(run.store().proxy_password().value(), std::nullopt);
            EXPECT_TRUE(run.store().clear(Provider::OpenAiWriting).has_value());
        });
        const bool went_on = others.wait_for(30s) == std::future_status::ready;
        const bool read_waited = job_read.wait_for(200ms) == std::future_status::timeout;
        run.service.answer_open_prompts(unlock);
        ASSERT_EQ(status.wait_for(30s), std::future_status::ready);
        ASSERT_EQ(job_read.wait_for(30s), std::future_status::ready);
        ASSERT_TRUE(went_on) << "a call waited on the unlock prompt";
        EXPECT_TRUE(read_waited);
        if (unlock) {
            EXPECT_EQ(status.get().value(), (ApiKeyStatus{true, true, false}));
            EXPECT_EQ(job_read.get().value(), kHeld);
        } else {
            expect_locked(status.get());
            expect_locked(job_read.get());
        }
        EXPECT_EQ(run.service.prompts(), 1);
    }
}

// After a dismissed unlock, saving a key asks again: dismissed again, the
// key goes to the file and is what is read; unlocked, it goes into the
// keyring and leaves the file.
TEST_F(LockedKeyring, SavingAKeyAsksAgainAfterADismissal) {
    Run run(*this, test::StandInSecretService::Prompt::Dismissed);
    expect_locked(run.store().get(Provider::OpenAi));
    expect_locked(run.store().get(Provider::OpenAi));
    EXPECT_EQ(run.service.prompts(), 1);

    ASSERT_TRUE(run.store().set(Provider::OpenAi, "sk-saved-while-locked-1").has_value());
    EXPECT_EQ(run.service.prompts(), 2);
    EXPECT_EQ(in_file(Provider::OpenAi), "sk-saved-while-locked-1");
    EXPECT_EQ(run.store().get(Provider::OpenAi).value(), "sk-saved-while-locked-1");
    EXPECT_EQ(run.service.prompts(), 2);

    run.service.set_prompt(test::StandInSecretService::Prompt::Completed);
    ASSERT_TRUE(run.store().set(Provider::OpenAi, "sk-saved-once-unlocked-2").has_value());
    EXPECT_EQ(run.service.prompts(), 3);
    EXPECT_EQ(run.service.secrets().at("openai"), "sk-saved-once-unlocked-2");
    EXPECT_EQ(in_file(Provider::OpenAi), std::nullopt);
    EXPECT_EQ(run.store().get(Provider::OpenAi).value(), "sk-saved-once-unlocked-2");
}

// A keyring set to confirm deletions asks before a clear takes the key out:
// confirmed, its copy is gone; cancelled, the copy stays there, and the key
// reads as cleared all the same.
TEST_F(LockedKeyring, AClearThatTheKeyringAsksToConfirmTakesTheAnswer) {
    using Prompt = test::StandInSecretService::Prompt;
    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
        Run run(*this, Prompt::Completed);
        ASSERT_EQ(run.store().get(Provider::OpenAi).value(), kHeld);
        run.service.confirm_deletes();
        run.service.set_prompt(confirm ? Prompt::Completed : Prompt::Dismissed);

        ASSERT_TRUE(run.store().clear(Provider::OpenAi).has_value());
        EXPECT_EQ(run.service.prompts(), 2);
        EXPECT_EQ(run.service.secrets().count("openai"), confirm ? 0U : 1U);
        EXPECT_EQ(run.store().get(Provider::OpenAi).value(), std::nullopt);
        EXPECT_EQ(key_status(run.store()).value(), (ApiKeyStatus{false, false, false}));
        (void)FileSecretStore(keys_).clear(Provider::OpenAi);
    }
}

// The program's end during the prompt, whether a read or a save raised it:
// the wait ends at once, and the prompt is left to the user (dismissing it
// would bring gnome-keyring down); a save keeps its key in the file. While
// a save's prompt is up, a job reads another key unhindered.
TEST_F(LockedKeyring, CancelDuringThePromptEndsTheWaitAtOnce) {
    ASSERT_TRUE(FileSecretStore(keys_).set(Provider::Anthropic, "ant-in-the-file-1234").has_value());
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "a save" : "a read");
        Run run(*this, test::StandInSecretService::Prompt::LeftOpen);
        auto waiting = std::async(std::launch::async, [&]() -> Result<void> {
            if (save) return run.store().set(Provider::OpenAi, "sk-saved-at-the-end-1");
            auto key = run.store().get(Provider::OpenAi);
            if (!key) return fail(key.error());
            return {};
        });
        ASSERT_TRUE(eventually([&] { return run.service.prompts() == 1; }, 30s));
        auto other_read = std::async(std::launch::async, [&] { return run.store().get(Provider::Anthropic); });
        const bool read_went_on = other_read.wait_for(30s) == std::future_status::ready;

        run.opened.cancel();
        const bool ended = waiting.wait_for(5s) == std::future_status::ready;
        if (!ended) run.service.answer_open_prompts(false);
        ASSERT_TRUE(ended) << "the wait on the prompt outlived cancel()";
        ASSERT_TRUE(read_went_on) << "a read waited on the save's prompt";
        EXPECT_EQ(other_read.get().value(), "ant-in-the-file-1234");
        const Result<void> result = waiting.get();
        if (save) {
            EXPECT_TRUE(result.has_value());
            EXPECT_EQ(in_file(Provider::OpenAi), "sk-saved-at-the-end-1");
        } else {
            expect_locked(result);
        }
        EXPECT_EQ(run.service.dismissals(), 0);
        // Nothing waits on the keyring any more.
        (void)run.store().get(Provider::OpenAi);
        EXPECT_EQ(run.service.prompts(), 1);
        (void)FileSecretStore(keys_).clear(Provider::OpenAi);
    }
}

}  // namespace
}  // namespace tolvarin::secrets
