// The screenshot command to the snip overlay on screen, under a private X
// server (Xvfb): the program as it ships records, and a second launch with
// --screenshot asks it for a screenshot, as a desktop's key binding does.
// The end is seen from outside: this process reads a pixel of the screen
// until it shows the frozen picture under the overlay's dimming. Between,
// the program's own marks (TOLVARIN_SNIP_TIMING) give each step: the
// command arriving in the running program, the capture starting (after the
// pill is out of the way), the frozen picture written, the session sent to
// the page, the page's ready (image decoded and settled), the show on the
// main loop. Each round is cancelled with Escape before the next.
//
// The desktop behind is a picture of flat areas, gradients and fine detail,
// as a real screen is, so that encoding the frozen picture costs what it
// would. Medians of the rounds, each step counted from the command's
// arrival in the running program and from the second launch's start.
//
//   snip_bench [rounds, default 7] [width height, default 1920 1080]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "load_average.h"
#include "paired_runs.h"
#include "shell/desktop/desktop_session.h"
#include "support/pulse_server.h"
#include "support/test_child.h"

// Last: X11's macros (None, Bool, Status) would rewrite the test
// framework's headers that the desktop session reads.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using tolvarin::test::DesktopSession;
using tolvarin::test::PulseServer;
using tolvarin::test::TestChild;
using Clock = std::chrono::steady_clock;

double monotonic_ms() {
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// A desktop picture: panels of flat colour, gradients, and lines of small
// marks like text, so that it compresses as a real screen does. The marks
// are scattered by a hash of the point, so any pixel can be known.
unsigned long paint_at(int x, int y, int width, int height) {
    const int panel = (x / 480) + 4 * (y / 360);
    if (panel % 3 == 0) return 0x305070 + (static_cast<unsigned long>(x * 255 / width) << 16);
    if (panel % 3 == 1) {
        // Text-like: short dark strokes on a light ground.
        const unsigned hash = (static_cast<unsigned>(x / 9) * 73856093u) ^ (static_cast<unsigned>(y / 18) * 19349663u) ^
                              static_cast<unsigned>(height);
        const bool stroke = (y % 18) < 11 && (x % 9) < 6 && (hash % 5) < 3;
        return stroke ? 0x202020 : 0xf0f0f0;
    }
    return 0x5080b0;
}

void paint_root(Display* display, int width, int height) {
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, 0,
                                 static_cast<char*>(std::malloc(std::size_t(width) * height * 4)),
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) XPutPixel(image, x, y, paint_at(x, y, width, height));
    }
    const Pixmap pixmap = XCreatePixmap(display, root, static_cast<unsigned>(width), static_cast<unsigned>(height),
                                        static_cast<unsigned>(DefaultDepth(display, screen)));
    XPutImage(display, pixmap, DefaultGC(display, screen), image, 0, 0, 0, 0, static_cast<unsigned>(width),
              static_cast<unsigned>(height));
    XDestroyImage(image);
    XSetWindowBackgroundPixmap(display, root, pixmap);
    XClearWindow(display, root);
    XSync(display, False);
}

unsigned long pixel_at(Display* display, int x, int y) {
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return p;
}

// The overlay's light dimming (black at 18 %) over `under`, give or take
// the rounding of the page's drawing.
bool dimmed(unsigned long pixel, unsigned long under) {
    for (int shift : {0, 8, 16}) {
        const double want = static_cast<double>((under >> shift) & 0xff) * 0.82;
        const double got = static_cast<double>((pixel >> shift) & 0xff);
        if (std::abs(got - want) > 6) return false;
    }
    return true;
}

int run_tool(const DesktopSession& desktop, const std::vector<std::string>& argv) {
    const char* path = std::getenv("PATH");
    TestChild child = TestChild::spawn(argv, {"DISPLAY=" + desktop.display(), std::string("PATH=") + (path ? path : "")},
                                       desktop.snapshots().parent_path() / "tools.log");
    return child.wait_for(20s).value_or(-1);
}

