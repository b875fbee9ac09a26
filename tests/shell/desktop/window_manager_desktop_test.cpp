// The program under GNOME's window manager (mutter as the X11 window
// manager of a virtual X server): mutter keeps a window from taking the
// keyboard with a request older than the user's last input elsewhere, and
// marks it as wanting attention instead. The user works in another program;
// the desktop runs the program's shortcuts as second launches. The pill's
// stacking is also seen without a window manager, where a window raised
// over it lies above it.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

#include "shell/desktop/desktop_session.h"
#include "support/process_report.h"
#include "support/pulse_server.h"
#include "support/test_child.h"

namespace tolvarin::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kProgram = TOLVARIN_PROBE_APP;
const std::string kOtherProgram = TOLVARIN_DRAG_SOURCE;

// A client of the test's own on the session's display: a panel along the top
// that reserves its strip, and the key grabs another program could take.
class XClient {
public:
    explicit XClient(const std::string& display) : x_(XOpenDisplay(display.c_str()), &XCloseDisplay) {}
    bool connected() const { return x_ != nullptr; }

    // A dock `height` pixels high across the top of a `width` pixels wide
    // screen, as panels (tint2, a desktop's top bar) announce themselves.
    void map_top_panel(int width, int height) {
        Display* d = x_.get();
        const ::Window panel = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, width, height, 0, 0, 0x303030);
        const Atom dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dock), 1);
        const long strut[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, width - 1, 0, 0};
        XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_STRUT_PARTIAL", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(strut), 12);
        XChangeProperty(d, panel, XInternAtom(d, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(strut), 4);
        XMapWindow(d, panel);
        XSync(d, False);
    }

    // The top of the work area that the window manager publishes; none
    // before it has published one.
    std::optional<long> work_area_top() {
        Display* d = x_.get();
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_WORKAREA", False), 0, 4, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data) != Success)
            return std::nullopt;
        std::unique_ptr<unsigned char, decltype(&XFree)> owned(data, &XFree);
        if (format != 32 || count < 4 || !data) return std::nullopt;
        return reinterpret_cast<const long*>(data)[1];
    }

    // The window's client area on the screen: x, y, width, height.
    std::optional<std::array<int, 4>> placed(::Window window) {
        Display* d = x_.get();
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(d, window, &attributes)) return std::nullopt;
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        return std::array<int, 4>{x, y, attributes.width, attributes.height};
    }

    // Whether another program holds Control+Shift+S: a grab of ours is
    // refused then.
    bool control_shift_s_taken() {
        Display* d = x_.get();
        XSync(d, False);
        refused_ = false;
        const auto previous = XSetErrorHandler(&XClient::on_error);
        const KeyCode s = XKeysymToKeycode(d, XK_s);
        XGrabKey(d, s, ControlMask | ShiftMask, DefaultRootWindow(d), True, GrabModeAsync, GrabModeAsync);
        XSync(d, False);
        const bool taken = refused_;
        if (!taken) XUngrabKey(d, s, ControlMask | ShiftMask, DefaultRootWindow(d));
        XSync(d, False);
        XSetErrorHandler(previous);
        return taken;
    }

    // Another program's window, which the window manager frames and stacks.
    ::Window map_window(const std::string& title, int x, int y, int width, int height) {
        Display* d = x_.get();
        const ::Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, width, height, 0, 0, 0x4060a0);
        XStoreName(d, w, title.c_str());
        XMapWindow(d, w);
        XSync(d, False);
        return w;
    }
    // Another program's open menu: a window no window manager stacks,
    // mapped above everything there is.
    ::Window map_menu(int x, int y, int width, int height) {
        Display* d = x_.get();
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = 0xd0d0d0;
        const ::Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, width, height, 0, CopyFromParent, InputOutput,
                                         CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(d, w);
        XSync(d, False);
        return w;
    }
    void unmap(::Window w) {
        XUnmapWindow(x_.get(), w);
        XSync(x_.get(), False);
    }
    void move(::Window w, int x, int y) {
        XMoveWindow(x_.get(), w, x, y);
        XSync(x_.get(), False);
    }
    // Asks the window manager to raise the window and give it the keyboard,
    // as a task bar does when its button is clicked; without one, raises it.
    void activate(::Window w) {
        Display* d = x_.get();
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // from a pager or task bar
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        // Without a window manager, the request itself raises it.
        XRaiseWindow(d, w);
        XSync(d, False);
    }
    // Whether `upper` lies above `lower` in the stacking of the root's
    // children, each counted by the child that holds it (a window's frame).
    bool stacked_above(::Window upper, ::Window lower) {
        const std::vector<::Window> order = stacking();
        const auto at = [&](::Window w) { return std::ranges::find(order, top_level(w)); };
        const auto u = at(upper), l = at(lower);
        return u != order.end() && l != order.end() && u > l;
    }

