// Quit on the real program while a tray command waits on a sound server
// that stopped answering: the program still ends, after a bounded wait, and
// its log names what it left running.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "shell/desktop/desktop_session.h"
#include "support/pulse_server.h"
#include "support/status_notifier_watcher.h"

namespace tolvarin::test {
namespace {

using namespace std::chrono_literals;

const std::string kQuitProgram = TOLVARIN_PROBE_APP;

// The program waits ten seconds for its tray commands, then ends at once
// (a tenth of a second here); the other ten are room for a busy machine.
// The hung server holds the start until the sound library gives up on its
// answer, after thirty seconds: a program that waited for the start
// without a bound would end only then.
constexpr auto kQuitEnds = 20s;

std::string quit_log_of(const DesktopSession& desktop) { return read_file(desktop.log()); }

class QuitWithAHungSoundServer : public ::testing::TestWithParam<SoundServer> {};

INSTANTIATE_TEST_SUITE_P(Servers, QuitWithAHungSoundServer,
                         ::testing::Values(SoundServer::PulseAudio, SoundServer::PipeWire),
                         [](const ::testing::TestParamInfo<SoundServer>& info) {
                             return std::string(server_name(info.param));
                         });

TEST_P(QuitWithAHungSoundServer, EndsAndLogsTheTrayCommandStillRunning) {
    if (!PulseServer::installed(GetParam())) {
        if (std::getenv("CI")) FAIL() << server_name(GetParam()) << " is not installed";
        GTEST_SKIP() << server_name(GetParam()) << " is not installed";
    }
    // Before the desktop, whose children take this process's environment:
    // the program reaches this server only.
    PulseServer sound(GetParam());
    ASSERT_TRUE(sound.ready()) << sound.log();
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    StatusNotifierWatcher watcher(desktop.bus_address());
    const pid_t program = desktop.launch(kQuitProgram);
    ASSERT_GT(program, 0);

    ASSERT_TRUE(DesktopSession::wait_for([&] { return !watcher.registrations().empty(); }, 90s)) << quit_log_of(desktop);
    const auto registration = watcher.registrations().front();
    const std::string service = registration.sender;
    const std::string path = registration.argument.starts_with('/') ? registration.argument : "/StatusNotifierItem";
    ASSERT_TRUE(desktop.wait_project("event main", 90s)) << quit_log_of(desktop);

    // The menu's first entry that starts a recording ("Start in <project> ·
    // <kind>"); the submenu of the same words comes after it.
    std::string menu, start;
    ASSERT_TRUE(DesktopSession::wait_for(
        [&] {
            const auto found = watcher.item_property(service, path, "Menu");
            const auto layout = found ? watcher.menu_layout(service, *found) : std::nullopt;
            if (!layout) return false;
            for (const auto& label : *layout)
                if (label.starts_with("Start in ") && start.empty()) start = label;
            menu = *found;
            return !start.empty();
        },
        30s))
        << quit_log_of(desktop);

    const auto hung = sound.hang();
    ASSERT_TRUE(DesktopSession::wait_for([&] { return hung->stopped(); }, 10s));
    // The tray hands each click to a command of its own, begun before the
    // next message is read: Quit comes while the start waits on the server.
    ASSERT_TRUE(watcher.click(service, menu, start)) << quit_log_of(desktop);
    const std::size_t before_quit = quit_log_of(desktop).size();
    ASSERT_TRUE(watcher.click(service, menu, "Quit")) << quit_log_of(desktop);

    const auto status = desktop.wait_exit(program, kQuitEnds);
    ASSERT_TRUE(status.has_value()) << "still running " << kQuitEnds.count() << " s after Quit\n"
                                    << quit_log_of(desktop).substr(before_quit);
    EXPECT_EQ(*status, 0) << quit_log_of(desktop).substr(before_quit);
    EXPECT_NE(quit_log_of(desktop).find("still running: tray task for ", before_quit), std::string::npos)
        << quit_log_of(desktop).substr(before_quit);
}

}  // namespace
}  // namespace tolvarin::test
