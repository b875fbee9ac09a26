// The real program (over the probe pages of tests/fixtures/shell_dist) on a
// headless sway: its windows through XWayland, screenshots through the
// portal, and the shortcuts' actions asked for by second launches, as a key
// binding of the desktop runs them. The pill is a panel that sway does not
// manage: it is found on the X display, not in sway's tree.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

#include "core/notices/sbom_url.h"
#include "shell/config/app_identity.h"
#include "shell/desktop/page_reader.h"
#include "shell/program_instance.h"
#include "shell/wayland/wayland_desktop.h"
#include "support/png_pixels.h"
#include "support/process_report.h"
#include "support/pulse_server.h"
#include "support/status_notifier_watcher.h"
#include "support/virtual_pointer.h"
#include "support/x_stacking.h"

namespace tolvarin::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kProgram = TOLVARIN_PROBE_APP;
const std::string kOtherProgram = TOLVARIN_DRAG_SOURCE;
constexpr int kOutputWidth = 1280;
constexpr int kOutputHeight = 720;

template <class F>
bool wait_for(F&& done, std::chrono::milliseconds limit) {
    return SwaySession::wait_for(std::forward<F>(done), limit);
}

struct WindowRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool floating = false;

    bool inside(int width_, int height_) const {
        return x >= 0 && y >= 0 && width > 0 && height > 0 && x + width <= width_ && y + height <= height_;
    }
};

// A visible window of sway's tree by its title; its frame in the output's
// points (with the title bar sway draws above it), and whether it floats
// above the tiled windows. The tree gives a window's frame as soon as sway
// has laid the window out, but tells the title bar apart (`deco_rect`,
// taken out of `rect`) only once sway shows it so: after every window that
// layout moved has drawn itself anew, up to a fifth of a second each on a
// busy machine. Until then `rect` holds the title bar too, and a window
// just shown reads 25 points taller; counted together, the two read the
// same all along.
std::optional<WindowRect> visible_window(const nlohmann::json& node, const std::string& title, bool floating = false) {
    if (node.value("name", nlohmann::json()).is_string() && node["name"] == title && node.value("visible", false)) {
        const auto& r = node["rect"];
        const int title_bar = node.contains("deco_rect") ? node["deco_rect"].value("height", 0) : 0;
        return WindowRect{r["x"], r["y"].get<int>() - title_bar, r["width"], r["height"].get<int>() + title_bar,
                          floating};
    }
    for (const char* children : {"nodes", "floating_nodes"})
        if (node.contains(children))
            for (const auto& child : node[children])
                if (auto found = visible_window(child, title, floating || children == std::string("floating_nodes")))
                    return found;
    return std::nullopt;
}

// The name of the window sway gives the keyboard to; empty when none.
std::string focused_name(const nlohmann::json& node) {
    if (node.value("focused", false)) return node.value("name", nlohmann::json()).is_string() ? node["name"].get<std::string>() : "";
    for (const char* children : {"nodes", "floating_nodes"})
        if (node.contains(children))
            for (const auto& child : node[children])
                if (std::string name = focused_name(child); !name.empty()) return name;
    return "";
}

// Colours of the probe pages: their background, and the strip down their
// right edge (blue; in the main window green, red while recording).
constexpr std::uint32_t kPageBackground = 0x16161aff;
constexpr std::uint32_t kBlueStrip = 0x2f6fdfff;
constexpr std::uint32_t kGreenStrip = 0x2fbf4fff;
constexpr std::uint32_t kRedStrip = 0xdf2f2fff;

std::vector<fs::path> files_named(const fs::path& folder, std::string_view prefix, std::string_view suffix) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(suffix)) out.push_back(it->path());
    }
    return out;
}

// Lines a clean start never writes: web console errors, toolkit criticals
// and warnings.
std::vector<std::string> console_trouble(const std::string& log) {
    std::vector<std::string> trouble;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        // The welcome probe page tries an inline script on purpose, which the
        // page's security policy refuses.
        if ((line.find("CONSOLE") != std::string::npos && line.find(" ERROR") != std::string::npos &&
             line.find("Content Security Policy") == std::string::npos) ||
            line.find("-CRITICAL") != std::string::npos || line.find("-WARNING") != std::string::npos)
            trouble.push_back(line);
    return trouble;
}

class WaylandProgram : public ::testing::Test {
protected:
    // `top_bar`: the height of a bar along the output's top; none when 0.
    explicit WaylandProgram(int top_bar = 0)
        : sway_(SwayOptions{.width = kOutputWidth, .height = kOutputHeight, .scale = 1, .background = background_, .top_bar = top_bar}) {
        fs::create_directories(snapshots_);
    }