private:
    // The root's children, bottom to top.
    std::vector<::Window> stacking() {
        Display* d = x_.get();
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return {};
        std::vector<::Window> order(children, children + count);
        if (children) XFree(children);
        return order;
    }
    ::Window top_level(::Window w) {
        Display* d = x_.get();
        for (;;) {
            ::Window root = 0, parent = 0;
            ::Window* children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(d, w, &root, &parent, &children, &count)) return w;
            if (children) XFree(children);
            if (parent == root || parent == 0) return w;
            w = parent;
        }
    }

    static int on_error(Display*, XErrorEvent* event) {
        if (event->error_code == BadAccess) refused_ = true;
        return 0;
    }

    static inline bool refused_ = false;
    std::unique_ptr<Display, decltype(&XCloseDisplay)> x_;
};

// The program on a private desktop with a sound server of the test's own;
// no window manager unless a fixture below starts one.
class OnPrivateDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PulseServer::installed(SoundServer::PulseAudio)) GTEST_SKIP() << "PulseAudio is not installed";
        ASSERT_TRUE(pulse_.ready()) << pulse_.log();
        ASSERT_TRUE(desktop_.bus_available());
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
    // A later run (onboarding done) whose recording the quick-start
    // shortcut's second launch starts, which shows the pill; the program.
    pid_t launch_recording() {
        fs::create_directories(desktop_.home() / ".config/tolvarin");
        write_file(desktop_.home() / ".config/tolvarin/settings.json", R"({"onboarded": true})");
        const pid_t program = desktop_.launch(kProgram);
        EXPECT_TRUE(desktop_.runs_as_the_instance(program));
        EXPECT_TRUE(desktop_.wait_project("main listening", 90s)) << log() << process_report(program);
        const pid_t toggle = desktop_.launch(kProgram, {"--toggle-recording"});
        EXPECT_EQ(desktop_.wait_exit(toggle, 60s), 0) << log();
        EXPECT_TRUE(desktop_.wait_project("quick", 30s)) << log();
        return program;
    }

    // The pill stays above the windows of other programs, but not above
    // another program's open menu: while the menu is open, windows that
    // move, map or are raised beneath it leave the pill below it. Once it
    // has closed, a window raised over the pill brings the pill back on
    // top. Pictures of both go to `output`.
    void expect_pill_above_windows_and_below_a_menu(const std::string& output) {
        XClient x(desktop_.display());
        ASSERT_TRUE(x.connected());
        const pid_t program = launch_recording();
        ASSERT_FALSE(HasFailure());
        std::optional<std::string> found;
        ASSERT_TRUE(DesktopSession::wait_for([&] { return (found = window_id("Tolvarin recording")).has_value(); }, 20s))
            << log();
        const ::Window pill = std::stoul(*found);
        const auto place = x.placed(pill);
        ASSERT_TRUE(place.has_value());
        const auto [pill_x, pill_y, pill_width, pill_height] = *place;

        // Another program's window, mapped and raised after the pill.
        const ::Window first = x.map_window("First window", pill_x - 300, pill_y - 200, 500, 300);
        x.activate(first);
        EXPECT_TRUE(DesktopSession::wait_for([&] { return x.stacked_above(pill, first); }, 10s))
            << "the pill is below a window mapped after it";

        // That program's menu opens over the pill. Beneath it, its window
        // moves, another is mapped, and the first is raised again.
        const ::Window menu = x.map_menu(pill_x - 40, pill_y - 120, 200, 160 + pill_height);
        ASSERT_TRUE(x.stacked_above(menu, pill));
        x.move(first, pill_x - 280, pill_y - 180);
        const ::Window second = x.map_window("Second window", pill_x - 200, pill_y - 150, 400, 300);
        x.activate(first);
        EXPECT_FALSE(DesktopSession::wait_for([&] { return !x.stacked_above(menu, pill); }, 2s))
            << "the pill went above the open menu";
        picture("pill-below-menu");

        // The menu closes; the second window is raised over the pill: the
        // pill comes back on top.
        x.unmap(menu);
        x.activate(second);
        EXPECT_TRUE(DesktopSession::wait_for(
            [&] { return x.stacked_above(pill, second) && x.stacked_above(pill, first); }, 10s))
            << "the pill stayed below a window raised over it";
        picture("pill-above-windows");

        const pid_t stop = desktop_.launch(kProgram, {"--toggle-recording"});
        EXPECT_EQ(desktop_.wait_exit(stop, 60s), 0) << log();
        EXPECT_EQ(desktop_.stop(program, 15s), 0);
        keep(output);
    }

    PulseServer pulse_;
    DesktopSession desktop_;
};

