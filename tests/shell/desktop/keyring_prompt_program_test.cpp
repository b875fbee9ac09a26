// The real program started with an API key in keys.json on a desktop whose
// Secret Service has no keyring yet (a fresh account, an automatic login):
// moving the key into the keyring makes the service ask the user for a new
// keyring's password, and the user leaves that prompt open. The start does
// not wait on it: the tray icon comes, a second launch is answered, and
// Quit ends the program without waiting on the prompt.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/secrets/file_secret_store.h"
#include "shell/desktop/desktop_session.h"
#include "support/stand_in_secret_service.h"
#include "support/status_notifier_watcher.h"

namespace tolvarin::test {
namespace {

using namespace std::chrono_literals;

const std::string kKeyringProgram = TOLVARIN_PROBE_APP;
constexpr const char* kStoredKey = "sk-kept-in-the-file-1234";

std::string keyring_log_of(const DesktopSession& desktop) { return read_file(desktop.log()); }

TEST(KeyringPromptAtStart, TrayAndLaunchesAreAnsweredAndQuitDoesNotWaitOnThePrompt) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    StandInSecretService keyring(desktop.bus_address(), StandInSecretService::Prompt::LeftOpen);
    StatusNotifierWatcher watcher(desktop.bus_address());
    const std::filesystem::path keys = desktop.home() / ".local/share/tolvarin/keys.json";
    ASSERT_TRUE(secrets::FileSecretStore(keys).set(Provider::OpenAi, kStoredKey).has_value());

    const pid_t program = desktop.launch(kKeyringProgram);
    ASSERT_GT(program, 0);
    // The prompt opens early in the start, while the windows are still
    // being made, and stays open throughout.
    ASSERT_TRUE(DesktopSession::wait_for([&] { return keyring.prompts() == 1; }, 90s)) << keyring_log_of(desktop);
    ASSERT_TRUE(DesktopSession::wait_for([&] { return !watcher.registrations().empty(); }, 90s))
        << keyring_log_of(desktop);
    const auto registration = watcher.registrations().front();
    const std::string service = registration.sender;
    const std::string path = registration.argument.starts_with('/') ? registration.argument : "/StatusNotifierItem";

    const pid_t toggle = desktop.launch(kKeyringProgram, {"--toggle-recording"});
    EXPECT_EQ(desktop.wait_exit(toggle, 60s), 0) << keyring_log_of(desktop);
    EXPECT_EQ(keyring.prompts(), 1);
    EXPECT_EQ(keyring.dismissals(), 0);

    const std::size_t before_quit = keyring_log_of(desktop).size();
    ASSERT_TRUE(DesktopSession::wait_for(
        [&] {
            const auto menu = watcher.item_property(service, path, "Menu");
            return menu && watcher.click(service, *menu, "Quit");
        },
        30s))
        << keyring_log_of(desktop);
    // The end waits ten seconds for work that does not end; the prompt is
    // dismissed first, so the keyring's part ends at once and is not among
    // what the end leaves running.
    const auto status = desktop.wait_exit(program, 30s);
    ASSERT_TRUE(status.has_value()) << keyring_log_of(desktop).substr(before_quit);
    EXPECT_EQ(*status, 0) << keyring_log_of(desktop).substr(before_quit);
    EXPECT_EQ(keyring_log_of(desktop).find("still running", before_quit), std::string::npos)
        << keyring_log_of(desktop).substr(before_quit);
    EXPECT_EQ(keyring.dismissals(), 1);
    EXPECT_EQ(secrets::FileSecretStore(keys).get(Provider::OpenAi).value(), kStoredKey);
}

}  // namespace
}  // namespace tolvarin::test
