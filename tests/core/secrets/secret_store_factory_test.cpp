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
#include <vector>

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
// after a login that did not unlock it; its Unlock shows a prompt. Each case
// has a bus and a service of its own: libsecret keeps what it learnt of a
// service.
class LockedKeyring : public OpenSecretStore {
protected:
    static constexpr const char* kHeld = "sk-in-the-locked-keyring-1";
    using Prompt = test::StandInSecretService::Prompt;

    struct Run {
        test::KeyringSession bus{test::KeyringSession::Service::None};
        test::StandInSecretService service;
        ProcessSecretStore opened;
        Run(LockedKeyring& t, Prompt prompt, const std::vector<test::StandInSecretService::Item>& items = {
                                                 {test::StandInSecretService::kOurSchema, "openai", kHeld}})
            : service(bus.address(), prompt, items), opened(open_secret_store(t.keys_, t.known_)) {
            opened.settle(t.logger_, {});
        }
        SecretStore& store() const { return *opened.store(); }
        // The keyring is unlocked once and locked again, as the service's
        // Lock call leaves it: its items' schemas are known then.
        void lock_after_an_unlock() {
            service.set_prompt(Prompt::Completed);
            ASSERT_TRUE(key_for_use(store(), Provider::OpenAi).has_value());
            service.lock();
        }
    };

    std::optional<std::string> in_file(Provider p) const { return FileSecretStore(keys_).get(p).value(); }
};

template <class T>
void expect_key_store_word(const Result<T>& result, std::string_view word) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code(), "key_store_error");
    EXPECT_EQ(result.error().text(), word);
}

template <class T>
void expect_locked(const Result<T>& result) {
    expect_key_store_word(result, "locked");
    if (!result) {
        EXPECT_NE(result.error().message().find("locked keyring"), std::string::npos) << result.error().message();
    }
}

const ApiKeyStatus kOpenAiLocked{true, false, false, {Provider::OpenAi}};

