// The program as it ships, on a private desktop, driven from the keyboard
// and the pointer as a user would (xdotool over XTest): the welcome steps,
// the settings window's tabs, the quick-start popup with the recording
// pill, and the screenshot snip. A picture of the screen is kept at each
// window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include "shell/config/app_identity.h"
#include "shell/desktop/desktop_session.h"
#include "shell/desktop/page_reader.h"
#include "support/png_pixels.h"
#include "support/pulse_server.h"
#include "support/test_proxies.h"
#include "support/test_child.h"

namespace tolvarin::test {
namespace {

using namespace std::chrono_literals;

std::string log_of(const DesktopSession& desktop) { return read_file(desktop.log()); }

std::filesystem::path output_dir(const std::string& test) {
    const std::filesystem::path out = std::filesystem::path(TOLVARIN_TEST_OUTPUT) / test;
    std::filesystem::create_directories(out);
    return out;
}

// Runs one X client of the test's (xdotool, ffmpeg) on the session's
// display; its exit status.
int run_on_display(const DesktopSession& desktop, const std::vector<std::string>& argv,
                   std::chrono::milliseconds limit = 20s) {
    const char* path = std::getenv("PATH");
    TestChild child = TestChild::spawn(argv, {"DISPLAY=" + desktop.display(), std::string("PATH=") + (path ? path : "")},
                                       desktop.snapshots().parent_path() / "tools.log");
    return child.wait_for(limit).value_or(-1);
}

// The titles of the windows on the screen, for a failure's message.
std::string visible_windows(const DesktopSession& desktop) {
    const auto list = desktop.snapshots().parent_path() / "windows.txt";
    std::filesystem::remove(list);
    const char* path = std::getenv("PATH");
    TestChild child = TestChild::spawn(
        {"xdotool", "search", "--onlyvisible", "--name", ".", "getwindowname", "%@"},
        {"DISPLAY=" + desktop.display(), std::string("PATH=") + (path ? path : "")}, list);
    child.wait_for(10s);
    return "windows on the screen:\n" + read_file(list);
}

int xdotool(const DesktopSession& desktop, std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return run_on_display(desktop, args);
}

// Waits until a window with this exact title is on the screen.
bool wait_window(const DesktopSession& desktop, const std::string& title, std::chrono::milliseconds wait = 30s) {
    return DesktopSession::wait_for(
        [&] { return xdotool(desktop, {"search", "--onlyvisible", "--name", "^" + title + "$"}) == 0; }, wait);
}

bool window_gone(const DesktopSession& desktop, const std::string& title, std::chrono::milliseconds wait = 20s) {
    return DesktopSession::wait_for(
        [&] { return xdotool(desktop, {"search", "--onlyvisible", "--name", "^" + title + "$"}) != 0; }, wait);
}

// Gives the keyboard to a window: without a window manager nobody else does.
// Tried again for a while: a window that is still being mapped refuses it.
bool focus(const DesktopSession& desktop, const std::string& title) {
    return DesktopSession::wait_for(
        [&] {
            return xdotool(desktop, {"search", "--onlyvisible", "--name", "^" + title + "$", "windowfocus", "--sync"}) ==
                   0;
        },
        15s);
}

bool keys(const DesktopSession& desktop, const std::vector<std::string>& combos) {
    std::vector<std::string> args{"key", "--delay", "150"};
    args.insert(args.end(), combos.begin(), combos.end());
    return xdotool(desktop, args) == 0;
}

// A picture of the whole virtual screen, kept with the test's output.
void grab_screen(const DesktopSession& desktop, const std::filesystem::path& file) {
    run_on_display(desktop, {"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1280x800", "-i",
                             desktop.display(), "-frames:v", "1", file.string()});
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

// Where a shown window is on the screen.
std::optional<Geometry> geometry(const DesktopSession& desktop, const std::string& title) {
    const auto out = desktop.snapshots().parent_path() / "geometry.txt";
    std::filesystem::remove(out);
    const char* path = std::getenv("PATH");
    TestChild child = TestChild::spawn(
        {"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$", "getwindowgeometry", "--shell"},
        {"DISPLAY=" + desktop.display(), std::string("PATH=") + (path ? path : "")}, out);
    if (child.wait_for(10s) != 0) return std::nullopt;
    std::map<std::string, int> values;
    std::istringstream lines(read_file(out));
    for (std::string line; std::getline(lines, line);)
        if (auto eq = line.find('='); eq != std::string::npos) values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    if (!values.contains("WIDTH")) return std::nullopt;
    return Geometry{values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

// The states a shown window asked the window manager for (_NET_WM_STATE).
std::string window_states(const DesktopSession& desktop, const std::string& title) {
    const auto out = desktop.snapshots().parent_path() / "states.txt";
    std::filesystem::remove(out);
    const char* path = std::getenv("PATH");
    TestChild child = TestChild::spawn({"xprop", "-name", title, "_NET_WM_STATE"},
                                       {"DISPLAY=" + desktop.display(), std::string("PATH=") + (path ? path : "")}, out);
    if (child.wait_for(10s) != 0) return {};
    return read_file(out);
}

// A picture of one window as it is on the screen, named for its label and
// its size: "main-1120x720.png".
void picture_window(const DesktopSession& desktop, const std::string& title, const std::string& label,
                    const std::filesystem::path& out) {
    const auto g = geometry(desktop, title);
    if (!g) return;
    const int x = std::max(0, g->x), y = std::max(0, g->y);
    const int width = std::min(g->width, 1280 - x), height = std::min(g->height, 800 - y);
    run_on_display(desktop, {"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                             std::to_string(width) + "x" + std::to_string(height), "-i",
                             desktop.display() + "+" + std::to_string(x) + "," + std::to_string(y), "-frames:v", "1",
                             (out / (label + "-" + std::to_string(g->width) + "x" + std::to_string(g->height) + ".png"))
                                 .string()});
}

// Makes a window its minimum size, as a window manager may; whether it
// took that size.
bool resize_to(const DesktopSession& desktop, const std::string& title, int width, int height) {
    xdotool(desktop, {"search", "--onlyvisible", "--name", "^" + title + "$", "windowsize", std::to_string(width),
                      std::to_string(height)});
    return DesktopSession::wait_for(
        [&] {
            const auto g = geometry(desktop, title);
            return g && g->width == width && g->height == height;
        },
        10s);
}

// Whatever a user can press or type into.
constexpr const char* kControls =
    "button, input:not([type=hidden]), select, textarea, a[href], [role=button], [role=tab], [role=radio], "
    "[role=checkbox], [role=switch], [role=combobox], [role=option], [role=menuitem], [role=slider]";

std::string describe(const PageReader::Box& box) {
    std::ostringstream out;
    out << box.element << " at " << box.left << "," << box.top << " to " << box.right << "," << box.bottom;
    return out.str();
}

// Waits until the titled window's page has taken the window's size and
// every control that shows lies inside it: none cut off by the window's
// edge. `controls` false for a window that has none.
::testing::AssertionResult controls_inside(const DesktopSession& desktop, const PageReader& page,
                                           const std::string& title, bool controls = true) {
    std::string why;
    const bool inside = DesktopSession::wait_for(
        [&] {
            const auto window = geometry(desktop, title);
            if (!window) {
                why = "the window is not on the screen";
                return false;
            }
            const auto layout = page.boxes(title, kControls);
            if (!layout) {
                why = "no answer from the page (" + page.last_answer() + ")";
                return false;
            }
            std::ostringstream state;
            state << "a page of " << layout->width << "x" << layout->height << " in a window of " << window->width
                  << "x" << window->height;
            if (layout->width == 0 || layout->width > window->width || layout->height > window->height) {
                why = state.str();
                return false;
            }
            std::vector<std::string> outside;
            int shown = 0;
            for (const auto& box : layout->boxes) {
                if (!box.shown) continue;
                ++shown;
                if (!box.inside(0, 0, layout->width, layout->height)) outside.push_back(describe(box));
            }
            why = state.str() + ", " + std::to_string(shown) + " controls shown, outside it: " +
                  ::testing::PrintToString(outside);
            return outside.empty() && (shown > 0 || !controls);
        },
        40s);
    if (inside) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << title << ": " << why;
}

// The main window's own rules at any size: the dock's record button lies
// inside the dock, and no line of the document's header starts with the
// dot that separates its parts.
::testing::AssertionResult main_window_holds_together(const PageReader& page) {
    std::string why;
    const bool holds = DesktopSession::wait_for(
        [&] {
            const auto dock = page.boxes("Tolvarin", ".dock, .dock #toggle");
            if (!dock || dock->boxes.size() != 2 || !dock->boxes[0].shown || !dock->boxes[1].shown) {
                why = "no dock with its record button (" + page.last_answer() + ")";
                return false;
            }
            if (!dock->boxes[1].inside(dock->boxes[0])) {
                why = describe(dock->boxes[1]) + " is not inside " + describe(dock->boxes[0]);
                return false;
            }
            const auto lines = page.lines("Tolvarin", "#viewer header");
            if (!lines || lines->empty()) {
                why = "no document header (" + page.last_answer() + ")";
                return false;
            }
            why = "the header's lines: " + ::testing::PrintToString(*lines);
            return std::ranges::none_of(*lines, [](const std::string& line) { return line.starts_with("\u00b7"); });
        },
        40s);
    if (holds) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why;
}

// The Settings window's folder paths use the room their boxes give them:
// each shows as much of its start as there is room for beside its whole
// end, the two within a character of the box's width. The library lies deep
// in a temporary folder, so both paths are too long for their boxes.
::testing::AssertionResult paths_fill_their_boxes(const PageReader& page) {
    std::string why;
    const bool fill = DesktopSession::wait_for(
        [&] {
            const auto layout =
                page.boxes("Settings", "#root-path, #root-path > span, #templates-path, #templates-path > span");
            if (!layout || layout->boxes.size() != 6) {
                why = "no two paths of two parts (" + page.last_answer() + ")";
                return false;
            }
            for (std::size_t i = 0; i < 6; i += 3) {
                const auto& path = layout->boxes[i];
                const auto& start = layout->boxes[i + 1];
                const auto& end = layout->boxes[i + 2];
                const double used = (start.shown ? start.right - start.left : 0) + (end.right - end.left);
                if (!path.shown || !end.shown || used < path.right - path.left - 8) {
                    why = path.element + " uses " + std::to_string(used) + " px of " + describe(path);
                    return false;
                }
            }
            return true;
        },
        20s);
    if (fill) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << why;
}

// Return in the quick-start popup, whose field holds the last project,
// selected: the recording starts there and the pill comes. Return waits for
// the popup's own load; on a busy machine it is pressed again until the
// recording has started.
bool start_from_popup(const DesktopSession& desktop) {
    return DesktopSession::wait_for(
        [&] {
            if (wait_window(desktop, "Tolvarin recording", 100ms)) return true;
            return focus(desktop, "Tolvarin quick start") && keys(desktop, {"Return"}) &&
                   wait_window(desktop, "Tolvarin recording", 5s);
        },
        40s);
}

std::filesystem::path settings_file(const DesktopSession& desktop) {
    return desktop.home() / ".config/tolvarin/settings.json";
}

bool settings_hold(const DesktopSession& desktop, const std::string& text, std::chrono::milliseconds wait = 15s) {
    return DesktopSession::wait_for([&] { return read_file(settings_file(desktop)).find(text) != std::string::npos; },
                                    wait);
}

// The recording folders of a project, oldest first.
std::vector<std::filesystem::path> recordings_of(const DesktopSession& desktop, const std::string& project) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(desktop.library() / project, ec))
        if (e.is_directory() && !e.path().filename().string().starts_with('.')) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

template <class Match>
std::vector<std::filesystem::path> files_named(const std::filesystem::path& folder, Match&& matches) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec))
        if (e.is_regular_file() && matches(e.path().filename().string())) out.push_back(e.path());
    return out;
}

// Whether the started program holds its name on the session bus. Until it
// does, a second launch would become the program itself (without what the
// test gave the first one, such as the page reader) and the first would
// hand over to it.
bool program_on_bus(const DesktopSession& desktop) {
    const auto out = desktop.snapshots().parent_path() / "name-owner.txt";
    const char* path = std::getenv("PATH");
    TestChild child = TestChild::spawn({"dbus-send", "--bus=" + desktop.bus_address(), "--print-reply",
                                        "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                                        "org.freedesktop.DBus.NameHasOwner", "string:" + std::string(shell::kIdentifier)},
                                       {std::string("PATH=") + (path ? path : "")}, out);
    return child.wait_for(10s) == 0 && read_file(out).find("boolean true") != std::string::npos;
}

// Brings up the main window of a started program: a second launch does it,
// as on any desktop, once the first one is ready.
bool show_main_window(DesktopSession& desktop) {
    if (!DesktopSession::wait_for([&] { return program_on_bus(desktop); }, 90s)) return false;
    return DesktopSession::wait_for(
        [&] {
            const pid_t again = desktop.launch(TOLVARIN_PROGRAM);
            return desktop.wait_exit(again, 60s) == 0 && wait_window(desktop, "Tolvarin", 10s);
        },
        90s);
}

TEST(SmallWindows, FirstRunStepsThroughWelcomeAndTheShortcutsTabSavesARecordedShortcut) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    const auto out = output_dir("small_windows_welcome_settings");
    const pid_t program = desktop.launch(TOLVARIN_PROGRAM);
    ASSERT_TRUE(desktop.runs_as_the_instance(program));

    ASSERT_TRUE(wait_window(desktop, "Welcome to Tolvarin", 60s)) << log_of(desktop);
    // The page has drawn once its picture is taken.
    ASSERT_TRUE(desktop.wait_snapshot("welcome", 60s)) << log_of(desktop);
    ASSERT_TRUE(focus(desktop, "Welcome to Tolvarin"));
    grab_screen(desktop, out / "welcome-screen.png");

    // Return moves through the three steps and the last one starts.
    ASSERT_TRUE(keys(desktop, {"Return", "Return"}));
    std::this_thread::sleep_for(700ms);
    grab_screen(desktop, out / "welcome-access-screen.png");
    ASSERT_TRUE(keys(desktop, {"Return"}));
    EXPECT_TRUE(settings_hold(desktop, "\"onboarded\": true")) << read_file(settings_file(desktop));
    EXPECT_TRUE(window_gone(desktop, "Welcome to Tolvarin"));
    ASSERT_TRUE(wait_window(desktop, "Tolvarin")) << log_of(desktop);
    grab_screen(desktop, out / "main-screen.png");

    // The main window's menu shortcut opens the settings; the keyboard
    // reaches the Shortcuts tab and its recorder.
    ASSERT_TRUE(focus(desktop, "Tolvarin"));
    ASSERT_TRUE(keys(desktop, {"ctrl+comma"}));
    ASSERT_TRUE(wait_window(desktop, "Settings")) << visible_windows(desktop);
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(focus(desktop, "Settings"));
    // First tab, three to the right (tabs follow the arrows), into the pane,
    // onto the recorder; Return listens and the next chord is recorded.
    ASSERT_TRUE(keys(desktop, {"Tab", "Right", "Right", "Right", "Tab", "Tab", "Return", "ctrl+alt+k"}));
    EXPECT_TRUE(settings_hold(desktop, "\"shortcut\": \"CommandOrControl+Alt+K\"")) << read_file(settings_file(desktop));
    std::this_thread::sleep_for(500ms);
    grab_screen(desktop, out / "settings-shortcuts-screen.png");

    // The new shortcut is the one the desktop now answers.
    ASSERT_TRUE(keys(desktop, {"ctrl+alt+k"}));
    EXPECT_TRUE(wait_window(desktop, "Tolvarin quick start", 15s)) << log_of(desktop);

    EXPECT_EQ(desktop.stop(program, 15s), 0);
    desktop.keep_output(out);
}

TEST(SmallWindows, QuickStartRecordsShowsThePillSnipsAnAreaAndStops) {
    PulseServer pulse;
    ASSERT_TRUE(pulse.ready()) << pulse.log();
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    const auto out = output_dir("small_windows_quick_start");
    std::filesystem::create_directories(settings_file(desktop).parent_path());
    write_file(settings_file(desktop), R"({"onboarded": true, "lastProject": "Standup", "lastType": "meeting"})");
    auto voice = pulse.feed_microphone(60, 440, 0.3f);

    const pid_t program = desktop.launch(TOLVARIN_PROGRAM);
    ASSERT_TRUE(desktop.runs_as_the_instance(program));
    // A global shortcut needs some window to hold the keyboard.
    ASSERT_TRUE(show_main_window(desktop)) << log_of(desktop);
    ASSERT_TRUE(focus(desktop, "Tolvarin"));
    ASSERT_TRUE(keys(desktop, {"ctrl+shift+space"}));
    ASSERT_TRUE(wait_window(desktop, "Tolvarin quick start", 15s)) << visible_windows(desktop) << log_of(desktop);
    std::this_thread::sleep_for(800ms);
    grab_screen(desktop, out / "popup-screen.png");
    ASSERT_TRUE(start_from_popup(desktop)) << visible_windows(desktop) << log_of(desktop);
    EXPECT_TRUE(window_gone(desktop, "Tolvarin quick start"));
    std::this_thread::sleep_for(2500ms);
    grab_screen(desktop, out / "pill-screen.png");

    // The screenshot shortcut freezes the screen; a drag keeps its area.
    ASSERT_TRUE(focus(desktop, "Tolvarin"));
    ASSERT_TRUE(keys(desktop, {"ctrl+shift+s"}));
    ASSERT_TRUE(wait_window(desktop, "Tolvarin screenshot", 20s)) << log_of(desktop);
    std::this_thread::sleep_for(800ms);
    grab_screen(desktop, out / "snip-screen.png");
    // The overlay lays itself over the whole monitor and asks for full
    // screen there: a desktop with a top bar would otherwise keep it below
    // the bar, the frozen picture drawn low and its bottom unreachable.
    const auto overlay = geometry(desktop, "Tolvarin screenshot");
    ASSERT_TRUE(overlay.has_value());
    EXPECT_EQ(overlay->x, 0);
    EXPECT_EQ(overlay->y, 0);
    EXPECT_EQ(overlay->width, 1280);
    EXPECT_EQ(overlay->height, 800);
    EXPECT_NE(window_states(desktop, "Tolvarin screenshot").find("_NET_WM_STATE_FULLSCREEN"), std::string::npos)
        << window_states(desktop, "Tolvarin screenshot");
    ASSERT_EQ(xdotool(desktop, {"mousemove", "200", "150", "sleep", "0.2", "mousedown", "1", "mousemove", "300",
                                "250", "sleep", "0.1", "mousemove", "500", "350", "sleep", "0.2", "mouseup", "1"}),
              0);
    EXPECT_TRUE(window_gone(desktop, "Tolvarin screenshot"));
    std::vector<std::filesystem::path> shots;
    EXPECT_TRUE(DesktopSession::wait_for(
        [&] {
            shots = files_named(desktop.library() / "Standup", [](const std::string& name) {
                return name.starts_with("shot-") && name.ends_with(".png");
            });
            return !shots.empty();
        },
        20s))
        << log_of(desktop);
    if (!shots.empty()) {
        const PngPixels shot = read_png_pixels(shots.front());
        EXPECT_EQ(shot.width, 300u);
        EXPECT_EQ(shot.height, 200u);
    }

    // The quick-start shortcut again stops the recording; its folder holds
    // the audio.
    ASSERT_TRUE(focus(desktop, "Tolvarin"));
    ASSERT_TRUE(keys(desktop, {"ctrl+shift+space"}));
    EXPECT_TRUE(window_gone(desktop, "Tolvarin recording", 20s)) << log_of(desktop);
    std::vector<std::filesystem::path> audio;
    EXPECT_TRUE(DesktopSession::wait_for(
        [&] {
            audio = files_named(desktop.library() / "Standup",
                                [](const std::string& name) { return name == "audio.m4a"; });
            return !audio.empty() && std::filesystem::file_size(audio.front()) > 0;
        },
        30s))
        << log_of(desktop);
    EXPECT_EQ(recordings_of(desktop, "Standup").size(), 1u);

    EXPECT_EQ(desktop.stop(program, 15s), 0);
    desktop.keep_output(out);
}

TEST(SmallWindows, SettingsTabsShowTheModelsTestTheManualProxyAndListTheLicences) {
    ConnectProxy proxy;
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    const PageReader page(desktop);
    const auto out = output_dir("small_windows_settings_tabs");
    std::filesystem::create_directories(settings_file(desktop).parent_path());
    // Local transcription and writing chosen, their models not downloaded
    // yet: both prompts show the sizes the real model stores hold.
    write_file(settings_file(desktop),
               R"({"onboarded": true, "transcription": "whisper", "transformProvider": "local", "proxyMode": "manual",)"
               R"( "proxyUrl": "http://127.0.0.1:)" + std::to_string(proxy.port()) +
                   R"(", "proxyUsername": "ada", "proxyBypass": "*.internal"})");

