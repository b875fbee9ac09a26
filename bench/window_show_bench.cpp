// How long the loaded windows take to come up: on a private X server, the
// program (its pages loaded at start) is asked for each window the way a
// user asks, and the screen is read until the window is on it with its
// page drawn. Per window, the steps from the action: the program's request
// to show it ("show asked"), the window mapped, its web view's first draw
// after the map (all three reported by the program) and the page on the
// screen (read here: the first picture of the window's area within 20 % of
// the distance between its first picture after the map and its settled
// one, so a timer or a pulsing dot does not count as drawing).
//
// The actions: the main window by a second launch (timed from the moment
// that launch has handed its request over and ended, so the second
// process's own start is left out), Settings by Control+comma in the main
// window, the quick-start popup by the quick-start shortcut, and the pill
// by Return in the popup, which also starts a recording (the start of the
// recording is in the figure: the pill comes once the recorder runs).
// Median of five rounds (WINDOW_SHOW_ROUNDS sets another count). The
// screen is read as often as the X server answers (24 rows of the window
// each time); the interval, printed with each window's way to its settled
// picture on standard error, bounds the resolution.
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

#include "shell/desktop/desktop_session.h"
#include "shell/desktop/x_driver.h"
#include "support/pulse_server.h"

// Last: X11's macros (None, Bool, Status) would rewrite the test
// framework's headers that the desktop session reads.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace std::chrono_literals;
using tolvarin::test::DesktopSession;
using tolvarin::test::PulseServer;
using tolvarin::test::XDriver;
using Clock = std::chrono::steady_clock;

const int kRounds = std::getenv("WINDOW_SHOW_ROUNDS") ? std::atoi(std::getenv("WINDOW_SHOW_ROUNDS")) : 5;
constexpr auto kWatch = 3s;      // after the action: long enough for every window to settle
constexpr auto kSettle = 1500ms;  // between actions
constexpr int kRows = 24;        // rows of a window read each time

double ms_since(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double monotonic_ms(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

struct ScreenReader {
    explicit ScreenReader(const std::string& name) : display(XOpenDisplay(name.c_str())) {
        if (!display) throw std::runtime_error("cannot open " + name);
    }
    ~ScreenReader() { XCloseDisplay(display); }

    struct Found {
        Window id;
        int x, y, width, height;
    };

    // The windows live as long as the program: each is looked up once, and
    // later only its state is asked for, which keeps the reads frequent.
    std::optional<Found> viewable(const std::string& title) {
        if (auto known = ids.find(title); known != ids.end()) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(display, known->second, &a) || a.map_state != IsViewable) return std::nullopt;
            return Found{known->second, a.x, a.y, a.width, a.height};
        }
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        std::optional<Found> found;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a;
            if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name) {
                if (title == name) {
                    found = Found{children[i], a.x, a.y, a.width, a.height};
                    ids[title] = children[i];
                }
                XFree(name);
            }
        }
        if (children) XFree(children);
        return found;
    }

    // Rows of the window's part of the screen, kRows of them spread evenly
    // down: a quick read, and every part of a page crosses some of them.
    std::vector<unsigned long> picture(const Found& w) {
        std::vector<unsigned long> out;
        const int width = std::min(w.width, DisplayWidth(display, 0) - w.x);
        const int height = std::min(w.height, DisplayHeight(display, 0) - w.y);
        if (width <= 0 || height <= 0) return out;
        for (int row = 0; row < kRows; ++row) {
            const int y = w.y + (2 * row + 1) * height / (2 * kRows);
            XImage* image = XGetImage(display, DefaultRootWindow(display), w.x, y, width, 1, AllPlanes, ZPixmap);
            if (!image) return {};
            for (int x = 0; x < width; ++x) out.push_back(XGetPixel(image, x, 0));
            XDestroyImage(image);
        }
        return out;
    }

    Display* display;
    std::map<std::string, Window> ids;
};

std::size_t distance(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    std::size_t d = 0;
    for (std::size_t i = 0; i < a.size(); ++i) d += a[i] != b[i];
    return d;
}

struct Timing {
    std::optional<double> mapped, drawn;                 // read on the screen
    std::map<std::string, double> steps;                 // reported by the program
};

// Watches the screen from the action on; the program's own steps come from
// its log, read afterwards.
Timing watch(ScreenReader& screen, const std::string& title, Clock::time_point action) {
    Timing t;
    std::vector<std::pair<double, std::vector<unsigned long>>> pictures;
    std::optional<ScreenReader::Found> window;
    while (Clock::now() - action < kWatch) {
        if (auto w = screen.viewable(title)) {
            if (!t.mapped) t.mapped = ms_since(action, Clock::now());
            window = w;
            auto picture = screen.picture(*w);
            pictures.emplace_back(ms_since(action, Clock::now()), std::move(picture));
        } else {
            std::this_thread::sleep_for(1ms);
        }
    }
    if (pictures.empty()) return t;
    const auto& settled = pictures.back().second;
    const std::size_t blank = distance(pictures.front().second, settled);
    // The way there, for a look at what the page does meanwhile.
    std::fprintf(stderr, "%s:", title.c_str());
    double shown = -100;
    for (const auto& [at, picture] : pictures)
        if (at - shown >= 50) {
            std::fprintf(stderr, " %.0f:%zu", at, distance(picture, settled));
            shown = at;
        }
    std::fprintf(stderr, " (of %zu)\n", settled.size());
    for (const auto& [at, picture] : pictures)
        if (distance(picture, settled) * 5 <= blank) {
            t.drawn = at;
            break;
        }
    return t;
}