    std::map<std::string, std::string> program_env() const {
        return {
            {"TOLVARIN_SNAPSHOT_DIR", snapshots_.string()},
            {"TOLVARIN_WEB_CONSOLE", "1"},
            // The start's steps in the log: a start that stalls shows where.
            {"TOLVARIN_STARTUP_TIMING", "1"},
            {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
            {"LIBGL_ALWAYS_SOFTWARE", "1"},
            {"ASAN_OPTIONS", "detect_leaks=0"},
        };
    }
    // `dropped`: variables of the desktop's that the program goes without.
    TestChild launch(const std::vector<std::string>& args = {}, const std::vector<std::string>& dropped = {}) {
        std::vector<std::string> argv{kProgram};
        argv.insert(argv.end(), args.begin(), args.end());
        return sway_.spawn(argv, log_, program_env(), dropped);
    }
    // Whether the launch `program` is the program that runs, owning the
    // program's name on the desktop's bus (see runs_as_the_instance).
    ::testing::AssertionResult runs_as_the_instance(TestChild& program) const {
        return test::runs_as_the_instance(
                   names_, program.pid(), [&] { return program.wait_for(0ms); }, 90s)
               << read_file(log_);
    }
    // The exit status once the program has ended within `limit` and left
    // the bus, so that the next launch starts anew instead of handing its
    // start to an instance that is going.
    std::optional<int> ended(TestChild& program, std::chrono::milliseconds limit) const {
        const pid_t pid = program.pid();
        const auto status = program.wait_for(limit);
        if (status) (void)names_.wait_released(program_name(), pid, 30s);
        return status;
    }
    // A second launch that asks the running program for an action.
    void ask(const std::string& option) {
        TestChild second = launch({option});
        EXPECT_EQ(second.wait_for(20s), 0) << option << "\n" << read_file(log_);
    }
    std::optional<WindowRect> window(const std::string& title) const {
        return visible_window(nlohmann::json::parse(sway_.swaymsg({"-t", "get_tree"})), title);
    }
    std::string focused() const { return focused_name(nlohmann::json::parse(sway_.swaymsg({"-t", "get_tree"}))); }
    // A shown window of the X display by its title, as xdotool finds it:
    // panels that sway does not manage too.
    std::optional<WindowRect> x_window(const std::string& title) const {
        const fs::path out = dir_ / "xdotool.out";
        std::error_code ec;
        fs::remove(out, ec);
        TestChild child = sway_.spawn({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$",
                                       "getwindowgeometry", "--shell"},
                                      out);
        if (child.wait_for(10s) != 0) return std::nullopt;
        std::map<std::string, int> values;
        std::istringstream lines(read_file(out));
        for (std::string line; std::getline(lines, line);)
            if (auto eq = line.find('='); eq != std::string::npos)
                values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
        if (!values.contains("WIDTH")) return std::nullopt;
        return WindowRect{values["X"], values["Y"], values["WIDTH"], values["HEIGHT"], true};
    }
    // Whether the X server stacks the shown window titled `upper` above the
    // shown one titled `lower`: where both lie, XWayland hands a press to
    // the higher one, whatever sway draws on top.
    bool x_stacked_above(const std::string& upper, const std::string& lower) const {
        const auto order = x_stacking(sway_.x_display());
        if (!order) return false;
        const auto u = std::ranges::find(*order, upper), l = std::ranges::find(*order, lower);
        return u != order->end() && l != order->end() && u > l;
    }
    // The output as it is now, read by the compositor's own tool.
    PngPixels screen(const std::string& name) const {
        const fs::path file = dir_ / (name + ".png");
        TestChild grim = sway_.spawn({"grim", file.string()}, dir_ / "grim.log");
        if (grim.wait_for(20s) != 0) throw std::runtime_error("grim failed: " + read_file(dir_ / "grim.log"));
        fs::create_directories(snapshots_);
        std::error_code ec;
        fs::copy_file(file, snapshots_ / file.filename(), fs::copy_options::overwrite_existing, ec);
        return read_png_pixels(file);
    }
    // Whether the screen shows, down a window's right edge, its page's
    // strip in this colour, and the page's background just left of it.
    bool page_fills(const WindowRect& r, std::uint32_t strip, const std::string& name) const {
        return wait_for(
            [&] {
                const PngPixels now = screen(name);
                const auto x = std::uint32_t(r.x + r.width - 4), y = std::uint32_t(r.y + r.height / 2);
                return now.at(x, y) == strip && now.at(x - 40, y) == kPageBackground;
            },
            20s);
    }
    // Whether two readings of the output in a row show the same pixels.
    bool screen_settles() const {
        std::optional<PngPixels> last;
        return wait_for(
            [&] {
                PngPixels now = screen("settled");
                const bool same = last && last->rgba == now.rgba;
                last = std::move(now);
                return same;
            },
            20s);
    }
    fs::path library() const { return sway_.home() / "Documents" / "Tolvarin"; }
    // A later run (onboarding done), once the main page listens.
    TestChild launch_onboarded(const std::vector<std::string>& dropped = {}) {
        EXPECT_TRUE(pulse_.ready()) << pulse_.log();
        onboarded();
        TestChild program = launch({}, dropped);
        EXPECT_TRUE(runs_as_the_instance(program));
        EXPECT_TRUE(project("main listening", 90s)) << read_file(log_) << process_report(program.pid());
        return program;
    }
    // Another program, where the user types, once sway gave it the keyboard.
    static constexpr const char* kOther = "Other program";
    TestChild other_program() const {
        write_file(dir_ / "some.txt", "text");
        TestChild child = sway_.spawn({kOtherProgram, kOther, (dir_ / "some.txt").string()}, dir_ / "other.log");
        EXPECT_TRUE(wait_for([&] { return focused() == kOther; }, 30s))
            << sway_.swaymsg({"-t", "get_tree"}) << read_file(dir_ / "other.log");
        return child;
    }
    // The titled window tiled and its tile made 426 px wide, as a user
    // beside another program does; its tile once sway has laid it out.
    std::optional<WindowRect> tile_narrow(const std::string& title) const {
        const std::string criteria = "[title=\"^" + title + "$\"]";
        sway_.swaymsg({criteria, "floating", "disable"});
        sway_.swaymsg({criteria, "resize", "set", "width", "426", "px"});
        std::optional<WindowRect> tiled;
        if (!wait_for(
                [&] {
                    tiled = window(title);
                    return tiled && !tiled->floating && tiled->width < 500;
                },
                20s))
            return std::nullopt;
        return tiled;
    }
    // Onboarding done: no welcome window floats over the others.
    void onboarded() const {
        fs::create_directories(sway_.home() / ".config/tolvarin");
        write_file(sway_.home() / ".config/tolvarin/settings.json", R"({"onboarded": true})");
    }
    bool project(const std::string& name, std::chrono::milliseconds limit = 30s) const {
        return wait_for([&] { return fs::is_directory(library() / name); }, limit);
    }
    void keep_output(const std::string& test) const {
        const fs::path out = fs::path(TOLVARIN_TEST_OUTPUT) / test;
        std::error_code ec;
        fs::create_directories(out, ec);
        for (const auto& e : fs::directory_iterator(snapshots_, ec))
            fs::copy_file(e.path(), out / e.path().filename(), fs::copy_options::overwrite_existing, ec);
        fs::copy_file(log_, out / "program.log", fs::copy_options::overwrite_existing, ec);
    }

    TempDir dir_;
    fs::path background_ = write_background(dir_ / "background.png", kOutputWidth, kOutputHeight);
    fs::path snapshots_ = dir_ / "snapshots";
    fs::path log_ = dir_ / "program.log";
    SwaySession sway_;
    BusNames names_{sway_.bus_address()};
    PulseServer pulse_;
};

TEST_F(WaylandProgram, SecondLaunchesRecordAndTakeAScreenshotWithTheWindowsWhereTheyBelong) {
    ASSERT_TRUE(pulse_.ready()) << pulse_.log();
    TestChild program = launch();
    ASSERT_TRUE(runs_as_the_instance(program));
    ASSERT_TRUE(project("event main", 90s)) << read_file(log_) << process_report(program.pid());

    // The desktop's key binding for the quick-start shortcut: the popup
    // comes up on the output, above the other windows. (Sway centres
    // floating windows whatever position they ask for.)
    ask("--toggle-recording");
    std::optional<WindowRect> popup;
    EXPECT_TRUE(wait_for([&] { return (popup = window("Tolvarin quick start")).has_value() || project("quick", 0ms); },
                         20s))
        << sway_.swaymsg({"-t", "get_tree"});
    if (popup) {
        EXPECT_TRUE(popup->inside(kOutputWidth, kOutputHeight));
        EXPECT_TRUE(popup->floating);
    }

    // The popup's page starts the recording; the pill shows on the output,
    // above everything.
    ASSERT_TRUE(project("quick")) << read_file(log_);
    std::optional<WindowRect> pill;
    ASSERT_TRUE(wait_for([&] { return (pill = x_window("Tolvarin recording")).has_value(); }, 30s))
        << sway_.swaymsg({"-t", "get_tree"}) << read_file(log_);
    EXPECT_TRUE(pill->inside(kOutputWidth, kOutputHeight)) << pill->x << "," << pill->y;

    // The welcome page notes its findings one by one, the last once the
    // main page listens. The screen the snip freezes is compared with the
    // screen after it, so it is taken once they all show and nothing moves.
    ASSERT_TRUE(project("inline script blocked")) << read_file(log_);
    ASSERT_TRUE(screen_settles());

    // The screenshot shortcut's binding: the snip freezes the screen
    // through the portal and keeps the middle the overlay page chose.
    ask("--screenshot");
    std::vector<fs::path> shots;
    ASSERT_TRUE(wait_for([&] { return !(shots = files_named(library() / "quick", "shot-", ".png")).empty(); }, 30s))
        << read_file(log_);
    ASSERT_TRUE(wait_for(
        [&] {
            try {
                return read_png_pixels(shots.front()).width == kOutputWidth / 2;
            } catch (const std::runtime_error&) {
                return false;
            }
        },
        5s));
    const PngPixels shot = read_png_pixels(shots.front());
    EXPECT_EQ(shot.height, std::uint32_t(kOutputHeight / 2));
    // The shot is saved before the overlay goes: the screen is read once
    // the overlay is gone and the output shows again what lay beneath it.
    ASSERT_TRUE(wait_for([&] { return !x_window("Tolvarin screenshot"); }, 20s)) << read_file(log_);
    ASSERT_TRUE(screen_settles());
    // The middle of the screen as it is now (the welcome window of a first
    // run, the background around it), read by the compositor's own tool.
    // Both pictures go with the test's output.
    const PngPixels screen = this->screen("after-snip");
    std::error_code ec;
    fs::copy_file(shots.front(), snapshots_ / "snip-shot.png", fs::copy_options::overwrite_existing, ec);
    for_each_block_centre(shot.width, shot.height, [&](std::uint32_t, std::uint32_t, std::uint32_t x, std::uint32_t y) {
        EXPECT_EQ(shot.at(x, y), screen.at(kOutputWidth / 4 + x, kOutputHeight / 4 + y)) << x << "," << y;
    });

    // The quick-start binding again stops the recording.
    ask("--toggle-recording");
    EXPECT_TRUE(wait_for([&] { return !files_named(library() / "quick", "", ".m4a").empty(); }, 30s))
        << read_file(log_);
    EXPECT_TRUE(wait_for([&] { return !x_window("Tolvarin recording"); }, 20s));

    program.end();
    EXPECT_TRUE(console_trouble(read_file(log_)).empty()) << read_file(log_);
    keep_output("record_and_screenshot");
}

TEST_F(WaylandProgram, TiledWindowsDrawTheirPagesBelowTheirMinimumSize) {
    ASSERT_TRUE(pulse_.ready()) << pulse_.log();
    // The main page asks for the settings at start: both windows come up
    // tiled side by side, each half the output: the main window far below
    // its minimum width (900), the settings window at its own (640).
    onboarded();
    fs::create_directories(library() / "probe opens settings");
    TestChild program = launch();
    ASSERT_TRUE(runs_as_the_instance(program));
    std::optional<WindowRect> main, settings;
    ASSERT_TRUE(wait_for(
        [&] {
            main = window("Tolvarin");
            settings = window("Settings");
            return main && settings && main->width < 900;
        },
        90s))
        << sway_.swaymsg({"-t", "get_tree"}) << read_file(log_);
    EXPECT_FALSE(main->floating);
    EXPECT_TRUE(page_fills(*main, kGreenStrip, "tiled-main")) << main->x << "," << main->width;
    EXPECT_TRUE(page_fills(*settings, kBlueStrip, "tiled-settings")) << settings->x << "," << settings->width;

    // A recording starts and stops while the main window stays narrow: its
    // page follows both.
    ask("--toggle-recording");
    ASSERT_TRUE(project("quick")) << read_file(log_);
    EXPECT_TRUE(page_fills(*main, kRedStrip, "tiled-main-recording"));
    ask("--toggle-recording");
    EXPECT_TRUE(wait_for([&] { return !files_named(library() / "quick", "", ".m4a").empty(); }, 30s))
        << read_file(log_);
    EXPECT_TRUE(page_fills(*main, kGreenStrip, "tiled-main-stopped"));

    // The settings window made narrower than its minimum draws at that width.
    sway_.swaymsg({"[title=\"^Settings$\"]", "resize", "set", "width", "560", "px"});
    ASSERT_TRUE(wait_for(
        [&] {
            settings = window("Settings");
            main = window("Tolvarin");
            return settings && main && settings->width < 640;
        },
        20s))
        << sway_.swaymsg({"-t", "get_tree"});
    EXPECT_TRUE(page_fills(*settings, kBlueStrip, "narrow-settings")) << settings->x << "," << settings->width;
    EXPECT_TRUE(page_fills(*main, kGreenStrip, "wider-main")) << main->x << "," << main->width;

    program.end();
    EXPECT_TRUE(console_trouble(read_file(log_)).empty()) << read_file(log_);
    keep_output("tiled_below_minimum");
}

TEST_F(WaylandProgram, TheWelcomeWindowTiledDrawsAtTheTilesSizeAndComesBackAtItsOwn) {
    ASSERT_TRUE(pulse_.ready()) << pulse_.log();
    // A first run: the welcome window comes up floating at its own size.
    fs::create_directories(library() / "probe reopens welcome");
    TestChild program = launch();
    ASSERT_TRUE(runs_as_the_instance(program));
    const std::string title = "Welcome to Tolvarin";
    std::optional<WindowRect> first;
    ASSERT_TRUE(wait_for([&] { return (first = window(title)).has_value(); }, 90s))
        << sway_.swaymsg({"-t", "get_tree"}) << read_file(log_);
    EXPECT_TRUE(first->floating);
    EXPECT_TRUE(page_fills(*first, kBlueStrip, "welcome-floating")) << first->x << "," << first->width;

    // Beside another program the user tiles it, then makes its tile
    // narrow: the page follows the tile, its whole height drawn.
    TestChild beside = other_program();
    const std::string criteria = "[title=\"^" + title + "$\"]";
    const std::optional<WindowRect> tiled = tile_narrow(title);
    ASSERT_TRUE(tiled) << sway_.swaymsg({"-t", "get_tree"});
    EXPECT_TRUE(page_fills(*tiled, kBlueStrip, "welcome-tiled")) << tiled->x << "," << tiled->width;
    const PngPixels now = screen("welcome-tiled-bottom");
    EXPECT_EQ(now.at(std::uint32_t(tiled->x + tiled->width / 2), std::uint32_t(tiled->y + tiled->height - 4)),
              kPageBackground)
        << "the bottom of the tile is not drawn";

    // Closed, it ends onboarding; the main window comes up and its page
    // opens the welcome window again from the Help menu: floating, at the
    // size it first had.
    sway_.swaymsg({criteria, "kill"});
    std::optional<WindowRect> again;
    EXPECT_TRUE(wait_for(
        [&] {
            again = window(title);
            return again && again->floating;
        },
        30s))
        << sway_.swaymsg({"-t", "get_tree"}) << read_file(log_);
    if (again) {
        EXPECT_EQ(again->width, first->width) << sway_.swaymsg({"-t", "get_tree"});
        EXPECT_EQ(again->height, first->height) << sway_.swaymsg({"-t", "get_tree"});
        EXPECT_TRUE(page_fills(*again, kBlueStrip, "welcome-again")) << again->x << "," << again->width;
    }

    program.end();
    EXPECT_TRUE(console_trouble(read_file(log_)).empty()) << read_file(log_);
    keep_output("welcome_tiled");
}

#ifdef TOLVARIN_PROGRAM
// The welcome window of the program as it ships, tiled at 426 px beside
// another program. On sway the keys are the desktop's to bind, so the
// shortcut step gives the two commands to bind them to, each in a box of
// its own: the step keeps the tile's width, its words whole and centred.
TEST_F(WaylandProgram, TheShippedWelcomeTiledNarrowKeepsItsShortcutStepInsideTheTile) {
    PageReader reader(dir_ / "page-reader");
    std::map<std::string, std::string> env = program_env();
    env.merge(reader.environment());
    TestChild program = sway_.spawn({TOLVARIN_PROGRAM}, log_, env);
    ASSERT_TRUE(runs_as_the_instance(program));
    const std::string title = "Welcome to Tolvarin";
    ASSERT_TRUE(wait_for([&] { return window(title).has_value(); }, 90s)) << read_file(log_);
    TestChild beside = other_program();
    const std::optional<WindowRect> tiled = tile_narrow(title);
    ASSERT_TRUE(tiled) << sway_.swaymsg({"-t", "get_tree"});

    // Return moves on to the shortcut step.
    const std::string criteria = "[title=\"^" + title + "$\"]";
    sway_.swaymsg({criteria, "focus"});
    ASSERT_TRUE(wait_for([&] { return focused() == title; }, 10s)) << sway_.swaymsg({"-t", "get_tree"});
    ASSERT_TRUE(reader.shows(title, "h1", {"Finally, someone who listens."})) << read_file(log_);
    EXPECT_EQ(sway_.spawn({"xdotool", "key", "Return"}, dir_ / "xdotool.log").wait_for(10s), 0);
    ASSERT_TRUE(reader.shows(title, "h1", {"Start anywhere"})) << read_file(log_);
    ASSERT_TRUE(reader.holds(title, "code", " --toggle-recording"));
    ASSERT_TRUE(reader.holds(title, "code", " --screenshot"));

    const auto layout = reader.boxes(title, ".step-frame h1, .step-frame .lead, .step-frame .row, .step-frame button");
    ASSERT_TRUE(layout) << reader.last_answer();
    EXPECT_LE(layout->width, tiled->width);
    const auto row = std::ranges::find_if(layout->boxes, [](const auto& b) { return b.element.starts_with("div"); });
    ASSERT_NE(row, layout->boxes.end()) << reader.last_answer();
    for (const auto& box : layout->boxes) {
        SCOPED_TRACE(box.element);
        ASSERT_TRUE(box.shown);
        // Inside the tile with the page's own margin, which a step wider
        // than the tile pushes past its edges.
        EXPECT_TRUE(box.inside(8, 0, layout->width - 8, layout->height));
        // The title and the line under it centred over the rows.
        if (box.element.starts_with("h1") || box.element.starts_with("p")) {
            EXPECT_NEAR(box.left + box.right, row->left + row->right, 2);
        }
    }
    EXPECT_TRUE(screen_settles());
    (void)screen("welcome-shortcuts-426");

    program.end();
    keep_output("shipped_welcome_tiled");
}
#endif

TEST_F(WaylandProgram, ThePillLeavesTheKeyboardWithTheOtherProgramAndShowsOnEveryWorkspace) {
    TestChild program = launch_onboarded();
    ASSERT_FALSE(HasFailure());
    // Another program, where the user types.
    const std::string other = kOther;
    TestChild typing_here = other_program();
    ASSERT_EQ(focused(), other);

    // The quick-start popup takes the keyboard while it asks; its page
    // starts the recording at once, the popup goes and the pill comes.
    ask("--toggle-recording");
    ASSERT_TRUE(project("quick")) << read_file(log_);
    std::optional<WindowRect> pill;
    ASSERT_TRUE(wait_for([&] { return (pill = x_window("Tolvarin recording")).has_value(); }, 30s)) << read_file(log_);
    EXPECT_TRUE(wait_for([&] { return focused() == other; }, 20s)) << sway_.swaymsg({"-t", "get_tree"});
    // And it stays there.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(focused(), other);

    // A screenshot: the overlay takes the keyboard while the area is drawn,
    // the pill comes back, the keyboard goes back to the other program.
    ask("--screenshot");
    ASSERT_TRUE(wait_for([&] { return !files_named(library() / "quick", "shot-", ".png").empty(); }, 30s))
        << read_file(log_);
    ASSERT_TRUE(wait_for([&] { return x_window("Tolvarin recording").has_value(); }, 20s));
    EXPECT_TRUE(wait_for([&] { return focused() == other; }, 20s)) << sway_.swaymsg({"-t", "get_tree"});
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(focused(), other);

    // On another workspace the pill is still on the screen.
    pill = x_window("Tolvarin recording");
    ASSERT_TRUE(pill.has_value());
    sway_.swaymsg({"workspace", "2"});
    EXPECT_TRUE(wait_for(
        [&] {
            const PngPixels now = screen("pill-workspace-2");
            return now.at(std::uint32_t(pill->x + 20), std::uint32_t(pill->y + pill->height / 2)) == kPageBackground &&
                   now.at(std::uint32_t(pill->x + pill->width - 4), std::uint32_t(pill->y + pill->height / 2)) ==
                       kBlueStrip;
        },
        20s));
    sway_.swaymsg({"workspace", "1"});

    ask("--toggle-recording");
    EXPECT_TRUE(wait_for([&] { return !x_window("Tolvarin recording"); }, 20s));
    program.end();
    EXPECT_TRUE(console_trouble(read_file(log_)).empty()) << read_file(log_);
    keep_output("pill_focus");
}

TEST_F(WaylandProgram, ASecondLaunchWithAFileGivesTheMainWindowTheKeyboard) {
    TestChild program = launch_onboarded();
    ASSERT_FALSE(HasFailure());
    const std::string other = kOther;
    TestChild typing_here = other_program();
    ASSERT_EQ(focused(), other);

    // Opened with the program (a file manager's Open With): the main window
    // comes up with its offer and takes the keyboard, rather than only
    // asking for attention. Twice: shown already, it is raised all the same.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            sway_.swaymsg({"[title=\"^" + other + "$\"]", "focus"});
            ASSERT_TRUE(wait_for([&] { return focused() == other; }, 20s));
        }
        TestChild second = launch({(fs::path(TOLVARIN_FIXTURES) / "m4a" / "fragmented.m4a").string()});
        EXPECT_EQ(second.wait_for(60s), 0) << read_file(log_);
        EXPECT_TRUE(project("offer 1", 20s)) << read_file(log_);
        EXPECT_TRUE(wait_for([&] { return focused() == "Tolvarin"; }, 20s)) << sway_.swaymsg({"-t", "get_tree"});
    }
    (void)screen("main-focused");

    program.end();
    keep_output("second_launch_focus");
}