    const pid_t program = desktop.launch(TOLVARIN_PROGRAM, {}, page.environment());
    ASSERT_TRUE(desktop.runs_as_the_instance(program));
    ASSERT_TRUE(show_main_window(desktop)) << log_of(desktop);
    ASSERT_TRUE(focus(desktop, "Tolvarin"));
    ASSERT_TRUE(keys(desktop, {"ctrl+comma"}));
    ASSERT_TRUE(wait_window(desktop, "Settings")) << visible_windows(desktop);
    const auto active_tab = [&](const std::string& label, std::chrono::milliseconds wait = 40s) {
        return page.shows("Settings", "[role=tab][data-state=active]", {label}, wait);
    };
    // The page has its settings once the General tab shows the folder. The
    // first answer waits as long as the program's start may take on a
    // machine busy with other tests.
    ASSERT_TRUE(active_tab("General", 90s)) << log_of(desktop);
    ASSERT_TRUE(page.holds("Settings", "#root-path", "Tolvarin")) << log_of(desktop);
    ASSERT_TRUE(focus(desktop, "Settings"));

    // The tab list follows the arrows. The models are not downloaded: both
    // prompts offer the download with the size of the pinned files.
    ASSERT_TRUE(keys(desktop, {"Tab", "Right"}));
    ASSERT_TRUE(active_tab("Transcription"));
    EXPECT_TRUE(page.shows("Settings", "#model-prompt-text",
                           {"Downloads an AI model (875 MB) so transcription runs on this computer."}));
    EXPECT_TRUE(page.shows("Settings", "#writer-prompt-text",
                           {"Downloads an AI model (1.3 GB) so writing runs on this computer."}));
    EXPECT_TRUE(page.shows("Settings", "#download-model, #download-writer", {"Download", "Download"}));
    EXPECT_TRUE(page.holds("Settings", ".setting-row:has(#engine) .row-note", "A new model is available: download it below."));
    grab_screen(desktop, out / "settings-transcription-screen.png");

