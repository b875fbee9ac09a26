// The program under GNOME's window manager (mutter as the X11 window
// manager of a virtual X server): mutter keeps a window from taking the
// keyboard with a request older than the user's last input elsewhere, and
// marks it as wanting attention instead. The user works in another program;
// the desktop runs the program's shortcuts as second launches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "shell/desktop/desktop_session.h"
#include "support/pulse_server.h"
#include "support/test_child.h"

namespace tolvarin::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kProgram = TOLVARIN_PROBE_APP;
const std::string kOtherProgram = TOLVARIN_DRAG_SOURCE;

class UnderMutter : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PulseServer::installed(SoundServer::PulseAudio)) GTEST_SKIP() << "PulseAudio is not installed";
        ASSERT_TRUE(pulse_.ready()) << pulse_.log();
        ASSERT_TRUE(desktop_.bus_available());
        const char* path = std::getenv("PATH");
        mutter_.emplace(TestChild::spawn({"mutter", "--x11", "--replace", "--sm-disable"},
                                         {"DISPLAY=" + desktop_.display(), "DBUS_SESSION_BUS_ADDRESS=" + desktop_.bus_address(),
                                          "HOME=" + desktop_.home().string(), "XDG_CONFIG_HOME=" + (desktop_.home() / ".config").string(),
                                          "XDG_CACHE_HOME=" + (desktop_.home() / ".cache").string(),
                                          std::string("PATH=") + (path ? path : "")},
                                         dir() / "mutter.log"));
    }

    fs::path dir() const { return desktop_.snapshots().parent_path(); }

    // Runs xdotool on the session's display; its output.
    std::optional<std::string> xdotool(std::vector<std::string> args) const {
        args.insert(args.begin(), "xdotool");
        const fs::path out = dir() / "xdotool.out";
        std::error_code ec;
        fs::remove(out, ec);
        const char* path = std::getenv("PATH");
        TestChild child = TestChild::spawn(args, {"DISPLAY=" + desktop_.display(), std::string("PATH=") + (path ? path : "")}, out);
        if (child.wait_for(10s).value_or(-1) != 0) return std::nullopt;
        return read_file(out);
    }
    // The shown window titled exactly `title`; none when there is none.
    std::optional<std::string> window_id(const std::string& title) const {
        auto found = xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
        if (!found || found->empty()) return std::nullopt;
        return found->substr(0, found->find('\n'));
    }
    // Whether the window manager gave the keyboard to the window titled
    // `title`, within `limit`.
    bool active(const std::string& title, std::chrono::milliseconds limit) const {
        return DesktopSession::wait_for(
            [&] {
                const auto id = window_id(title);
                const auto now = xdotool({"getactivewindow"});
                return id && now && now->substr(0, now->find('\n')) == *id;
            },
            limit);
    }
    // A picture of the whole screen, kept with the test's output.
    void picture(const std::string& name) const {
        const char* path = std::getenv("PATH");
        TestChild ffmpeg = TestChild::spawn({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-i", desktop_.display(),
                                             "-frames:v", "1", (desktop_.snapshots() / (name + ".png")).string()},
                                            {std::string("PATH=") + (path ? path : "")}, dir() / "ffmpeg.log");
        (void)ffmpeg.wait_for(20s);
    }
    void keep(const std::string& test) const {
        desktop_.keep_output(fs::path(TOLVARIN_TEST_OUTPUT) / test);
        std::error_code ec;
        fs::copy_file(dir() / "mutter.log", fs::path(TOLVARIN_TEST_OUTPUT) / test / "mutter.log",
                      fs::copy_options::overwrite_existing, ec);
    }
    std::string log() const { return read_file(desktop_.log()); }

    PulseServer pulse_;
    DesktopSession desktop_;
    std::optional<TestChild> mutter_;
};

TEST_F(UnderMutter, EscCancelsASnipStartedByASecondLaunchWhileTheUserWorksElsewhere) {
    fs::create_directories(desktop_.home() / ".config/tolvarin");
    write_file(desktop_.home() / ".config/tolvarin/settings.json", R"({"onboarded": true})");
    fs::create_directories(desktop_.library() / "probe snip waits");
    const pid_t program = desktop_.launch(kProgram);
    ASSERT_TRUE(desktop_.wait_project("main listening", 90s)) << log();

    // The user types in another program.
    const std::string other = "Other program";
    write_file(dir() / "some.txt", "text");
    const char* path = std::getenv("PATH");
    TestChild typing_here = TestChild::spawn(
        {kOtherProgram, other, (dir() / "some.txt").string()},
        {"DISPLAY=" + desktop_.display(), "DBUS_SESSION_BUS_ADDRESS=" + desktop_.bus_address(),
         "HOME=" + desktop_.home().string(), std::string("PATH=") + (path ? path : "")},
        dir() / "other.log");
    ASSERT_TRUE(active(other, 30s)) << read_file(dir() / "mutter.log") << read_file(dir() / "other.log");

    // The quick-start shortcut: the popup's page starts a recording.
    const pid_t toggle = desktop_.launch(kProgram, {"--toggle-recording"});
    EXPECT_EQ(desktop_.wait_exit(toggle, 60s), 0) << log();
    ASSERT_TRUE(desktop_.wait_project("quick", 30s)) << log();
    ASSERT_TRUE(active(other, 20s)) << "the keyboard did not go back to the other program";
    ASSERT_TRUE(xdotool({"key", "a"}).has_value());

    // The screenshot shortcut: the overlay takes the keyboard, and Esc, its
    // advertised way out, cancels it.
    const pid_t shot = desktop_.launch(kProgram, {"--screenshot"});
    EXPECT_EQ(desktop_.wait_exit(shot, 60s), 0) << log();
    ASSERT_TRUE(DesktopSession::wait_for([&] { return window_id("Tolvarin screenshot").has_value(); }, 30s)) << log();
    EXPECT_TRUE(active("Tolvarin screenshot", 10s)) << "the overlay did not get the keyboard\n"
                                                    << read_file(dir() / "mutter.log");
    picture("snip-shown");
    ASSERT_TRUE(xdotool({"key", "Escape"}).has_value());
    EXPECT_TRUE(desktop_.wait_project("snip cancelled by esc", 20s)) << log();
    EXPECT_TRUE(DesktopSession::wait_for([&] { return !window_id("Tolvarin screenshot"); }, 20s));
    picture("snip-cancelled");

    const pid_t stop = desktop_.launch(kProgram, {"--toggle-recording"});
    EXPECT_EQ(desktop_.wait_exit(stop, 60s), 0) << log();
    EXPECT_EQ(desktop_.stop(program, 15s), 0);
    keep("mutter_snip_esc");
}

}  // namespace
}  // namespace tolvarin::test
