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
#include <thread>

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
    ASSERT_TRUE(desktop.runs_as_the_instance(program));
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

// The keys and the proxy password are in the login keyring, which the
// keyring daemon loaded locked, as a login that does not unlock it leaves it
// (sway, an automatic login). The start reads the proxy password and the
// Settings page the key status, and neither brings up the unlock prompt:
// no window of the program is open then, and the prompt would take the
// keyboard from whatever the user does. The status says the key is there,
// behind the lock.
TEST(KeyringLockedAtLogin, TheStartAndTheKeyStatusAskNothing) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    StandInSecretService keyring(desktop.bus_address(), StandInSecretService::Prompt::LeftOpen,
                                 {{"openai", "sk-in-the-locked-keyring-1"}, {"proxy_password", "proxy-s3cret"}});
    std::filesystem::create_directories(desktop.home() / ".config/tolvarin");
    write_file(desktop.home() / ".config/tolvarin/settings.json",
               R"({"onboarded": true, "offerDownloads": false, "proxyMode": "manual",)"
               R"( "proxyUrl": "http://127.0.0.1:9", "proxyUsername": "ana"})");
    std::filesystem::create_directories(desktop.library() / "probe notes the key status");

    const pid_t program = desktop.launch(kKeyringProgram);
    ASSERT_TRUE(desktop.runs_as_the_instance(program));
    // The status answered: a read that asked to unlock would still wait on
    // the prompt, which nobody answers here.
    EXPECT_TRUE(desktop.wait_project("keys openai true locked openai", 90s)) << keyring_log_of(desktop);
    // The start has read the proxy password; an unlock would follow it.
    EXPECT_TRUE(DesktopSession::wait_for([&] { return keyring.searches_for("proxy_password") > 0; }, 60s))
        << keyring_log_of(desktop);
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(keyring.unlock_calls(), 0);
    EXPECT_EQ(keyring.prompts(), 0);
    EXPECT_EQ(desktop.stop(program, 30s), 0) << keyring_log_of(desktop);
}

// The OpenAI key is in the locked keyring. Work that needs it (a job the
// user retries) or a key being saved brings up the keyring's unlock prompt,
// off the main thread, and the user leaves it open. Quit ends the program at
// once, without a GLib critical and without dismissing the prompt (which
// would bring gnome-keyring down); a key being saved stays in keys.json, and
// the job the end cut records nothing, so it lists as interrupted, not as
// failed for a locked keyring.
TEST(KeyringLockedPrompt, QuitWhileTheUnlockPromptIsUpEndsAtOnce) {
    struct Case {
        const char* name;
        const char* project;
        bool saves;
    };
    const Case cases[] = {
        {"a job needs the key", "probe retries", false},
        {"key saved", "probe saves a key", true},
    };
    constexpr const char* kRecording = "20261105-1951";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopSession desktop;
        ASSERT_TRUE(desktop.bus_available());
        StandInSecretService keyring(desktop.bus_address(), StandInSecretService::Prompt::LeftOpen,
                                     {{"openai", "sk-in-the-locked-keyring-1"}});
        std::filesystem::create_directories(desktop.home() / ".config/tolvarin");
        write_file(desktop.home() / ".config/tolvarin/settings.json",
                   R"({"onboarded": true, "offerDownloads": false, "transformProvider": "openai"})");
        std::filesystem::create_directories(desktop.library() / c.project);
        // A recording whose document the retry writes anew, with the OpenAI
        // key.
        const std::filesystem::path recording = desktop.library() / c.project / kRecording;
        const std::string written = R"({"version": 1, "kind": "meeting", "stage": "done", "output": "summary.md", )"
                                    R"("updatedAt": "2026-11-05T19:51:00"})";
        if (!c.saves) {
            std::filesystem::create_directories(recording);
            write_file(recording / "transcript.md", "# Transcript\n\nAlice: we ship on Friday.\n");
            write_file(recording / "pipeline.json", written);
        }
        const std::filesystem::path keys = desktop.home() / ".local/share/tolvarin/keys.json";

        const pid_t program = desktop.launch(kKeyringProgram);
        ASSERT_TRUE(desktop.runs_as_the_instance(program));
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
        EXPECT_EQ(after_quit.find("pipeline failed"), std::string::npos) << after_quit;
        EXPECT_EQ(keyring_log_of(desktop).find("CRITICAL"), std::string::npos) << keyring_log_of(desktop);
        EXPECT_EQ(keyring.dismissals(), 0);
        EXPECT_EQ(keyring.prompts(), 1);
        if (c.saves) {
            EXPECT_EQ(secrets::FileSecretStore(keys).get(Provider::OpenAi).value(), "sk-saved-by-the-probe-1234");
        } else {
            // Queued anew and then cut: the stage a job in progress leaves.
            const std::string state = read_file(recording / "pipeline.json");
            EXPECT_EQ(state.find("failed"), std::string::npos) << state;
            EXPECT_NE(state.find("\"transcribing\""), std::string::npos) << state;
        }
        EXPECT_EQ(keyring.secrets().at("openai"), "sk-in-the-locked-keyring-1");
    }
}

}  // namespace
}  // namespace tolvarin::test