// Sway's default layout: a bar along the top.
class WaylandProgramWithBar : public WaylandProgram {
protected:
    static constexpr int kBar = 30;
    WaylandProgramWithBar() : WaylandProgram(kBar) {}

    // Where the seat's pointer goes, as a hand would move it: sway's own
    // cursor, moved on request. Without a pointer device on the seat the
    // cursor moves but no client hears of it.
    void pointer(const std::string& action, const std::vector<std::string>& args = {}) const {
        // "--": a negative coordinate is no option.
        std::vector<std::string> command{"--", "seat", "seat0", "cursor", action};
        command.insert(command.end(), args.begin(), args.end());
        sway_.swaymsg(command);
    }
    // The seat's pointer device, for the whole test.
    VirtualPointer device_{sway_.runtime_dir() / sway_.wayland_display()};

    // The area sway leaves for windows on the shown workspace.
    WindowRect work_area() const {
        for (const auto& w : nlohmann::json::parse(sway_.swaymsg({"-t", "get_workspaces"})))
            if (w.value("visible", false)) return WindowRect{w["rect"]["x"], w["rect"]["y"], w["rect"]["width"], w["rect"]["height"]};
        throw std::runtime_error("no workspace shown");
    }
    std::optional<WindowRect> pill_now() const { return x_window("Tolvarin recording"); }
    // The pill, once a recording started from the keyboard shows it.
    std::optional<WindowRect> show_pill() {
        ask("--toggle-recording");
        std::optional<WindowRect> shown;
        if (!project("quick") || !wait_for([&] { return (shown = pill_now()).has_value(); }, 30s)) return std::nullopt;
        return shown;
    }
    void pointer_at(int x, int y) const { pointer("set", {std::to_string(x), std::to_string(y)}); }
    // Pressed where the pointer is (on the pill at `before`), then stepped
    // left two points at a time until the pill follows: the drag begins once
    // the page has passed the press on, as a hand's first moves stay on the
    // pill. Whether it followed; `x` is where the pointer went.
    bool press_until_followed(const WindowRect& before, int& x, int y) const {
        pointer("press", {"button1"});
        return steps_until_followed(before, x, y);
    }
    // The same steps with the button already down.
    bool steps_until_followed(const WindowRect& before, int& x, int y) const {
        for (int i = 0; i < 8; ++i) {
            pointer_at(x -= 2, y);
            if (wait_for(
                    [&] {
                        const auto now = pill_now();
                        return now && now->x != before.x;
                    },
                    3s))
                return true;
        }
        return false;
    }
    // Whether the pill comes to rest at (x, y), within a few points; `now`
    // is where it was last seen.
    bool pill_lands_at(int x, int y, std::optional<WindowRect>& now) const {
        return wait_for(
            [&] {
                now = pill_now();
                return now && std::abs(now->x - x) <= 3 && std::abs(now->y - y) <= 3;
            },
            10s);
    }
    // Whether the pill stays at `at` for a second while the pointer goes on.
    bool pill_stays(const WindowRect& at) const {
        return !wait_for(
            [&] {
                const auto now = pill_now();
                return !now || now->x != at.x || now->y != at.y;
            },
            1s);
    }
    // Onto (x, y) in steps of a frame, a hand's pace.
    void glide(int from_x, int from_y, int x, int y, int steps) const {
        for (int i = 1; i <= steps; ++i) {
            pointer_at(from_x + (x - from_x) * i / steps, from_y + (y - from_y) * i / steps);
            std::this_thread::sleep_for(16ms);
        }
    }
    // Drags on the pill, each pressed `gap` after the last one let go,
    // where it let go, through the seat's device (a command would take
    // longer to start than the gap). Each is held until the pill caught up,
    // so the pill is under the pointer when let go, and goes back and forth
    // so the pill stays on the screen. Answers the rounds whose pill did not
    // land where the pointer took it, and how.
    std::vector<std::string> drags_pressed_again_after(std::chrono::milliseconds gap, int rounds) {
        std::optional<WindowRect> pill = pill_now();
        if (!pill) return {"no pill"};
        int x = pill->x + 40, y = pill->y + pill->height / 2;
        pointer_at(x, y);
        device_.first_button(true);
        std::vector<std::string> lost;
        for (int round = 0; round < rounds; ++round) {
            const WindowRect before = *pill;
            const int press_x = x;
            const int dx = round % 2 == 0 ? -160 : 160, dy = round % 2 == 0 ? -90 : 90;
            std::string how;
            if (steps_until_followed(before, x, y)) {
                glide(x, y, x + dx, y + dy, 6);
                x += dx;
                y += dy;
                const int to_x = before.x + x - press_x, to_y = before.y + dy;
                if (!pill_lands_at(to_x, to_y, pill))
                    how = "came to " + (pill ? std::to_string(pill->x) + "," + std::to_string(pill->y) : "nothing") +
                          " instead of " + std::to_string(to_x) + "," + std::to_string(to_y);
            } else {
                how = "did not follow";
            }
            if (!how.empty()) {
                lost.push_back("round " + std::to_string(round) + ": the pill " + how);
                // The next round starts from a fresh hold on the pill.
                device_.first_button(false);
                pill = pill_now();
                if (!pill) return lost;
                x = pill->x + 40;
                y = pill->y + pill->height / 2;
                pointer_at(x, y);
                std::this_thread::sleep_for(500ms);
                device_.first_button(true);
                continue;
            }
            device_.first_button(false);
            std::this_thread::sleep_for(gap);
            if (round + 1 < rounds) device_.first_button(true);
        }
        return lost;
    }
    // The program (without the variables `dropped`) shows the pill, which
    // is dragged again and again as above, every drag landing.
    void expect_drags_pressed_again_land(std::chrono::milliseconds gap, int rounds,
                                         const std::vector<std::string>& dropped, const std::string& output) {
        TestChild program = launch_onboarded(dropped);
        ASSERT_FALSE(HasFailure());
        ASSERT_TRUE(show_pill()) << read_file(log_);
        // The pill's page hears presses once it heard the recording start.
        ASSERT_TRUE(project("event pill")) << read_file(log_);
        EXPECT_EQ(drags_pressed_again_after(gap, rounds), std::vector<std::string>{});
        ask("--toggle-recording");
        EXPECT_TRUE(wait_for([&] { return !pill_now(); }, 20s));
        program.end();
        keep_output(output);
    }
};