    ASSERT_TRUE(keys(desktop, {"Right", "Right", "Right"}));
    ASSERT_TRUE(active_tab("Network"));
    EXPECT_TRUE(page.shows("Settings", "#proxy-mode [aria-checked=true]", {"Manual"}));
    grab_screen(desktop, out / "settings-network-screen.png");

    // Into the pane and on to Test connection: the pane, the mode, the
    // Proxy help, Address and its help, Username, Password, the bypass list
    // and its help (Save is disabled while nothing changed), then the button.
    std::vector<std::string> to_test(10, "Tab");
    to_test.push_back("Return");
    ASSERT_TRUE(keys(desktop, to_test));
    EXPECT_TRUE(DesktopSession::wait_for([&] { return proxy.requests().size() >= 3; }, 30s)) << log_of(desktop);
    std::vector<std::string> targets;
    for (const auto& request : proxy.requests()) targets.push_back(request.method + " " + request.target);
    EXPECT_TRUE(std::ranges::any_of(targets, [](const std::string& t) { return t.starts_with("CONNECT api.openai.com"); }))
        << ::testing::PrintToString(targets);
    EXPECT_TRUE(std::ranges::any_of(targets, [](const std::string& t) { return t.starts_with("CONNECT api.anthropic.com"); }))
        << ::testing::PrintToString(targets);
    // One result row per service once the test has ended.
    EXPECT_TRUE(DesktopSession::wait_for(
        [&] {
            const auto rows = page.texts("Settings", "#proxy-checks > *");
            return rows && rows->size() == 3;
        },
        40s))
        << ::testing::PrintToString(page.texts("Settings", "#proxy-checks"));
    EXPECT_TRUE(page.shows("Settings", "#test-proxy", {"Test connection"}));
    grab_screen(desktop, out / "settings-network-tested-screen.png");