// Neither the start nor the key status asks to unlock: the status says the
// key is stored in a locked keyring, never that it is not set. Work that
// needs the key asks once: unlocked, the key is there; dismissed, the work
// hears that the keyring is locked, for the rest of the run without asking
// again. Whether the keyring stayed locked since it was loaded (its items'
// schemas unknown) or was locked later makes no difference.
TEST_F(LockedKeyring, KeyIsNeverNotSetAndOnlyWorkAsksToUnlockOnce) {
    struct Case {
        const char* name;
        bool locked_later;
        Prompt prompt;
        bool unlocked;
    };
    const Case cases[] = {
        {"locked since it was loaded, then unlocked", false, Prompt::Completed, true},
        {"locked since it was loaded, then dismissed", false, Prompt::Dismissed, false},
        {"locked later, then unlocked", true, Prompt::Completed, true},
        {"locked later, then dismissed", true, Prompt::Dismissed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run run(*this, c.prompt);
        if (c.locked_later) run.lock_after_an_unlock();
        run.service.set_prompt(c.prompt);
        const int before = run.service.prompts();
        if (!c.locked_later) {
            EXPECT_EQ(before, 0);
        }

        EXPECT_EQ(key_status(run.store()).value(), kOpenAiLocked);
        expect_locked(run.store().get(Provider::OpenAi));
        EXPECT_EQ(run.service.prompts(), before);

        const auto key = key_for_use(run.store(), Provider::OpenAi);
        EXPECT_EQ(run.service.prompts(), before + 1);
        if (c.unlocked) {
            EXPECT_EQ(key.value(), kHeld);
            EXPECT_EQ(key_status(run.store()).value(), (ApiKeyStatus{true, false, false, {}}));
        } else {
            expect_locked(key);
            expect_locked(key_for_use(run.store(), Provider::OpenAi));
            // Nothing asks for the rest of the run, and the status says so.
            EXPECT_EQ(key_status(run.store()).value(),
                      (ApiKeyStatus{true, false, false, {Provider::OpenAi}, true, {}}));
        }
        (void)proxy_password_for_use(run.store());
        EXPECT_EQ(run.service.prompts(), before + 1);
        EXPECT_EQ(in_file(Provider::OpenAi), std::nullopt);
    }
}

// A locked item found by its key alone may be another program's: once
// unlocked it shows a schema that is not ours, and it is left alone. The
// key reads as not set, a clear leaves the item there, and a save puts our
// own item beside it.
TEST_F(LockedKeyring, AnotherProgramsItemWithTheSameKeyIsLeftAlone) {
    Run run(*this, Prompt::Completed, {{"org.example.Other", "openai", "not-ours-1234567"}});
    // Locked, nobody can tell whose it is yet.
    EXPECT_EQ(key_status(run.store()).value(), kOpenAiLocked);
    EXPECT_EQ(key_for_use(run.store(), Provider::OpenAi).value(), std::nullopt);
    EXPECT_EQ(run.service.prompts(), 1);
    EXPECT_EQ(key_status(run.store()).value(), (ApiKeyStatus{false, false, false, {}}));

    ASSERT_TRUE(run.store().clear(Provider::OpenAi).has_value());
    ASSERT_TRUE(run.store().set(Provider::OpenAi, "sk-ours-after-all-1").has_value());
    EXPECT_EQ(run.service.secrets("org.example.Other"),
              (std::map<std::string, std::string>{{"openai", "not-ours-1234567"}}));
    EXPECT_EQ(run.service.secrets(), (std::map<std::string, std::string>{{"openai", "sk-ours-after-all-1"}}));
    EXPECT_EQ(run.store().get(Provider::OpenAi).value(), "sk-ours-after-all-1");
}

// A keyring that fails to unlock (its service cannot reach it, a call that
// timed out) is not the user's Cancel: the work hears what happened, and the
// next need asks again.
TEST_F(LockedKeyring, AFailedUnlockIsReportedAsSuchAndAskedAgain) {
    Run run(*this, Prompt::Completed);
    run.service.fail_unlocks(true);
    expect_key_store_word(key_for_use(run.store(), Provider::OpenAi), "keyring_failed");
    const auto again = key_for_use(run.store(), Provider::OpenAi);
    expect_key_store_word(again, "keyring_failed");
    if (!again) {
        EXPECT_EQ(again.error().message(), "The keyring that holds the API key did not answer. Try again");
    }
    EXPECT_EQ(run.service.unlock_calls(), 2);
    EXPECT_EQ(key_status(run.store()).value(), kOpenAiLocked);

    run.service.fail_unlocks(false);
    EXPECT_EQ(key_for_use(run.store(), Provider::OpenAi).value(), kHeld);
    EXPECT_EQ(run.service.unlock_calls(), 3);
    EXPECT_EQ(run.service.prompts(), 1);
}

// Work needs the key and the prompt is up: other work that needs it waits
// for that prompt's outcome without a second prompt, and everything that
// needs no unlock goes on meanwhile, the key status among them.
TEST_F(LockedKeyring, WorkWaitsForTheOnePromptAndOtherCallsGoOn) {
    ASSERT_TRUE(FileSecretStore(keys_).set(Provider::Anthropic, "ant-in-the-file-1234").has_value());
    for (const bool unlock : {true, false}) {
        SCOPED_TRACE(unlock ? "unlocked" : "dismissed");
        Run run(*this, Prompt::LeftOpen);
        auto first = std::async(std::launch::async, [&] { return key_for_use(run.store(), Provider::OpenAi); });
        ASSERT_TRUE(eventually([&] { return run.service.prompts() == 1; }, 30s));
        auto second = std::async(std::launch::async, [&] { return key_for_use(run.store(), Provider::OpenAi); });

        auto others = std::async(std::launch::async, [&] {
            EXPECT_EQ(key_status(run.store()).value(), (ApiKeyStatus{true, true, false, {Provider::OpenAi}}));
            EXPECT_EQ(run.store().get(Provider::Anthropic).value(), "ant-in-the-file-1234");
            EXPECT_EQ(run.store().proxy_password().value(), std::nullopt);
            EXPECT_TRUE(run.store().clear(Provider::OpenAiWriting).has_value());
        });
        const bool went_on = others.wait_for(30s) == std::future_status::ready;
        const bool second_waited = second.wait_for(200ms) == std::future_status::timeout;
        run.service.answer_open_prompts(unlock);
        ASSERT_EQ(first.wait_for(30s), std::future_status::ready);
        ASSERT_EQ(second.wait_for(30s), std::future_status::ready);
        ASSERT_TRUE(went_on) << "a call waited on the unlock prompt";
        EXPECT_TRUE(second_waited);
        if (unlock) {
            EXPECT_EQ(first.get().value(), kHeld);
            EXPECT_EQ(second.get().value(), kHeld);
        } else {
            expect_locked(first.get());
            expect_locked(second.get());
        }
        EXPECT_EQ(run.service.prompts(), 1);
    }
}

// A keyring that takes a search and never answers: the read waiting on it
// holds up no other call (a key keys.json holds reads at once beside it),
// and ends saying that the keyring did not answer, never that the key is
// missing. Then the keyring is left alone for a while: the next read asks
// it nothing and says the same at once, and the key status ends in words;
// only work the user starts asks it again, and reads the key once it
// answers.
TEST_F(LockedKeyring, AKeyringThatHangsHoldsUpNoOtherReadAndIsNeverAMissingKey) {
    Run run(*this, Prompt::Completed);
    ASSERT_TRUE(key_for_use(run.store(), Provider::OpenAi).has_value());
    ASSERT_TRUE(FileSecretStore(keys_).set(Provider::Anthropic, "ant-in-the-file-1234").has_value());

    run.service.hold_searches(true);
    auto hanging = std::async(std::launch::async, [&] { return run.store().get(Provider::OpenAi); });
    ASSERT_TRUE(run.service.wait_for_held_searches(1, 30s));
    EXPECT_EQ(run.store().get(Provider::Anthropic).value(), "ant-in-the-file-1234");
    EXPECT_EQ(hanging.wait_for(0s), std::future_status::timeout) << "the other read waited for the one that hangs";

    run.service.fail_held_searches();
    const auto key = hanging.get();
    expect_key_store_word(key, "keyring_failed");
    if (!key) {
        EXPECT_EQ(key.error().message(), "The keyring that holds the API key did not answer. Try again");
    }
    const int searches = run.service.searches_for("openai");
    expect_key_store_word(run.store().get(Provider::OpenAi), "keyring_failed");
    EXPECT_EQ(key_status(run.store()).value(),
              (ApiKeyStatus{false, true, false, {}, false,
                            {{Provider::OpenAi, KeySource::Keyring}, {Provider::OpenAiWriting, KeySource::Keyring}}}));
    EXPECT_EQ(run.service.searches_for("openai"), searches);

    run.service.hold_searches(false);
    EXPECT_EQ(key_for_use(run.store(), Provider::OpenAi).value(), kHeld);
}

// After a dismissed unlock, saving a key asks again: dismissed again, the
// key goes to the file and is what is read; unlocked, it goes into the
// keyring and leaves the file.
TEST_F(LockedKeyring, SavingAKeyAsksAgainAfterADismissal) {
    Run run(*this, Prompt::Dismissed);
    expect_locked(key_for_use(run.store(), Provider::OpenAi));
    expect_locked(key_for_use(run.store(), Provider::OpenAi));
    EXPECT_EQ(run.service.prompts(), 1);

    ASSERT_TRUE(run.store().set(Provider::OpenAi, "sk-saved-while-locked-1").has_value());
    EXPECT_EQ(run.service.prompts(), 2);
    EXPECT_EQ(in_file(Provider::OpenAi), "sk-saved-while-locked-1");
    EXPECT_EQ(run.store().get(Provider::OpenAi).value(), "sk-saved-while-locked-1");
    EXPECT_EQ(key_status(run.store()).value(), (ApiKeyStatus{true, false, false, {}}));
    EXPECT_EQ(run.service.prompts(), 2);

    run.service.set_prompt(Prompt::Completed);
    ASSERT_TRUE(run.store().set(Provider::OpenAi, "sk-saved-once-unlocked-2").has_value());
    EXPECT_EQ(run.service.prompts(), 3);
    EXPECT_EQ(run.service.secrets().at("openai"), "sk-saved-once-unlocked-2");
    EXPECT_EQ(in_file(Provider::OpenAi), std::nullopt);
    EXPECT_EQ(run.store().get(Provider::OpenAi).value(), "sk-saved-once-unlocked-2");
}

// A clear after a dismissed unlock needs no unlock: the locked copy stays in
// the keyring, hidden behind the cleared mark, and the key reads as not set.
TEST_F(LockedKeyring, ClearingAKeyBehindTheLockNeedsNoUnlock) {
    Run run(*this, Prompt::Dismissed);
    expect_locked(key_for_use(run.store(), Provider::OpenAi));
    ASSERT_TRUE(run.store().clear(Provider::OpenAi).has_value());
    EXPECT_EQ(run.service.prompts(), 1);
    EXPECT_EQ(key_status(run.store()).value(), (ApiKeyStatus{false, false, false, {}}));
    EXPECT_EQ(run.service.secrets().at("openai"), kHeld);
}

// A keyring set to confirm deletions asks before a clear takes the key out:
// confirmed, its copy is gone; cancelled, the copy stays there, and the key
// reads as cleared all the same. While the question is up, every other call
// goes on, a read of the same key among them.
TEST_F(LockedKeyring, AClearThatTheKeyringAsksToConfirmTakesTheAnswer) {
    ASSERT_TRUE(FileSecretStore(keys_).set(Provider::Anthropic, "ant-in-the-file-1234").has_value());
    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
        Run run(*this, Prompt::Completed);
        ASSERT_EQ(key_for_use(run.store(), Provider::OpenAi).value(), kHeld);
        run.service.confirm_deletes();
        run.service.set_prompt(Prompt::LeftOpen);

        auto cleared = std::async(std::launch::async, [&] { return run.store().clear(Provider::OpenAi); });
        ASSERT_TRUE(eventually([&] { return run.service.prompts() == 2; }, 30s));
        auto others = std::async(std::launch::async, [&] {
            EXPECT_EQ(run.store().get(Provider::Anthropic).value(), "ant-in-the-file-1234");
            EXPECT_TRUE(run.store().get(Provider::OpenAi).has_value());
            EXPECT_TRUE(key_status(run.store()).has_value());
        });
        const bool went_on = others.wait_for(30s) == std::future_status::ready;
        run.service.answer_open_prompts(confirm);
        ASSERT_EQ(cleared.wait_for(30s), std::future_status::ready);
        ASSERT_TRUE(went_on) << "a call waited on the keyring's question";
        ASSERT_TRUE(cleared.get().has_value());
        EXPECT_EQ(run.service.prompts(), 2);
        EXPECT_EQ(run.service.secrets().count("openai"), confirm ? 0U : 1U);
        EXPECT_EQ(run.store().get(Provider::OpenAi).value(), std::nullopt);
        EXPECT_EQ(key_status(run.store()).value(), (ApiKeyStatus{false, true, false, {}}));
        (void)FileSecretStore(keys_).clear(Provider::OpenAi);
    }
}

