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
            EXPECT_EQ(key_status(store).value(), locked);
        }
        EXPECT_FALSE(std::filesystem::exists(keys));
    }
}

}  // namespace
}  // namespace tolvarin::secrets