TEST_F(WaylandProgramWithBar, ThePillComesUpClearOfTheBarAndFollowsADrag) {
    TestChild program = launch_onboarded();
    ASSERT_FALSE(HasFailure());
    const WindowRect work = work_area();
    ASSERT_GE(work.y, kBar) << sway_.swaymsg({"-t", "get_workspaces"});

    // The pill comes up inside the work area, clear of the bar and of the
    // menus it opens below itself: in the bottom-right corner.
    std::optional<WindowRect> pill = show_pill();
    ASSERT_TRUE(pill) << read_file(log_);
    EXPECT_GE(pill->y, work.y + work.height / 2) << pill->y;
    EXPECT_LE(pill->y + pill->height, work.y + work.height) << pill->y;
    EXPECT_LE(pill->x + pill->width, work.x + work.width) << pill->x;
    EXPECT_GE(pill->x, work.x + work.width / 2) << pill->x;
    const PngPixels placed = screen("pill-placed");

    // Pressed on the pill and moved by a hand, a step a frame, let go: the
    // pill moves as far as the pointer did, within a few points, and stays
    // inside the work area. A steady drag up and left across most of the
    // screen, then a quick one back whose every step leaves the pill's 44
    // points. (A step made before the drag began is not followed, hence the
    // few points the ends may be off by.)
    struct Drag {
        const char* name;
        int dx, dy;  // in all
        int steps;
    };
    for (const Drag drag : {Drag{"steady", -300, -200, 30}, Drag{"quick", 300, 180, 4}}) {
        SCOPED_TRACE(drag.name);
        const WindowRect before = *pill;
        const int press_x = before.x + 40, press_y = before.y + before.height / 2;
        int x = press_x;
        const int y = press_y;
        pointer_at(x, y);
        ASSERT_TRUE(press_until_followed(before, x, y)) << "the pill did not follow the pointer's first steps";
        glide(x, y, x + drag.dx, y + drag.dy, drag.steps);
        // Held: the desktop still shows around the pill (and away from the
        // pointer, which the pictures hold too).
        const PngPixels held = screen(std::string("pill-held-") + drag.name);
        for (const auto& [px, py] : {std::pair{300u, 250u}, std::pair{1000u, 250u}, std::pair{300u, 620u}})
            EXPECT_EQ(held.at(px, py), placed.at(px, py)) << px << "," << py;
        pointer("release", {"button1"});
        const int to_x = before.x + x + drag.dx - press_x, to_y = before.y + drag.dy;
        const bool followed = pill_lands_at(to_x, to_y, pill);
        ASSERT_TRUE(pill.has_value());
        EXPECT_TRUE(followed) << "from " << before.x << "," << before.y << " to " << pill->x << "," << pill->y
                              << " instead of " << to_x << "," << to_y;
        EXPECT_GE(pill->x, work.x);
        EXPECT_GE(pill->y, work.y);
        EXPECT_LE(pill->x + pill->width, work.x + work.width);
        EXPECT_LE(pill->y + pill->height, work.y + work.height);
        (void)screen(std::string("pill-dragged-") + drag.name);
    }

    // Let go, it stays: moving the pointer on moves nothing.
    const WindowRect dropped = *pill;
    pointer_at(dropped.x + 40, dropped.y + dropped.height / 2 + 100);
    EXPECT_TRUE(pill_stays(dropped)) << "the pill moved after the drag ended";

    ask("--toggle-recording");
    EXPECT_TRUE(wait_for([&] { return !x_window("Tolvarin recording"); }, 20s));
    program.end();
    EXPECT_TRUE(console_trouble(read_file(log_)).empty()) << read_file(log_);
    keep_output("pill_drag");
}