    // Back to the tab list, on to About, then its licence list.
    ASSERT_TRUE(keys(desktop, std::vector<std::string>(10, "shift+Tab")));
    ASSERT_TRUE(keys(desktop, {"Right"}));
    ASSERT_TRUE(active_tab("About"));
    EXPECT_TRUE(page.shows("Settings", "#about-version", {"Version " + std::string(shell::kVersionText)}));
    grab_screen(desktop, out / "settings-about-screen.png");
    ASSERT_TRUE(keys(desktop, {"Tab", "Tab", "Tab", "Tab", "Return"}));
    // The list this build wrote: the groups in order, a downloaded model and
    // a library by its own name.
    EXPECT_TRUE(page.holds("Settings", "#licenses-intro", "open-source components")) << log_of(desktop);
    const auto groups = page.texts("Settings", "h3[id^=lic-]");
    ASSERT_TRUE(groups.has_value());
    std::vector<std::string> kinds;
    for (const std::string& heading : *groups) kinds.push_back(heading.substr(0, heading.find(' ')));
    EXPECT_EQ(kinds, (std::vector<std::string>{"Engines", "Models", "App", "Interface"})) << ::testing::PrintToString(*groups);
    EXPECT_TRUE(page.holds("Settings", "summary", "Qwen3.5 2B"));
    EXPECT_TRUE(page.holds("Settings", "summary", "libcurl"));
    grab_screen(desktop, out / "settings-licences-screen.png");

