// The real program started with an API key in keys.json on a desktop whose
// Secret Service has no keyring yet (a fresh account, an automatic login):
// moving the key into the keyring makes the service ask the user for a new
// keyring's password, and the user leaves that prompt open. The start does
// not wait on it: the tray icon comes, a second launch is answered, and
// Quit ends the program without waiting on the prompt.
#include <gtest/gtest.h>

#include <signal.h>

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

// The OpenAI key is in a keyring that is locked, as the login keyring is
// after an automatic login. A page asks for the key status (Settings) or
// saves a key: the keyring's unlock prompt comes up, off the main thread,
// and the user leaves it open. Quit ends the program at once, without a
// GLib critical and without dismissing the prompt (which would bring
// gnome-keyring down); a key being saved stays in keys.json.
TEST(KeyringLockedPrompt, QuitWhileTheUnlockPromptIsUpEndsAtOnce) {
    struct Case {
        const char* name;
        const char* project;
        bool saves;
    };
    const Case cases[] = {
        {"key status", "probe calls api_key_status", false},
        {"key saved", "probe saves a key", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopSession desktop;
        ASSERT_TRUE(desktop.bus_available());
        StandInSecretService keyring(desktop.bus_address(), StandInSecretService::Prompt::LeftOpen,
                                     {{"openai", "sk-in-the-locked-keyring-1"}});
        std::filesystem::create_directories(desktop.library() / c.project);
        const std::filesystem::path keys = desktop.home() / ".local/share/tolvarin/keys.json";

        const pid_t program = desktop.launch(kKeyringProgram);
        ASSERT_GT(program, 0);
        ASSERT_TRUE(DesktopSession::wait_for([&] { return keyring.prompts() == 1; }, 90s)) << keyring_log_of(desktop);

        const std::size_t before_quit = keyring_log_of(desktop).size();
        const auto asked = std::chrono::steady_clock::now();
        // A session's end takes the Quit item's road.
        ASSERT_EQ(::kill(program, SIGTERM), 0);
        const auto status = desktop.wait_exit(program, 30s);
        const auto took = std::chrono::steady_clock::now() - asked;
        const std::string after_quit = keyring_log_of(desktop).substr(before_quit);
        ASSERT_TRUE(status.has_value()) << after_quit;
        EXPECT_EQ(*status, 0) << after_quit;
        // About a second; the end's bound for work that does not end is ten.
        EXPECT_LT(took, 5s) << after_quit;
        EXPECT_EQ(after_quit.find("still running"), std::string::npos) << after_quit;
        EXPECT_EQ(keyring_log_of(desktop).find("CRITICAL"), std::string::npos) << keyring_log_of(desktop);
        EXPECT_EQ(keyring.dismissals(), 0);
        EXPECT_EQ(keyring.prompts(), 1);
        if (c.saves) EXPECT_EQ(secrets::FileSecretStore(keys).get(Provider::OpenAi).value(), "sk-saved-by-the-probe-1234");
        EXPECT_EQ(keyring.secrets().at("openai"), "sk-in-the-locked-keyring-1");
    }
}

}  // namespace
}  // namespace tolvarin::test