// Sway's X window manager stacks the X windows it manages above every other
// X window as they map and take the focus, the pill among them; XWayland
// then hands a press on the pill to the window the X server stacks highest.
// The pill goes back above them and takes the press all the same: over an X
// program mapped after it, and after a click on that program.
TEST_F(WaylandProgramWithBar, ThePillTakesThePointerOverXWindowsMappedOrFocusedAfterIt) {
    TestChild program = launch_onboarded();
    ASSERT_FALSE(HasFailure());
    std::optional<WindowRect> pill = show_pill();
    ASSERT_TRUE(pill) << read_file(log_);

    const std::string x_program = "X program";
    write_file(dir_ / "x.txt", "text");
    TestChild other = sway_.spawn({kOtherProgram, x_program, (dir_ / "x.txt").string()}, dir_ / "x-program.log",
                                  {{"GDK_BACKEND", "x11"}});
    ASSERT_TRUE(wait_for([&] { return focused() == x_program; }, 30s)) << read_file(dir_ / "x-program.log");
    const std::optional<WindowRect> tile = window(x_program);
    ASSERT_TRUE(tile);
    ASSERT_TRUE(tile->x <= pill->x && pill->x + pill->width <= tile->x + tile->width && tile->y <= pill->y &&
                pill->y + pill->height <= tile->y + tile->height)
        << "the X program's tile does not hold the pill: " << sway_.swaymsg({"-t", "get_tree"});

    for (const char* round : {"mapped", "clicked"}) {
        SCOPED_TRACE(round);
        if (round == std::string("clicked")) {
            pointer_at(tile->x + 60, tile->y + 60);
            pointer("press", {"button1"});
            pointer("release", {"button1"});
        }
        // Sway's tree shows the X program focused as soon as sway has asked
        // the X server to stack it on top; the pill goes back above it only
        // once the X server has done so and the pill's program has heard of
        // it, which on a busy machine comes a good while later. A press
        // before that reaches the X program.
        ASSERT_TRUE(wait_for([&] { return x_stacked_above("Tolvarin recording", x_program); }, 20s))
            << "the pill stays below the X program in the X server's stacking";
        const WindowRect before = *pill;
        const int press_x = before.x + 40;
        int x = press_x;
        const int y = before.y + before.height / 2;
        pointer_at(x, y);
        ASSERT_TRUE(press_until_followed(before, x, y)) << "the press on the pill went elsewhere";
        glide(x, y, x - 200, y - 100, 10);
        pointer("release", {"button1"});
        const int to_x = before.x + x - 200 - press_x, to_y = before.y - 100;
        const bool landed = pill_lands_at(to_x, to_y, pill);
        ASSERT_TRUE(pill);
        EXPECT_TRUE(landed) << "from " << before.x << "," << before.y << " to " << pill->x << "," << pill->y
                            << " instead of " << to_x << "," << to_y;
    }

    other.end();
    ask("--toggle-recording");
    EXPECT_TRUE(wait_for([&] { return !pill_now(); }, 20s));
    program.end();
    keep_output("pill_over_x_windows");
}