class UnderMutter : public OnPrivateDesktop {
protected:
    void SetUp() override {
        OnPrivateDesktop::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const char* path = std::getenv("PATH");
        mutter_.emplace(TestChild::spawn({"mutter", "--x11", "--replace", "--sm-disable"},
                                         {"DISPLAY=" + desktop_.display(), "DBUS_SESSION_BUS_ADDRESS=" + desktop_.bus_address(),
                                          "HOME=" + desktop_.home().string(), "XDG_CONFIG_HOME=" + (desktop_.home() / ".config").string(),
                                          "XDG_CACHE_HOME=" + (desktop_.home() / ".cache").string(),
                                          std::string("PATH=") + (path ? path : "")},
                                         dir() / "mutter.log"));
    }

    std::optional<TestChild> mutter_;
};

TEST_F(UnderMutter, EscCancelsASnipStartedByASecondLaunchWhileTheUserWorksElsewhere) {
    fs::create_directories(desktop_.home() / ".config/tolvarin");
    write_file(desktop_.home() / ".config/tolvarin/settings.json", R"({"onboarded": true})");
    fs::create_directories(desktop_.library() / "probe snip waits");
    const pid_t program = desktop_.launch(kProgram);
    ASSERT_TRUE(desktop_.runs_as_the_instance(program));
    ASSERT_TRUE(desktop_.wait_project("main listening", 90s)) << log() << process_report(program);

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

// The pill's first place is in the work area that the desktop's panels leave
// free: with a panel along the top (GNOME's top bar, tint2), at the bottom,
// where neither the panel's menus nor a maximised window's buttons are.
TEST_F(UnderMutter, ThePillComesUpInsideTheWorkAreaBelowAPanelOnTop) {
    constexpr int kPanel = 40;
    XClient x(desktop_.display());
    ASSERT_TRUE(x.connected());
    x.map_top_panel(1280, kPanel);
    ASSERT_TRUE(DesktopSession::wait_for([&] { return x.work_area_top() == kPanel; }, 30s))
        << "mutter published no work area below the panel\n"
        << read_file(dir() / "mutter.log");

    const pid_t program = launch_recording();
    ASSERT_FALSE(HasFailure());

    std::optional<std::array<int, 4>> pill;
    const bool inside = DesktopSession::wait_for(
        [&] {
            const auto id = window_id("Tolvarin recording");
            if (!id) return false;
            pill = x.placed(std::stoul(*id));
            return pill && (*pill)[1] >= kPanel + (800 - kPanel) / 2 && (*pill)[1] + (*pill)[3] <= 800 &&
                   (*pill)[0] >= 1280 / 2 && (*pill)[0] + (*pill)[2] <= 1280;
        },
        20s);
    picture("pill-below-panel");
    ASSERT_TRUE(pill.has_value()) << "no pill came up\n" << log();
    EXPECT_TRUE(inside) << "the pill is at " << (*pill)[0] << "," << (*pill)[1] << " (" << (*pill)[2] << "x"
                        << (*pill)[3] << "), not in the lower right of the work area below y " << kPanel;

    const pid_t stop = desktop_.launch(kProgram, {"--toggle-recording"});
    EXPECT_EQ(desktop_.wait_exit(stop, 60s), 0) << log();
    EXPECT_EQ(desktop_.stop(program, 15s), 0);
    keep("mutter_pill_work_area");
}

// Under a window manager that frames the windows it stacks.
TEST_F(UnderMutter, ThePillStaysAboveOtherWindowsButBelowAnotherProgramsOpenMenu) {
    expect_pill_above_windows_and_below_a_menu("mutter_pill_below_menu");
}

// Without one, a window raised over the pill lies above it in the X
// server's stacking until the pill goes above it again.
TEST_F(OnPrivateDesktop, WithoutAWindowManagerThePillStaysAboveOtherWindowsButBelowAnotherProgramsOpenMenu) {
    expect_pill_above_windows_and_below_a_menu("plain_x_pill_below_menu");
}

// While the pill steps aside for a snip, the screenshot shortcut stays the
// program's: a second press reaches it (and is ignored there), not the
// program that has the keyboard, which would take it as its own Ctrl+S.
TEST_F(UnderMutter, TheScreenshotShortcutStaysHeldWhileASnipIsOpen) {
    XClient x(desktop_.display());
    ASSERT_TRUE(x.connected());
    fs::create_directories(desktop_.home() / ".config/tolvarin");
    write_file(desktop_.home() / ".config/tolvarin/settings.json", R"({"onboarded": true})");
    fs::create_directories(desktop_.library() / "probe snip waits");
    const pid_t program = desktop_.launch(kProgram);
    ASSERT_TRUE(desktop_.runs_as_the_instance(program));
    ASSERT_TRUE(desktop_.wait_project("main listening", 90s)) << log() << process_report(program);
    const pid_t toggle = desktop_.launch(kProgram, {"--toggle-recording"});
    EXPECT_EQ(desktop_.wait_exit(toggle, 60s), 0) << log();
    ASSERT_TRUE(desktop_.wait_project("quick", 30s)) << log();
    // Asked once the pill shows, by which time the program holds the
    // shortcut: a probe's own grab, made while the program is still taking
    // it, would be what refused the program.
    ASSERT_TRUE(DesktopSession::wait_for([&] { return window_id("Tolvarin recording").has_value(); }, 30s))
        << "no pill came up\n"
        << log();
    ASSERT_TRUE(x.control_shift_s_taken()) << "the pill shows but the shortcut is not held\n" << log();

    const pid_t shot = desktop_.launch(kProgram, {"--screenshot"});
    EXPECT_EQ(desktop_.wait_exit(shot, 60s), 0) << log();
    ASSERT_TRUE(DesktopSession::wait_for([&] { return window_id("Tolvarin screenshot").has_value(); }, 30s)) << log();
    EXPECT_FALSE(window_id("Tolvarin recording").has_value()) << "the pill is in the picture";
    EXPECT_TRUE(x.control_shift_s_taken()) << "the snip let go of the screenshot shortcut";

    // A second press during the snip: the program takes it and starts no
    // second snip; Esc ends the one that is open.
    ASSERT_TRUE(xdotool({"key", "ctrl+shift+s"}).has_value());
    EXPECT_TRUE(active("Tolvarin screenshot", 10s)) << read_file(dir() / "mutter.log");
    ASSERT_TRUE(xdotool({"key", "Escape"}).has_value());
    EXPECT_TRUE(desktop_.wait_project("snip cancelled by esc", 20s)) << log();
    EXPECT_TRUE(DesktopSession::wait_for([&] { return window_id("Tolvarin recording").has_value(); }, 20s))
        << "the pill did not come back";
    EXPECT_FALSE(window_id("Tolvarin screenshot").has_value()) << "a second snip opened";
    EXPECT_TRUE(x.control_shift_s_taken());
    picture("snip-second-press");

    const pid_t stop = desktop_.launch(kProgram, {"--toggle-recording"});
    EXPECT_EQ(desktop_.wait_exit(stop, 60s), 0) << log();
    EXPECT_EQ(desktop_.stop(program, 15s), 0);
    keep("mutter_snip_second_press");
}

}  // namespace
}  // namespace tolvarin::test
