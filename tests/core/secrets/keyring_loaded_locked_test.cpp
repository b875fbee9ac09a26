// The real gnome-keyring as a login that does not unlock it leaves it (sway,
// an automatic login, a login password changed elsewhere): the daemon
// starts, loads the login keyring from its file, locked, and no longer
// knows its items' schemas until it is unlocked. The key stored at an
// earlier start must read as stored in a locked keyring, never as missing,
// and work that needs it must bring up the keyring's own unlock prompt.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/log/known_secrets.h"
#include "core/secrets/api_key.h"
#include "core/secrets/file_secret_store.h"
#include "core/secrets/secret_store_factory.h"
#include "fakes/recording_logger.h"
#include "support/keyring_prompter.h"
#include "support/keyring_session.h"
#include "support/temp_dir.h"

namespace tolvarin::secrets {
namespace {

constexpr const char* kStoredKey = "sk-stored-at-an-earlier-start-1";

TEST(KeyringLoadedLocked, KeyStatusSaysLockedAndWorkAsksTheKeyringToUnlock) {
    for (const bool unlock : {true, false}) {
        SCOPED_TRACE(unlock ? "the user types the password" : "the user cancels");
        test::TempDir dir;
        const std::filesystem::path keys = dir / "data" / "keys.json";
        auto known = std::make_shared<logging::KnownSecrets>();
        test::RecordingLogger logger;
        test::KeyringSession session;
        {
            const ProcessSecretStore earlier = open_secret_store(keys, known);
            earlier.settle(logger, {});
            ASSERT_TRUE(earlier.store()->set(Provider::OpenAi, kStoredKey).has_value());
        }
        ASSERT_EQ(session.items("org.tolvarin.Secret", "key"),
                  (std::multimap<std::string, std::string>{{"openai", kStoredKey}}));
        ASSERT_FALSE(std::filesystem::exists(keys));

        // On the session's bus.
        test::KeyringPrompter prompter;
        session.restart_locked(prompter.bus_name());
        const ProcessSecretStore opened = open_secret_store(keys, known);
        opened.settle(logger, {});
        const SecretStore& store = *opened.store();

        // Nothing here shows a prompt: the prompter has no answer for one,
        // and would fail it.
        const ApiKeyStatus locked{true, false, false, {Provider::OpenAi}};
        EXPECT_EQ(key_status(store).value(), locked);

        if (unlock) {
            prompter.answer_with(test::KeyringSession::password());
        } else {
            prompter.cancel_next();
        }
        const auto key = key_for_use(store, Provider::OpenAi);
        EXPECT_FALSE(prompter.expecting()) << "no unlock prompt was shown";
        if (unlock) {
            EXPECT_EQ(key.value(), kStoredKey);
            EXPECT_EQ(key_status(store).value(), (ApiKeyStatus{true, false, false, {}}));
        } else {
            ASSERT_FALSE(key.has_value());
            EXPECT_EQ(key.error().text(), "locked");
            // Nothing asks for the rest of the run, and the status says so.
            EXPECT_EQ(key_status(store).value(), (ApiKeyStatus{true, false, false, {Provider::OpenAi}, true, {}}));
        }
        EXPECT_FALSE(std::filesystem::exists(keys));
    }
}

// A store that runs on the session's keyring daemon, with a key saved in
// the keyring.
class RunningStore : public ::testing::Test {
protected:
    void SetUp() override {
        opened_.settle(logger_, {});
        ASSERT_TRUE(opened_.store()->set(Provider::OpenAi, kStoredKey).has_value());
        ASSERT_EQ(store().get(Provider::OpenAi).value(), kStoredKey);
    }
    const SecretStore& store() const { return *opened_.store(); }