// A hand that lets the pill go and takes hold of it again 10 ms later drags
// it again, round after round: the press reaches the pill (or the drag's
// overlay, which takes the drag on), never the overlay on its way out nor
// no window.
TEST_F(WaylandProgramWithBar, APressTenMillisecondsAfterTheReleaseDragsThePillAgain) {
    expect_drags_pressed_again_land(10ms, 16, {}, "pill_drag_again_10ms");
}

// A program that sway did not start (a login item, a terminal of another
// session) has neither SWAYSOCK nor I3SOCK: it finds sway's socket through
// the Wayland desktop it is on, and a second drag 100 ms after the first
// lands as well.
TEST_F(WaylandProgramWithBar, WithoutSwaysSocketInItsEnvironmentASecondDragSoonAfterTheFirstLands) {
    expect_drags_pressed_again_land(100ms, 6, {"SWAYSOCK", "I3SOCK"}, "pill_drag_again_without_swaysock");
}

// Drags on the pill whose ends come early. A tap: the shell takes the drag
// up, and the release comes together with a move away; the drag ends there,
// and the pointer then moves the pill no more. Then two drags a tenth of a
// second apart, the second pressed where the first let go without a move
// between: each lands where it was let go.
TEST_F(WaylandProgramWithBar, ATapEndsTheDragAndASecondDragSoonAfterTheFirstLands) {
    TestChild program = launch_onboarded();
    ASSERT_FALSE(HasFailure());
    std::optional<WindowRect> pill = show_pill();
    ASSERT_TRUE(pill) << read_file(log_);
    // The X server maps the pill before sway shows it, and sway hands a
    // press to no window it does not show yet: the tap, which is not
    // pressed again, waits for the pill's page on the screen.
    ASSERT_TRUE(page_fills(*pill, kBlueStrip, "pill-shown")) << read_file(log_);

    // Let go once the shell took the drag up, and moved on in the same
    // breath, before a poll of the pointer could see the release.
    const WindowRect tapped = *pill;
    int x = tapped.x + 40, y = tapped.y + tapped.height / 2;
    pointer_at(x, y);
    pointer("press", {"button1"});
    ASSERT_TRUE(project("drag asked 1")) << read_file(log_);
    sway_.swaymsg({"--", "seat seat0 cursor release button1; seat seat0 cursor set " + std::to_string(x - 300) + " " +
                             std::to_string(y - 200)});
    EXPECT_TRUE(pill_stays(tapped)) << "the pill followed the pointer after a tap";
    pointer_at(x - 250, y - 150);
    EXPECT_TRUE(pill_stays(tapped)) << "the pill followed the pointer after a tap";

    pointer_at(x, y);
    for (const int round : {1, 2}) {
        SCOPED_TRACE(round);
        const WindowRect before = *pill;
        const int press_x = x;
        ASSERT_TRUE(press_until_followed(before, x, y)) << "the press on the pill went elsewhere";
        glide(x, y, x - 200, y - 100, 6);
        x -= 200;
        y -= 100;
        // Held until the pill caught up, so the pointer is on it when let go.
        EXPECT_TRUE(pill_lands_at(before.x + x - press_x, before.y - 100, pill));
        pointer("release", {"button1"});
        ASSERT_TRUE(pill);
        if (round == 1) {
            // The second press comes 100 ms after the program let the first
            // drag go (the tap was drag 1), however long that took it.
            ASSERT_TRUE(project("pointer back after drag 2")) << "the pill never heard the pointer again";
            std::this_thread::sleep_for(100ms);
        }
    }
    // Let go, it stays.
    const WindowRect dropped = *pill;
    pointer_at(x + 100, y);
    EXPECT_TRUE(pill_stays(dropped)) << "the pill moved after the drag ended";

    ask("--toggle-recording");
    EXPECT_TRUE(wait_for([&] { return !pill_now(); }, 20s));
    program.end();
    keep_output("pill_drag_ends");
}