    EXPECT_EQ(desktop.stop(program, 15s), 0);
    desktop.keep_output(out);
}

// Clicks the middle of the first element of the titled window's page that
// the selector matches and that shows; whether there was one. The page's
// pixels are the window's: the test's desktop draws no frames.
bool click_element(const DesktopSession& desktop, const PageReader& page, const std::string& title,
                   const std::string& selector) {
    return DesktopSession::wait_for(
        [&] {
            const auto at = page.middle(title, selector);
            return at && xdotool(desktop, {"search", "--onlyvisible", "--name", "^" + title + "$", "mousemove",
                                           "--window", "%1", std::to_string(at->x), std::to_string(at->y), "click",
                                           "1"}) == 0;
        },
        20s);
}

// The main window's gear menu opens the Settings window on its About tab,
// also once the window was opened, turned to another tab and closed: the
// page, loaded long before, then hears of the tab only by an event.
TEST(SmallWindows, TheGearMenusAboutOpensSettingsOnAboutWhateverTabItWasClosedOn) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    const PageReader page(desktop);
    const auto out = output_dir("small_windows_settings_about");
    std::filesystem::create_directories(settings_file(desktop).parent_path());
    write_file(settings_file(desktop), R"({"onboarded": true})");
    const pid_t program = desktop.launch(TOLVARIN_PROGRAM, {}, page.environment());
    ASSERT_TRUE(desktop.runs_as_the_instance(program));
    ASSERT_TRUE(show_main_window(desktop)) << log_of(desktop);
    const auto active_tab = [&](const std::string& label, std::chrono::milliseconds wait = 40s) {
        return page.shows("Settings", "[role=tab][data-state=active]", {label}, wait);
    };

    ASSERT_TRUE(focus(desktop, "Tolvarin"));
    ASSERT_TRUE(keys(desktop, {"ctrl+comma"}));
    ASSERT_TRUE(wait_window(desktop, "Settings")) << visible_windows(desktop);
    ASSERT_TRUE(active_tab("General", 90s)) << log_of(desktop);
    struct Round {
        const char* left_on;  // the tab's id
        const char* label;
    };
    for (const Round round : {Round{"models", "Transcription"}, Round{"network", "Network"}}) {
        SCOPED_TRACE(round.label);
        ASSERT_TRUE(click_element(desktop, page, "Settings", std::string("#tab-") + round.left_on));
        ASSERT_TRUE(active_tab(round.label));
        ASSERT_TRUE(focus(desktop, "Settings"));
        ASSERT_TRUE(keys(desktop, {"ctrl+w"}));
        ASSERT_TRUE(window_gone(desktop, "Settings"));

        ASSERT_TRUE(focus(desktop, "Tolvarin"));
        ASSERT_TRUE(click_element(desktop, page, "Tolvarin", "#open-settings"));
        ASSERT_TRUE(click_element(desktop, page, "Tolvarin", "[role=menuitem][data-id=about]"));
        ASSERT_TRUE(wait_window(desktop, "Settings")) << visible_windows(desktop);
        EXPECT_TRUE(active_tab("About")) << log_of(desktop);
        EXPECT_TRUE(page.shows("Settings", "#about-version", {"Version " + std::string(shell::kVersionText)}));
        std::this_thread::sleep_for(500ms);
        grab_screen(desktop, out / (std::string("settings-about-after-") + round.left_on + ".png"));
    }
    EXPECT_EQ(desktop.stop(program, 15s), 0);
    desktop.keep_output(out);
}

