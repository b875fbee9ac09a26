// The real program and the desktop's settings, where GNOME keeps its custom
// shortcuts: dconf's own service on the session's bus, and a monitor that
// counts the changes asked of it. A start writes only what is ours and
// there to remove, and neither a start nor Quit waits on a service that
// does not answer. Each test runs on X11 (where the program grabs its keys
// and only removes what a killed run left) and as GNOME on Wayland (where
// the quick-start shortcut is a custom shortcut of GNOME's).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>

#include "shell/desktop/desktop_session.h"
#include "support/dconf_service.h"
#include "support/process_report.h"
#include "support/pulse_server.h"
#include "support/status_notifier_watcher.h"

namespace tolvarin::test {
namespace {

using namespace std::chrono_literals;

const std::string kSettingsProgram = TOLVARIN_PROBE_APP;

// A whole start of the sanitized program on a machine busy with the other
// tests. A start that waited on a frozen service would take 25 s for each
// change it waited on, GDBus's time-out.
constexpr auto kSettingsStarted = 60s;
// Quit's own bound is ten seconds; the rest is room for a busy machine.
constexpr auto kSettingsQuitEnds = 20s;

constexpr const char* kKeybindingList = "org.gnome.settings-daemon.plugins.media-keys";
constexpr const char* kKeybindingListKey = "custom-keybindings";
constexpr const char* kKeybindingFolder = "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/";
constexpr const char* kTheirs = "custom0";
constexpr const char* kScreenshot = "tolvarin-screenshot";
constexpr const char* kToggle = "tolvarin-toggle-recording";

std::string path_of(const std::string& slot) { return kKeybindingFolder + slot + "/"; }
std::string entry_of(const std::string& slot) {
    return "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding:" + path_of(slot);
}
// The list as gsettings writes a list of strings.
std::string quoted_list(const std::vector<std::string>& slots) {
    std::string text = "[";
    for (const auto& slot : slots) text += (text.size() > 1 ? ", '" : "'") + path_of(slot) + "'";
    return text + "]";
}

struct SettingsSession {
    const char* name;
    std::map<std::string, std::string> environment;
    // Whether the program binds its quick-start shortcut in GNOME's
    // settings: it stays there from one run to the next.
    bool binds_quick_start;
};

// For the names GoogleTest gives the cases.
void PrintTo(const SettingsSession& session, std::ostream* out) { *out << session.name; }

// GNOME on Wayland as the program sees it: the session's type and desktop;
// its windows go through XWayland, here the virtual X server.
const SettingsSession kSessions[] = {
    {"X11", {{"GSETTINGS_BACKEND", "dconf"}}, false},
    {"GnomeOnWayland",
     {{"GSETTINGS_BACKEND", "dconf"}, {"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "GNOME"}},
     true},
};

std::string settings_log_of(const DesktopSession& desktop) { return read_file(desktop.log()); }

// The user's own custom shortcut, and the screenshot's binding that a run
// killed while its pill showed left behind.
void seed_user_and_leftover(const DconfService& dconf) {
    ASSERT_TRUE(dconf.set(entry_of(kTheirs), "name", "'Terminal'"));
    ASSERT_TRUE(dconf.set(entry_of(kTheirs), "command", "'xterm'"));
    ASSERT_TRUE(dconf.set(entry_of(kTheirs), "binding", "'<Super>t'"));
    ASSERT_TRUE(dconf.set(entry_of(kScreenshot), "name", "'Tolvarin: screenshot into the recording'"));
    ASSERT_TRUE(dconf.set(entry_of(kScreenshot), "command", "'" + kSettingsProgram + " --screenshot'"));
    ASSERT_TRUE(dconf.set(entry_of(kScreenshot), "binding", "'<Control><Shift>s'"));
    ASSERT_TRUE(dconf.set(kKeybindingList, kKeybindingListKey, quoted_list({kTheirs, kScreenshot})));
}

class DesktopSettings : public ::testing::TestWithParam<SettingsSession> {};

INSTANTIATE_TEST_SUITE_P(Sessions, DesktopSettings, ::testing::ValuesIn(kSessions),
                         [](const ::testing::TestParamInfo<SettingsSession>& info) {
                             return std::string(info.param.name);
                         });

TEST_P(DesktopSettings, AStartWritesOnlyWhatIsOursAndThereToRemove) {
    const SettingsSession& session = GetParam();
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    StatusNotifierWatcher watcher(desktop.bus_address());
    DconfService dconf(desktop.bus(), desktop.environment(session.environment));
    ASSERT_NO_FATAL_FAILURE(seed_user_and_leftover(dconf));

    // The first start removes the leftover, and under GNOME on Wayland binds
    // the quick-start shortcut; the user's shortcut stays.
    const int seeded = dconf.changes_asked();
    const pid_t first = desktop.launch(kSettingsProgram, {}, session.environment);
    ASSERT_GT(first, 0);
    const std::string kept = session.binds_quick_start ? quoted_list({kTheirs, kToggle}) : quoted_list({kTheirs});
    EXPECT_TRUE(DesktopSession::wait_for([&] { return dconf.get(kKeybindingList, kKeybindingListKey) == kept; }, 90s))
        << dconf.get(kKeybindingList, kKeybindingListKey) << "\n"
        << settings_log_of(desktop);
    EXPECT_TRUE(DesktopSession::wait_for([&] { return dconf.get(entry_of(kScreenshot), "binding") == "''"; }, 30s));
    EXPECT_EQ(dconf.get(entry_of(kScreenshot), "command"), "''");
    EXPECT_EQ(dconf.get(entry_of(kTheirs), "binding"), "'<Super>t'");
    EXPECT_EQ(dconf.get(entry_of(kToggle), "binding"), session.binds_quick_start ? "'<Control><Shift>space'" : "''");
    ASSERT_TRUE(DesktopSession::wait_for([&] { return watcher.registrations().size() == 1; }, kSettingsStarted))
        << settings_log_of(desktop);
    EXPECT_EQ(desktop.stop(first, kSettingsQuitEnds), 0) << settings_log_of(desktop);
    const int after_first = dconf.changes_asked();
    EXPECT_GT(after_first, seeded);

    // The next start finds nothing of ours to remove, and the quick-start
    // binding as it should be: it asks for no change at all. Its end has
    // waited for whatever it asked.
    const pid_t second = desktop.launch(kSettingsProgram, {}, session.environment);
    ASSERT_GT(second, 0);
    ASSERT_TRUE(DesktopSession::wait_for([&] { return watcher.registrations().size() == 2; }, kSettingsStarted))
        << settings_log_of(desktop);
    EXPECT_EQ(desktop.stop(second, kSettingsQuitEnds), 0) << settings_log_of(desktop);
    EXPECT_EQ(dconf.changes_asked() - after_first, 0) << "changes asked by a start with nothing to change";
    EXPECT_EQ(dconf.get(kKeybindingList, kKeybindingListKey), kept);
}

TEST_P(DesktopSettings, AFrozenServiceHoldsNeitherTheStartNorItsEnd) {
    const SettingsSession& session = GetParam();
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    StatusNotifierWatcher watcher(desktop.bus_address());
    DconfService dconf(desktop.bus(), desktop.environment(session.environment));
    ASSERT_NO_FATAL_FAILURE(seed_user_and_leftover(dconf));

    auto frozen = dconf.hang();
    const pid_t program = desktop.launch(kSettingsProgram, {}, session.environment);
    ASSERT_GT(program, 0);
    // The tray icon, a second launch answered and the main window's page
    // shown on it: the main loop runs. The page hears of being shown once
    // it listens, which it says.
    ASSERT_TRUE(DesktopSession::wait_for([&] { return !watcher.registrations().empty(); }, kSettingsStarted))
        << "no tray icon while the settings service is frozen\n"
        << settings_log_of(desktop);
    ASSERT_TRUE(desktop.wait_project("main listening", kSettingsStarted)) << settings_log_of(desktop) << process_report(program);
    const pid_t second = desktop.launch(kSettingsProgram, {}, session.environment);
    EXPECT_EQ(desktop.wait_exit(second, kSettingsStarted), 0) << settings_log_of(desktop);
    EXPECT_TRUE(desktop.wait_project("main shown", 30s)) << settings_log_of(desktop);

    const std::size_t before_quit = settings_log_of(desktop).size();
    EXPECT_EQ(desktop.stop(program, kSettingsQuitEnds), 0) << settings_log_of(desktop).substr(before_quit);
    EXPECT_EQ(settings_log_of(desktop).find("still running", before_quit), std::string::npos)
        << settings_log_of(desktop).substr(before_quit);

    // The first change was sent while the service was frozen: it takes the
    // leftover out of the list once it answers again. What followed it is
    // left to the next start; the user's shortcut stays either way.
    frozen.reset();
    EXPECT_TRUE(DesktopSession::wait_for(
        [&] {
            const std::string listed = dconf.get(kKeybindingList, kKeybindingListKey);
            return listed.find(path_of(kScreenshot)) == std::string::npos &&
                   listed.find(path_of(kTheirs)) != std::string::npos;
        },
        30s))
        << dconf.get(kKeybindingList, kKeybindingListKey);
}

// GNOME on Wayland holds the screenshot shortcut as a custom shortcut while
// the pill shows. Quit during a recording hides the pill: the binding goes
// from the settings, also when the service froze meanwhile, without holding
// the end.
TEST(DesktopSettingsPill, QuitDuringARecordingTakesTheScreenshotBindingOutWithoutWaitingOnTheService) {
    if (!PulseServer::installed(SoundServer::PulseAudio)) {
        if (std::getenv("CI")) FAIL() << "PulseAudio is not installed";
        GTEST_SKIP() << "PulseAudio is not installed";
    }
    // Before the desktop, whose children take this process's environment:
    // the program reaches this server only.
    PulseServer sound;
    ASSERT_TRUE(sound.ready()) << sound.log();
    const SettingsSession& session = kSessions[1];
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    StatusNotifierWatcher watcher(desktop.bus_address());
    DconfService dconf(desktop.bus(), desktop.environment(session.environment));
    const pid_t program = desktop.launch(kSettingsProgram, {}, session.environment);
    ASSERT_GT(program, 0);

    ASSERT_TRUE(DesktopSession::wait_for([&] { return !watcher.registrations().empty(); }, 90s))
        << settings_log_of(desktop);
    const auto item = watcher.registrations().front();
    ASSERT_TRUE(desktop.wait_project("event main", 90s)) << settings_log_of(desktop) << process_report(program);
    // The menu's first entry that starts a recording ("Start in <project> ·
    // <kind>"); the submenu of the same words comes after it.
    const std::string path = item.argument.starts_with('/') ? item.argument : "/StatusNotifierItem";
    std::string menu, start;
    ASSERT_TRUE(DesktopSession::wait_for(
        [&] {
            const auto found = watcher.item_property(item.sender, path, "Menu");
            const auto layout = found ? watcher.menu_layout(item.sender, *found) : std::nullopt;
            if (!layout) return false;
            for (const auto& label : *layout)
                if (label.starts_with("Start in ") && start.empty()) start = label;
            menu = *found;
            return !start.empty();
        },
        30s))
        << settings_log_of(desktop);
    ASSERT_TRUE(watcher.click(item.sender, menu, start)) << settings_log_of(desktop);
    ASSERT_TRUE(DesktopSession::wait_for(
        [&] {
            return dconf.get(kKeybindingList, kKeybindingListKey).find(path_of(kScreenshot)) != std::string::npos;
        },
        60s))
        << "the pill showed no screenshot binding: " << dconf.get(kKeybindingList, kKeybindingListKey) << "\n"
        << settings_log_of(desktop);
    EXPECT_EQ(dconf.get(entry_of(kScreenshot), "binding"), "'<Control><Shift>s'");

    auto frozen = dconf.hang();
    const std::size_t before_quit = settings_log_of(desktop).size();
    ASSERT_TRUE(DesktopSession::wait_for(
        [&] {
            const auto found = watcher.item_property(item.sender, path, "Menu");
            return found && watcher.click(item.sender, *found, "Quit");
        },
        10s))
        << settings_log_of(desktop);
    const auto status = desktop.wait_exit(program, kSettingsQuitEnds);
    ASSERT_TRUE(status.has_value()) << "still running " << kSettingsQuitEnds.count() << " s after Quit\n"
                                    << settings_log_of(desktop).substr(before_quit);
    EXPECT_EQ(*status, 0) << settings_log_of(desktop).substr(before_quit);
    EXPECT_EQ(settings_log_of(desktop).find("still running", before_quit), std::string::npos)
        << settings_log_of(desktop).substr(before_quit);

    frozen.reset();
    EXPECT_TRUE(DesktopSession::wait_for(
        [&] { return dconf.get(kKeybindingList, kKeybindingListKey) == quoted_list({kToggle}); }, 30s))
        << dconf.get(kKeybindingList, kKeybindingListKey);
}

}  // namespace
}  // namespace tolvarin::test