    test::TempDir dir_;
    const std::filesystem::path keys_ = dir_ / "data" / "keys.json";
    test::RecordingLogger logger_;
    test::KeyringSession session_;
    const ProcessSecretStore opened_ = open_secret_store(keys_, std::make_shared<logging::KnownSecrets>());
};
using KeyringReplaced = RunningStore;
using KeyringHangs = RunningStore;

// The keyring daemon ends and another takes its place while the program
// runs on (a crash and a restart by the bus, or `--replace`), and loads the
// keyring locked. Once the user typed the password at the prompt that work
// brought up, the key is read from the new daemon, not taken for a missing
// one, and a key saved then goes into the keyring, not into keys.json.
TEST_F(KeyringReplaced, AStoreThatRunsOnReadsAndSavesThroughTheNewDaemon) {
    const SecretStore& store = this->store();

    test::KeyringPrompter prompter;
    session_.replace_locked(prompter.bus_name());
    prompter.answer_with(test::KeyringSession::password());
    const auto key = key_for_use(store, Provider::OpenAi);
    EXPECT_FALSE(prompter.expecting()) << "no unlock prompt was shown";
    ASSERT_TRUE(key.has_value()) << key.error().display();
    EXPECT_EQ(*key, kStoredKey);

    constexpr const char* kSavedLater = "sk-saved-after-the-restart-2";
    ASSERT_TRUE(opened_.store()->set(Provider::OpenAi, kSavedLater).has_value());
    EXPECT_EQ(store.get(Provider::OpenAi).value(), kSavedLater);
    EXPECT_EQ(session_.items("org.tolvarin.Secret", "key"),
              (std::multimap<std::string, std::string>{{"openai", kSavedLater}}));
    EXPECT_FALSE(std::filesystem::exists(keys_));
}

// The keyring daemon stops answering while the program runs (it hangs): a
// read waits out one call's bound and says that the keyring did not answer,
// never that the key is missing. The keyring is then left alone for a
// while, so the key status that follows ends in those words, and the key
// keys.json holds still reads.
TEST_F(KeyringHangs, NoKeyReadsAsMissingAndTheStatusEndsInWords) {
    const SecretStore& store = this->store();
    ASSERT_TRUE(FileSecretStore(keys_).set(Provider::Anthropic, "ant-in-the-file-1234").has_value());

    session_.freeze_keyring();
    const auto key = key_for_use(store, Provider::OpenAi);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().text(), "keyring_failed");
    EXPECT_EQ(key.error().message(), "The keyring that holds the API key did not answer. Try again");
    EXPECT_EQ(key_status(store).value(),
              (ApiKeyStatus{false, true, false, {}, false,
                            {{Provider::OpenAi, KeySource::Keyring}, {Provider::OpenAiWriting, KeySource::Keyring}}}));
}

// The keyring daemon holds the key and hangs from before the start on (a
// busy login, a daemon that the bus is still starting): the key is not read
// as missing, in work or in the status. Once the daemon answers again, the
// user's Retry reads the key without waiting for the store to look again on
// its own.
TEST(KeyringSilentAtStart, TheKeyIsNotMissingAndTheUsersRetryReadsItOnceItAnswers) {
    test::TempDir dir;
    const std::filesystem::path keys = dir / "data" / "keys.json";
    test::RecordingLogger logger;
    test::KeyringSession session;
    {
        const ProcessSecretStore earlier = open_secret_store(keys, std::make_shared<logging::KnownSecrets>());
        earlier.settle(logger, {});
        ASSERT_TRUE(earlier.store()->set(Provider::OpenAi, kStoredKey).has_value());
    }
    session.freeze_keyring();

    const ProcessSecretStore opened = open_secret_store(keys, std::make_shared<logging::KnownSecrets>());
    opened.settle(logger, {});
    const SecretStore& store = *opened.store();
    const auto key = key_for_use(store, Provider::OpenAi);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().message(), "The keyring that holds the API key did not answer. Try again");
    EXPECT_EQ(key_status(store).value().unreadable,
              (std::vector<UnreadableKey>{{Provider::OpenAi, KeySource::Keyring},
                                          {Provider::Anthropic, KeySource::Keyring},
                                          {Provider::OpenAiWriting, KeySource::Keyring}}));

    session.thaw_keyring();
    const auto retried = key_for_use(store, Provider::OpenAi);
    ASSERT_TRUE(retried.has_value()) << retried.error().display();
    EXPECT_EQ(*retried, kStoredKey);
    EXPECT_FALSE(std::filesystem::exists(keys));
}

}  // namespace
}  // namespace tolvarin::secrets