// Quit while a save dialog is open, and while GTK asks inside it whether to
// replace a file (a question that runs a loop of its own inside the
// program's): on sway too the program ends within Quit's bound with status
// 0, and the file stays as it was.
TEST_F(WaylandProgram, QuitEndsTheProgramWhileTheSaveDialogOrItsQuestionIsOpen) {
    ASSERT_TRUE(pulse_.ready()) << pulse_.log();
    onboarded();
    fs::create_directories(library() / "probe calls save_sbom");
    const fs::path existing = sway_.home() / "Downloads" / notices::sbom_file_name(shell::kVersionText);
    fs::create_directories(existing.parent_path());
    write_file(existing, "kept");
    StatusNotifierWatcher watcher(sway_.bus_address());

    struct Case {
        const char* name;
        bool question;
        bool tray;  // Quit in the tray, else the session's end
    };
    const Case cases[] = {
        {"the save dialog, Quit in the tray", false, true},
        {"the question, Quit in the tray", true, true},
        {"the question, the session's end", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = read_file(log_).size();
        const auto log = [&] { return read_file(log_).substr(before); };
        const std::size_t registered = watcher.registrations().size();
        TestChild program = launch();
        ASSERT_TRUE(runs_as_the_instance(program));
        ASSERT_TRUE(wait_for([&] { return watcher.registrations().size() > registered; }, 90s)) << log();
        const auto item = watcher.registrations().back();
        ASSERT_TRUE(wait_for([&] { return window("Save SBOM").has_value(); }, 60s))
            << log() << process_report(program.pid());
        if (c.question) {
            ASSERT_TRUE(wait_for([&] { return focused() == "Save SBOM"; }, 20s)) << sway_.swaymsg({"-t", "get_tree"});
            // Save with the suggested name: the question takes the keyboard.
            TestChild key = sway_.spawn({"xdotool", "key", "Return"}, dir_ / "xdotool.log");
            EXPECT_EQ(key.wait_for(10s), 0);
            ASSERT_TRUE(wait_for([&] { return focused() != "Save SBOM" && window("Save SBOM").has_value(); }, 20s))
                << sway_.swaymsg({"-t", "get_tree"});
        }
        const std::size_t asked = read_file(log_).size();
        if (c.tray) {
            ASSERT_TRUE(wait_for([&] { return watcher.click(item, "Quit"); }, 30s)) << log();
        } else {
            ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
        }
        // Quit's bound is ten seconds; the other ten are room for a busy
        // machine.
        const auto status = ended(program, 20s);
        const std::string after = read_file(log_).substr(asked);
        ASSERT_TRUE(status.has_value()) << "still running 20 s after Quit\n" << after;
        EXPECT_EQ(*status, 0) << after;
        EXPECT_EQ(after.find("still running:"), std::string::npos) << after;
        EXPECT_EQ(read_file(existing), "kept");
    }
}

}  // namespace
}  // namespace tolvarin::test