// The program's end during the prompt, whether work or a save raised it: the
// wait ends at once, and the prompt is left to the user (dismissing it would
// bring gnome-keyring down). The work hears that the end cut it short, not
// that the keyring is locked; a save keeps its key in the file. While a
// save's prompt is up, a job reads another key unhindered.
TEST_F(LockedKeyring, CancelDuringThePromptEndsTheWaitAtOnce) {
    ASSERT_TRUE(FileSecretStore(keys_).set(Provider::Anthropic, "ant-in-the-file-1234").has_value());
    for (const bool save : {false, true}) {
        SCOPED_TRACE(save ? "a save" : "work");
        Run run(*this, Prompt::LeftOpen);
        auto waiting = std::async(std::launch::async, [&]() -> Result<void> {
            if (save) return run.store().set(Provider::OpenAi, "sk-saved-at-the-end-1");
            auto key = key_for_use(run.store(), Provider::OpenAi);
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
            expect_key_store_word(result, "cancelled");
            // Later work hears the same, not that the key is missing.
            expect_key_store_word(key_for_use(run.store(), Provider::OpenAi), "cancelled");
        }
        EXPECT_EQ(run.service.dismissals(), 0);
        // Nothing waits on the keyring any more.
        (void)key_for_use(run.store(), Provider::OpenAi);
        EXPECT_EQ(run.service.prompts(), 1);
        (void)FileSecretStore(keys_).clear(Provider::OpenAi);
    }
}

// Another program locks the keyring between the store's search, which
// found the key unlocked, and its read, which libsecret answers with no
// value and no error: the key is behind the lock, not missing, and work that
// needs it asks to unlock and reads it.
TEST_F(LockedKeyring, AKeyLockedBetweenTheSearchAndTheReadIsLockedNotMissing) {
    Run run(*this, Prompt::Completed);
    ASSERT_EQ(key_for_use(run.store(), Provider::OpenAi).value(), kHeld);
    run.service.lock_at_next_read();
    expect_locked(run.store().get(Provider::OpenAi));
    EXPECT_TRUE(run.service.locked());
    EXPECT_EQ(key_for_use(run.store(), Provider::OpenAi).value(), kHeld);
    EXPECT_EQ(run.service.prompts(), 2);
}

}  // namespace
}  // namespace tolvarin::secrets