// Every window as the user first sees it, at its default size, and the two
// resizable ones also at their minimum size: its controls inside it, the
// main window's dock and header whole, and a picture of each kept with the
// test's output for a person to look at.
TEST(SmallWindows, EveryWindowIsPicturedAtItsDefaultAndItsMinimumSize) {
    PulseServer pulse;
    ASSERT_TRUE(pulse.ready()) << pulse.log();
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    const PageReader page(desktop);
    const auto out = output_dir("small_windows_pictures");
    std::filesystem::create_directories(settings_file(desktop).parent_path());
    // A finished meeting, which the main window opens on: its header has a
    // title, and its line of parts (the project's long name first) wraps at
    // the window's minimum size.
    const std::string project = "Weekly standup of the platform and the desktop teams";
    write_file(settings_file(desktop),
               R"({"onboarded": false, "lastProject": ")" + project + R"(", "lastType": "meeting"})");
    const auto done = desktop.library() / project / "20250307-0905";
    std::filesystem::create_directories(done);
    write_file(done / "summary.md", "# Planning the week\n\nWho does what.\n");
    write_file(done / "transcript.md", "We plan the week.\n");
    write_file(done / "pipeline.json",
               R"({"version":1,"kind":"meeting","stage":"done","output":"summary.md","updatedAt":"2025-03-07T09:20:00Z"})");
    auto voice = pulse.feed_microphone(60, 440, 0.3f);
    const pid_t program = desktop.launch(TOLVARIN_PROGRAM, {}, page.environment());
    ASSERT_TRUE(desktop.runs_as_the_instance(program));

    ASSERT_TRUE(wait_window(desktop, "Welcome to Tolvarin", 60s)) << log_of(desktop);
    ASSERT_TRUE(desktop.wait_snapshot("welcome", 60s)) << log_of(desktop);
    EXPECT_TRUE(controls_inside(desktop, page, "Welcome to Tolvarin"));
    picture_window(desktop, "Welcome to Tolvarin", "welcome", out);

    ASSERT_TRUE(show_main_window(desktop)) << log_of(desktop);
    EXPECT_TRUE(controls_inside(desktop, page, "Tolvarin"));
    EXPECT_TRUE(main_window_holds_together(page));
    picture_window(desktop, "Tolvarin", "main", out);
    ASSERT_TRUE(resize_to(desktop, "Tolvarin", 900, 600));
    EXPECT_TRUE(controls_inside(desktop, page, "Tolvarin"));
    EXPECT_TRUE(main_window_holds_together(page));
    picture_window(desktop, "Tolvarin", "main", out);

    ASSERT_TRUE(focus(desktop, "Tolvarin"));
    ASSERT_TRUE(keys(desktop, {"ctrl+comma"}));
    ASSERT_TRUE(wait_window(desktop, "Settings")) << visible_windows(desktop);
    EXPECT_TRUE(controls_inside(desktop, page, "Settings"));
    // Its page was laid out while the window was hidden, with no width.
    EXPECT_TRUE(paths_fill_their_boxes(page));
    picture_window(desktop, "Settings", "settings", out);
    ASSERT_TRUE(resize_to(desktop, "Settings", 640, 520));
    EXPECT_TRUE(controls_inside(desktop, page, "Settings"));
    EXPECT_TRUE(paths_fill_their_boxes(page));
    picture_window(desktop, "Settings", "settings", out);
    ASSERT_TRUE(focus(desktop, "Settings"));
    ASSERT_TRUE(keys(desktop, {"ctrl+w"}));
    EXPECT_TRUE(window_gone(desktop, "Settings"));

    ASSERT_TRUE(focus(desktop, "Tolvarin"));
    ASSERT_TRUE(keys(desktop, {"ctrl+shift+space"}));
    ASSERT_TRUE(wait_window(desktop, "Tolvarin quick start", 15s)) << visible_windows(desktop) << log_of(desktop);
    EXPECT_TRUE(controls_inside(desktop, page, "Tolvarin quick start"));
    picture_window(desktop, "Tolvarin quick start", "popup", out);
    ASSERT_TRUE(start_from_popup(desktop)) << visible_windows(desktop) << log_of(desktop);
    EXPECT_TRUE(controls_inside(desktop, page, "Tolvarin recording"));
    picture_window(desktop, "Tolvarin recording", "pill", out);

    ASSERT_TRUE(focus(desktop, "Tolvarin"));
    ASSERT_TRUE(keys(desktop, {"ctrl+shift+s"}));
    ASSERT_TRUE(wait_window(desktop, "Tolvarin screenshot", 20s)) << log_of(desktop);
    // The overlay has nothing to press; it shows once its page has the
    // whole screen.
    EXPECT_TRUE(controls_inside(desktop, page, "Tolvarin screenshot", false));
    picture_window(desktop, "Tolvarin screenshot", "snip", out);
    ASSERT_TRUE(keys(desktop, {"Escape"}));
    EXPECT_TRUE(window_gone(desktop, "Tolvarin screenshot"));

    ASSERT_TRUE(focus(desktop, "Tolvarin"));
    ASSERT_TRUE(keys(desktop, {"ctrl+shift+space"}));
    EXPECT_TRUE(window_gone(desktop, "Tolvarin recording", 20s)) << log_of(desktop);
    EXPECT_EQ(desktop.stop(program, 15s), 0);
    desktop.keep_output(out);
    for (const char* picture : {"welcome-880x620.png", "main-1120x720.png", "main-900x600.png",
                                "settings-760x620.png", "settings-640x520.png", "popup-420x300.png",
                                "pill-260x44.png", "snip-1280x800.png"})
        EXPECT_TRUE(std::filesystem::exists(out / picture)) << picture;
}

}  // namespace
}  // namespace tolvarin::test