void read_steps(const std::filesystem::path& log, const std::string& label, Clock::time_point action, Timing& t) {
    std::ifstream in(log);
    const double from = monotonic_ms(action);
    const std::string prefix = "window: " + label + " ";
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(prefix)) continue;
        const auto at = line.find(" at monotonic ");
        if (at == std::string::npos) continue;
        const double when = std::atof(line.c_str() + at + 14);
        const std::string step = line.substr(prefix.size(), at - prefix.size());
        // The first of each step after the action.
        if (when >= from - 1 && !t.steps.contains(step)) t.steps[step] = when - from;
    }
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Series {
    std::map<std::string, std::vector<double>> values;
    void add(const Timing& t) {
        for (const auto& [step, ms] : t.steps) values[step].push_back(ms);
        if (t.mapped) values["mapped (screen)"].push_back(*t.mapped);
        if (t.drawn) values["page on the screen"].push_back(*t.drawn);
    }
};

bool wait_gone(ScreenReader& screen, const std::string& title) {
    return DesktopSession::wait_for([&] { return !screen.viewable(title); }, 20s);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 1 ? argv[1] : TOLVARIN_PROGRAM;
    PulseServer pulse;
    if (!pulse.ready()) {
        std::fprintf(stderr, "no sound server: %s\n", pulse.log().c_str());
        return 1;
    }
    auto voice = pulse.feed_microphone(600, 440, 0.3f);
    DesktopSession desktop;
    std::filesystem::create_directories(desktop.home() / ".config/tolvarin");
    tolvarin::test::write_file(desktop.home() / ".config/tolvarin/settings.json",
                               R"({"onboarded": true, "lastProject": "Bench", "lastType": "meeting"})");
    const std::map<std::string, std::string> env{{"TOLVARIN_WINDOW_TIMING", "1"}, {"TOLVARIN_SNAPSHOT_DIR", ""}};
    const pid_t pid = desktop.launch(program, {}, env);
    ScreenReader screen(desktop.display());
    XDriver x(desktop.display());
    auto second_launch = [&] {
        const pid_t again = desktop.launch(program, {}, env);
        return desktop.wait_exit(again, 30s) == 0;
    };
    if (!DesktopSession::wait_for([&] { return second_launch() && screen.viewable("Tolvarin"); }, 60s)) {
        std::fprintf(stderr, "the main window did not come up\n%s", tolvarin::test::read_file(desktop.log()).c_str());
        return 1;
    }
    // Every page loaded and drawn once.
    std::this_thread::sleep_for(5s);

    auto focus = [&](const std::string& title) {
        if (auto w = x.window(title)) x.focus(*w);
    };
    std::map<std::string, Series> series;
    const std::vector<std::pair<std::string, std::string>> windows = {
        {"main", "Tolvarin"}, {"settings", "Settings"}, {"popup", "Tolvarin quick start"}, {"pill", "Tolvarin recording"}};
    for (int round = 0; round < kRounds; ++round) {
        // The main window, hidden first.
        focus("Tolvarin");
        x.chord({XK_Control_L, XK_w});
        wait_gone(screen, "Tolvarin");
        std::this_thread::sleep_for(kSettle);
        const pid_t again = desktop.launch(program, {}, env);
        desktop.wait_exit(again, 30s);
        auto action = Clock::now();
        Timing t = watch(screen, "Tolvarin", action);
        read_steps(desktop.log(), "main", action, t);
        series["main"].add(t);

        // Settings from the main window, then closed again.
        std::this_thread::sleep_for(kSettle);
        focus("Tolvarin");
        action = Clock::now();
        x.chord({XK_Control_L, XK_comma});
        t = watch(screen, "Settings", action);
        read_steps(desktop.log(), "settings", action, t);
        series["settings"].add(t);
        focus("Settings");
        x.chord({XK_Control_L, XK_w});
        wait_gone(screen, "Settings");

        // The quick-start popup by its shortcut, and Return in it starts a
        // recording with the pill.
        std::this_thread::sleep_for(kSettle);
        focus("Tolvarin");
        action = Clock::now();
        x.chord({XK_Control_L, XK_Shift_L, XK_space});
        t = watch(screen, "Tolvarin quick start", action);
        read_steps(desktop.log(), "popup", action, t);
        series["popup"].add(t);
        focus("Tolvarin quick start");
        action = Clock::now();
        x.chord({XK_Return});
        t = watch(screen, "Tolvarin recording", action);
        read_steps(desktop.log(), "pill", action, t);
        series["pill"].add(t);
        // The shortcut again stops it.
        focus("Tolvarin");
        x.chord({XK_Control_L, XK_Shift_L, XK_space});
        wait_gone(screen, "Tolvarin recording");
        std::fprintf(stderr, "round %d done\n", round + 1);
    }
    desktop.stop(pid, 20s);

    std::printf("Showing a loaded window, median of %d rounds (ms from the action; main: from the end of the "
                "second launch that asked for it; pill: includes the recording's start):\n",
                kRounds);
    const std::vector<std::string> steps = {"show asked", "mapped", "view drawn", "mapped (screen)",
                                            "page on the screen"};
    std::printf("  %-10s", "window");
    for (const auto& s : steps) std::printf(" %18s", s.c_str());
    std::printf("\n");
    for (const auto& [label, title] : windows) {
        std::printf("  %-10s", label.c_str());
        for (const auto& s : steps) {
            auto found = series[label].values.find(s);
            if (found == series[label].values.end()) std::printf(" %18s", "-");
            else std::printf(" %12.1f (n=%zu)", median(found->second), found->second.size());
        }
        std::printf("\n");
    }
    std::printf("  target: page on the screen < 100 ms\n");
    return 0;
}
