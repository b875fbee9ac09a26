// Quit on the real program while a tray command waits on a sound server
// that stopped answering, or page commands wait on a network that stopped
// answering: the program still ends, after a bounded wait, and its log
// names what it left running. A start that waits tells the user so.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "shell/desktop/desktop_session.h"
#include "support/fake_notification_server.h"
#include "support/loopback_listener.h"
#include "support/pulse_server.h"
#include "support/status_notifier_watcher.h"

namespace tolvarin::test {
namespace {

using namespace std::chrono_literals;

const std::string kQuitProgram = TOLVARIN_PROBE_APP;

// The program waits ten seconds for its tray commands and page commands,
// then ends at once (a tenth of a second here); the other ten are room for
// a busy machine. The hung server holds the start until the sound library
// gives up on its answer, and the held proxy a download until the
// program's connect time-out: both after thirty seconds, so a program that
// waited for them without a bound would end only then.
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
    FakeNotificationServer notices(desktop.bus_address());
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
    // next message is read: Quit comes while the start waits on the server,
    // once a notice has told the user that it waits.
    ASSERT_TRUE(watcher.click(service, menu, start)) << quit_log_of(desktop);
    EXPECT_TRUE(DesktopSession::wait_for(
        [&] {
            for (const auto& notice : notices.notices())
                if (notice.summary == "The recording has not started yet") return true;
            return false;
        },
        15s))
        << "no notice that the start waits\n"
        << quit_log_of(desktop);
    const std::size_t before_quit = quit_log_of(desktop).size();
    ASSERT_TRUE(watcher.click(service, menu, "Quit")) << quit_log_of(desktop);

    const auto status = desktop.wait_exit(program, kQuitEnds);
    ASSERT_TRUE(status.has_value()) << "still running " << kQuitEnds.count() << " s after Quit\n"
                                    << quit_log_of(desktop).substr(before_quit);
    EXPECT_EQ(*status, 0) << quit_log_of(desktop).substr(before_quit);
    EXPECT_NE(quit_log_of(desktop).find("still running: tray task for ", before_quit), std::string::npos)
        << quit_log_of(desktop).substr(before_quit);
}

// An HTTP proxy on the loopback that reads each tunnel request and never
// answers it, as a network that stopped answering: what the program
// fetches through it waits until its own time-out.
class HoldingProxy {
public:
    HoldingProxy() : listener_([this](int fd, const StopFlag& stop) { hold(fd, stop); }) {}

    std::string address() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }
    // The "host:port" of every tunnel asked for so far.
    std::vector<std::string> tunnels() const {
        std::lock_guard lock(mutex_);
        return tunnels_;
    }

private:
    void hold(int fd, const StopFlag& stop) {
        std::string buffer;
        const auto head = read_until(fd, buffer, "\r\n\r\n", stop);
        if (!head || !head->starts_with("CONNECT ")) return;
        const std::size_t target = std::string_view("CONNECT ").size();
        {
            std::lock_guard lock(mutex_);
            tunnels_.push_back(head->substr(target, head->find(' ', target) - target));
        }
        (void)stop.wait_for(1h);
    }

    mutable std::mutex mutex_;
    std::vector<std::string> tunnels_;  // guarded by mutex_
    // Last: its handlers are joined before what they write goes.
    LoopbackListener listener_;
};

std::string joined_tunnels(const HoldingProxy& proxy) {
    std::string text;
    for (const auto& tunnel : proxy.tunnels()) text += tunnel + " ";
    return text;
}

// A model download (a command's worker) and a check for updates (another)
// both wait on the held proxy when the session asks the program to end.
TEST(QuitWithHeldCommands, EndsWithinTheBoundAndLogsTheCommandWorkersStillRunning) {
    HoldingProxy proxy;
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    for (std::string command : {"download_whisper_model", "check_for_update"})
        std::filesystem::create_directories(desktop.library() / ("probe calls " + command));
    // The system's proxy, as the program reads it, and nothing it bypasses.
    const pid_t program = desktop.launch(kQuitProgram, {},
                                         {{"HTTPS_PROXY", proxy.address()},
                                          {"https_proxy", proxy.address()},
                                          {"NO_PROXY", ""},
                                          {"no_proxy", ""}});
    ASSERT_GT(program, 0);
    ASSERT_TRUE(DesktopSession::wait_for([&] { return proxy.tunnels().size() >= 2; }, 90s))
        << "tunnels: " << joined_tunnels(proxy) << "\n"
        << quit_log_of(desktop);

    const std::size_t before_quit = quit_log_of(desktop).size();
    // A session's end takes the Quit item's road.
    ASSERT_EQ(::kill(program, SIGTERM), 0);
    const auto status = desktop.wait_exit(program, kQuitEnds);
    ASSERT_TRUE(status.has_value()) << "still running " << kQuitEnds.count() << " s after Quit\n"
                                    << quit_log_of(desktop).substr(before_quit);
    EXPECT_EQ(*status, 0) << quit_log_of(desktop).substr(before_quit);
    const std::string after_quit = quit_log_of(desktop).substr(before_quit);
    EXPECT_NE(after_quit.find("still running:"), std::string::npos) << after_quit;
    EXPECT_NE(after_quit.find("command workers for "), std::string::npos) << after_quit;
}

}  // namespace
}  // namespace tolvarin::test
