// The key store as the composition root builds it for the program.
#include "shell/startup/composition_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "app/joined_spawner.h"
#include "core/secrets/api_key.h"
#include "core/secrets/file_secret_store.h"
#include "fakes/recording_event_sink.h"
#include "fakes/recording_logger.h"
#include "support/keyring_session.h"
#include "support/temp_dir.h"

namespace tolvarin::shell {
namespace {

using namespace std::chrono_literals;

// The keyring hangs from the start on: a key saved then goes to keys.json.
// Once the keyring answers again, the user's work reads the key and the
// program's keyring task moves it into the keyring, out of the file.
TEST(CompositionRoot, AKeySavedWhileTheKeyringWasSilentMovesIntoItOnceItAnswers) {
    constexpr const char* kKey = "sk-saved-while-silent-1234";
    test::KeyringSession session;
    test::TempDir dir;
    const platform::AppFolders folders{dir / "config", dir / "data", dir / "Documents"};
    const std::filesystem::path keys = dir / "data" / "keys.json";
    auto keyring_tasks = std::make_shared<JoinedSpawner>("keyring task");
    SystemParts parts = system_setup(folders, std::make_shared<test::RecordingEventSink>(), keyring_tasks);
    session.freeze_keyring();
    test::RecordingLogger logger;
    parts.secrets->settle(logger, {});

    secrets::SecretStore& store = *parts.secrets->store();
    ASSERT_TRUE(store.set(Provider::OpenAi, kKey).has_value());
    EXPECT_EQ(secrets::FileSecretStore(keys).get(Provider::OpenAi).value(), kKey);

    session.thaw_keyring();
    EXPECT_EQ(secrets::key_for_use(store, Provider::OpenAi).value(), kKey);
    // The move ran on a keyring task, which ends once it is done.
    EXPECT_TRUE(keyring_tasks->close_and_wait(120s).empty());
    EXPECT_EQ(session.items("org.tolvarin.Secret", "key"), (std::multimap<std::string, std::string>{{"openai", kKey}}));
    EXPECT_EQ(secrets::FileSecretStore(keys).get(Provider::OpenAi).value(), std::nullopt);
    EXPECT_EQ(secrets::key_for_use(store, Provider::OpenAi).value(), kKey);
}

}  // namespace
}  // namespace tolvarin::shell