bool window_shown(const DesktopSession& desktop, const std::string& title) {
    return run_tool(desktop, {"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}) == 0;
}

bool wait_window(const DesktopSession& desktop, const std::string& title, std::chrono::milliseconds wait) {
    return DesktopSession::wait_for([&] { return window_shown(desktop, title); }, wait);
}

// The program's snip marks after `from`: step name to monotonic ms (the
// first of each).
std::map<std::string, double> marks_after(const DesktopSession& desktop, double from) {
    std::map<std::string, double> out;
    std::ifstream log(desktop.log());
    for (std::string line; std::getline(log, line);) {
        if (!line.starts_with("snip: ")) continue;
        const std::size_t at = line.rfind(" at monotonic ");
        if (at == std::string::npos) continue;
        const double ms = std::atof(line.c_str() + at + 14);
        const std::string step = line.substr(6, at - 6);
        if (ms >= from && !out.contains(step)) out[step] = ms;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const int width = argc > 3 ? std::atoi(argv[2]) : 1920;
    const int height = argc > 3 ? std::atoi(argv[3]) : 1080;

    PulseServer pulse;
    if (!pulse.ready()) {
        std::fprintf(stderr, "no sound server for the recording: %s\n", pulse.log().c_str());
        return 1;
    }
    DesktopSession desktop(width, height);
    if (!desktop.bus_available()) {
        std::fprintf(stderr, "no session bus\n");
        return 1;
    }
    DisplayPtr display(XOpenDisplay(desktop.display().c_str()));
    if (!display) {
        std::fprintf(stderr, "cannot open the virtual display\n");
        return 1;
    }
    paint_root(display.get(), width, height);

    const auto settings = desktop.home() / ".config" / "tolvarin" / "settings.json";
    std::filesystem::create_directories(settings.parent_path());
    std::ofstream(settings) << R"({"onboarded": true, "lastProject": "Bench", "lastType": "meeting"})";
    auto voice = pulse.feed_microphone(600, 440, 0.3f);
    const std::map<std::string, std::string> env{{"TOLVARIN_SNIP_TIMING", "1"}};
    const pid_t program = desktop.launch(TOLVARIN_PROGRAM, {}, env);
    if (program <= 0) return 1;

    // The program is up once its pages have loaded (each says so in the log
    // when it is pictured, or cannot be).
    DesktopSession::wait_for(
        [&] { return tolvarin::test::read_file(desktop.log()).find("snapshot of snip") != std::string::npos; }, 60s);
    // A recording, started from the quick-start popup as a user does: the
    // main window holds the keyboard (with no window manager, a popup shown
    // while nothing has the focus loses it at once and closes), the
    // quick-start key brings the popup, Return starts on the last project.
    const bool main_shown = DesktopSession::wait_for(
        [&] {
            const pid_t again = desktop.launch(TOLVARIN_PROGRAM, {}, env);
            return desktop.wait_exit(again, 20s) == 0 && wait_window(desktop, "Tolvarin", 10s);
        },
        90s);
    if (!main_shown) {
        std::fprintf(stderr, "the main window did not show:\n%s\n", tolvarin::test::read_file(desktop.log()).c_str());
        return 1;
    }
    const auto focus = [&](const std::string& title) {
        return run_tool(desktop, {"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$", "windowfocus",
                                  "--sync"}) == 0;
    };
    const bool recording = DesktopSession::wait_for(
        [&] {
            if (wait_window(desktop, "Tolvarin recording", 100ms)) return true;
            if (!window_shown(desktop, "Tolvarin quick start")) {
                focus("Tolvarin");
                run_tool(desktop, {"xdotool", "key", "ctrl+shift+space"});
                if (!wait_window(desktop, "Tolvarin quick start", 15s)) return false;
                std::this_thread::sleep_for(1s);  // the popup loads its projects
            }
            focus("Tolvarin quick start");
            run_tool(desktop, {"xdotool", "key", "Return"});
            return wait_window(desktop, "Tolvarin recording", 5s);
        },
        90s);
    if (!recording) {
        std::fprintf(stderr, "the recording did not start:\n%s\n", tolvarin::test::read_file(desktop.log()).c_str());
        return 1;
    }
    std::this_thread::sleep_for(1500ms);

    // A point of the desktop that no window of ours covers: the main window
    // sits in the middle and the pill near an edge, both dark, where the
    // desktop painted here is light enough everywhere for the dimming to
    // show in every channel.
    const std::pair<int, int> candidates[] = {{width / 2 + 7, height / 2 + 5}, {37, height - 41}, {width - 43, height - 39},
                                              {41, 45}, {width / 2 + 7, height - 45}};
    int px = -1, py = -1;
    unsigned long under = 0;
    for (const auto& [x, y] : candidates) {
        const unsigned long p = pixel_at(display.get(), x, y);
        const unsigned long want = paint_at(x, y, width, height);
        if (p != want || (p & 0xff) < 0x30 || ((p >> 8) & 0xff) < 0x30 || ((p >> 16) & 0xff) < 0x30) continue;
        px = x;
        py = y;
        under = p;
        break;
    }
    if (px < 0) {
        std::fprintf(stderr, "every point looked at is covered by a window\n");
        return 1;
    }
    const std::vector<std::string> steps = {"command arrived",
                                            "capture started",
                                            "screen grabbed",
                                            "frozen picture written",
                                            "session sent to the page",
                                            "frozen picture read by the page",
                                            "page ready (or first wait over)",
                                            "overlay shown"};
    std::map<std::string, std::vector<double>> from_command, from_launch;
    std::vector<double> drawn_from_command, drawn_from_launch;
    for (int round = 0; round < rounds; ++round) {
        const double launched = monotonic_ms();
        desktop.launch(TOLVARIN_PROGRAM, {"--screenshot"}, env);
        double drawn = -1;
        const auto deadline = Clock::now() + 20s;
        while (Clock::now() < deadline) {
            if (dimmed(pixel_at(display.get(), px, py), under)) {
                drawn = monotonic_ms();
                break;
            }
            std::this_thread::sleep_for(1ms);
        }
        if (drawn < 0) {
            std::fprintf(stderr, "round %d: the overlay never showed the frozen picture; see %s\n", round,
                         desktop.log().c_str());
            return 1;
        }
        std::this_thread::sleep_for(300ms);  // the marks of the last steps reach the log
        const std::map<std::string, double> marks = marks_after(desktop, launched);
        const auto arrived = marks.find("command arrived");
        if (arrived == marks.end()) {
            std::fprintf(stderr, "round %d: no marks in the program's log after %.1f (drawn at %.1f):\n%s\n", round,
                         launched, drawn, tolvarin::test::read_file(desktop.log()).c_str());
            return 1;
        }
        for (const auto& [step, at] : marks) {
            from_command[step].push_back(at - arrived->second);
            from_launch[step].push_back(at - launched);
        }
        drawn_from_command.push_back(drawn - arrived->second);
        drawn_from_launch.push_back(drawn - launched);

        run_tool(desktop, {"xdotool", "search", "--onlyvisible", "--name", "^Tolvarin screenshot$", "windowfocus",
                           "--sync"});
        run_tool(desktop, {"xdotool", "key", "Escape"});
        DesktopSession::wait_for([&] { return pixel_at(display.get(), px, py) == under; }, 20s);
        std::this_thread::sleep_for(700ms);
    }

    using tolvarin::bench::median;
    std::printf("snip overlay under Xvfb %dx%d, %d rounds, load average %.2f\n", width, height, rounds,
                tolvarin::bench::load_average());
    std::printf("%-40s %14s %14s\n", "step (median ms)", "from command", "from launch");
    for (const std::string& step : steps) {
        if (!from_command.contains(step)) continue;
        std::printf("%-40s %14.1f %14.1f\n", step.c_str(), median(from_command[step]), median(from_launch[step]));
    }
    std::printf("%-40s %14.1f %14.1f\n", "frozen picture on screen (seen)", median(drawn_from_command),
                median(drawn_from_launch));
    std::printf("target under X11: 250 ms from the command: %s\n",
                median(drawn_from_command) < 250 ? "met" : "MISSED");
    std::printf("leaves out: the key binding's own start of the second launch is in \"from launch\" only\n");
    desktop.stop(program, 15s);
    return 0;
}
