// The real program (over the probe pages of tests/fixtures/shell_dist) on a
// headless sway: its windows through XWayland, screenshots through the
// portal, and the shortcuts' actions asked for by second launches, as a key
// binding of the desktop runs them.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>

#include "shell/wayland/wayland_desktop.h"
#include "support/png_pixels.h"
#include "support/pulse_server.h"

namespace tolvarin::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string kProgram = TOLVARIN_PROBE_APP;
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

template <class F>
bool wait_for(F&& done, std::chrono::milliseconds limit) {
    return SwaySession::wait_for(std::forward<F>(done), limit);
}

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool floating = false;

    bool inside(int width_, int height_) const {
        return x >= 0 && y >= 0 && width > 0 && height > 0 && x + width <= width_ && y + height <= height_;
    }
};

// A visible window of sway's tree by its title; its rectangle in the
// output's points, and whether it floats above the tiled windows.
std::optional<Rect> visible_window(const nlohmann::json& node, const std::string& title, bool floating = false) {
    if (node.value("name", nlohmann::json()).is_string() && node["name"] == title && node.value("visible", false)) {
        const auto& r = node["rect"];
        return Rect{r["x"], r["y"], r["width"], r["height"], floating};
    }
    for (const char* children : {"nodes", "floating_nodes"})
        if (node.contains(children))
            for (const auto& child : node[children])
                if (auto found = visible_window(child, title, floating || children == std::string("floating_nodes")))
                    return found;
    return std::nullopt;
}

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
    WaylandProgram() { fs::create_directories(snapshots_); }

    std::map<std::string, std::string> program_env() const {
        return {
            {"TOLVARIN_SNAPSHOT_DIR", snapshots_.string()},
            {"TOLVARIN_WEB_CONSOLE", "1"},
            {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
            {"LIBGL_ALWAYS_SOFTWARE", "1"},
            {"ASAN_OPTIONS", "detect_leaks=0"},
        };
    }
    TestChild launch(const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv{kProgram};
        argv.insert(argv.end(), args.begin(), args.end());
        return sway_.spawn(argv, log_, program_env());
    }
    // A second launch that asks the running program for an action.
    void ask(const std::string& option) {
        TestChild second = launch({option});
        EXPECT_EQ(second.wait_for(20s), 0) << option << "\n" << read_file(log_);
    }
    std::optional<Rect> window(const std::string& title) const {
        return visible_window(nlohmann::json::parse(sway_.swaymsg({"-t", "get_tree"})), title);
    }
    fs::path library() const { return sway_.home() / "Documents" / "Tolvarin"; }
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
    fs::path background_ = write_background(dir_ / "background.png", kWidth, kHeight);
    fs::path snapshots_ = dir_ / "snapshots";
    fs::path log_ = dir_ / "program.log";
    SwaySession sway_{SwayOptions{.width = kWidth, .height = kHeight, .scale = 1, .background = background_}};
    PulseServer pulse_;
};

TEST_F(WaylandProgram, SecondLaunchesRecordAndTakeAScreenshotWithTheWindowsWhereTheyBelong) {
    ASSERT_TRUE(pulse_.ready()) << pulse_.log();
    TestChild program = launch();
    ASSERT_TRUE(project("event main", 90s)) << read_file(log_);

    // The desktop's key binding for the quick-start shortcut: the popup
    // comes up on the output, above the other windows. (Sway centres
    // floating windows whatever position they ask for.)
    ask("--toggle-recording");
    std::optional<Rect> popup;
    EXPECT_TRUE(wait_for([&] { return (popup = window("Tolvarin quick start")).has_value() || project("quick", 0ms); },
                         20s))
        << sway_.swaymsg({"-t", "get_tree"});
    if (popup) {
        EXPECT_TRUE(popup->inside(kWidth, kHeight));
        EXPECT_TRUE(popup->floating);
    }

    // The popup's page starts the recording; the pill shows on the output,
    // above everything.
    ASSERT_TRUE(project("quick")) << read_file(log_);
    std::optional<Rect> pill;
    ASSERT_TRUE(wait_for([&] { return (pill = window("Tolvarin recording")).has_value(); }, 30s))
        << sway_.swaymsg({"-t", "get_tree"}) << read_file(log_);
    EXPECT_TRUE(pill->inside(kWidth, kHeight)) << pill->x << "," << pill->y;
    EXPECT_TRUE(pill->floating);

    // The screenshot shortcut's binding: the snip freezes the screen
    // through the portal and keeps the middle the overlay page chose.
    ask("--screenshot");
    std::vector<fs::path> shots;
    ASSERT_TRUE(wait_for([&] { return !(shots = files_named(library() / "quick", "shot-", ".png")).empty(); }, 30s))
        << read_file(log_);
    ASSERT_TRUE(wait_for(
        [&] {
            try {
                return read_png_pixels(shots.front()).width == kWidth / 2;
            } catch (const std::runtime_error&) {
                return false;
            }
        },
        5s));
    const PngPixels shot = read_png_pixels(shots.front());
    EXPECT_EQ(shot.height, std::uint32_t(kHeight / 2));
    // The middle of the screen as it is now (the welcome window of a first
    // run, the background around it), read by the compositor's own tool.
    const fs::path now = dir_ / "now.png";
    TestChild grim = sway_.spawn({"grim", now.string()}, dir_ / "grim.log");
    ASSERT_EQ(grim.wait_for(20s), 0) << read_file(dir_ / "grim.log");
    const PngPixels screen = read_png_pixels(now);
    for_each_block_centre(shot.width, shot.height, [&](std::uint32_t, std::uint32_t, std::uint32_t x, std::uint32_t y) {
        EXPECT_EQ(shot.at(x, y), screen.at(kWidth / 4 + x, kHeight / 4 + y)) << x << "," << y;
    });

    // The quick-start binding again stops the recording.
    ask("--toggle-recording");
    EXPECT_TRUE(wait_for([&] { return !files_named(library() / "quick", "", ".m4a").empty(); }, 30s))
        << read_file(log_);
    EXPECT_TRUE(wait_for([&] { return !window("Tolvarin recording"); }, 20s));

    program.end();
    EXPECT_TRUE(console_trouble(read_file(log_)).empty()) << read_file(log_);
    keep_output("record_and_screenshot");
}

}  // namespace
}  // namespace tolvarin::test
