// The program as it ships, on a headless sway: the wlroots portal takes
// screenshots without asking and keeps no answer, so the screen permission
// reads "not asked" for the whole run. The recording pill still offers its
// camera button from the first recording on, since the portal is there to
// be asked.
#ifdef TOLVARIN_PROGRAM

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "shell/program_instance.h"
#include "support/bus_names.h"
#include "support/png_pixels.h"
#include "support/pulse_server.h"
#include "support/status_notifier_watcher.h"
#include "support/sway_session.h"

namespace tolvarin::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The rectangle of a visible X window with this title, in the output's
// pixels (the output's scale is 1). The pill is a panel that sway does not
// manage, so it is looked up on the X display rather than in sway's tree.
std::optional<Rect> shown(const SwaySession& sway, const fs::path& dir, const std::string& title) {
    const fs::path out = dir / "xdotool.out";
    std::error_code ec;
    fs::remove(out, ec);
    TestChild child = sway.spawn({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$",
                                  "getwindowgeometry", "--shell"},
                                 out);
    if (child.wait_for(10s) != 0) return std::nullopt;
    std::map<std::string, int> values;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
        if (auto eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = std::atoi(line.c_str() + eq + 1);
    if (!values.contains("WIDTH")) return std::nullopt;
    return Rect{values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

// Pixels of the camera button's fill (--surface-2, #232326) inside `area`
// of the picture: nothing else in the pill is drawn in it.
std::size_t camera_fill(const fs::path& picture, const Rect& area) {
    try {
        const PngPixels screen = read_png_pixels(picture);
        std::size_t count = 0;
        for (int y = std::max(area.y, 0); y < area.y + area.height && y < int(screen.height); ++y)
            for (int x = std::max(area.x, 0); x < area.x + area.width && x < int(screen.width); ++x)
                if ((screen.at(x, y) >> 8) == 0x232326) ++count;
        return count;
    } catch (const std::runtime_error&) {
        return 0;  // not written, or half written
    }
}

std::vector<fs::path> files_named(const fs::path& folder, std::string_view suffix) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().filename().string().ends_with(suffix)) out.push_back(it->path());
    return out;
}

TEST(WaylandPill, OffersTheCameraWhereThePortalKeepsNoAnswer) {
    SwaySession sway;
    PulseServer pulse;
    ASSERT_TRUE(pulse.ready()) << pulse.log();
    TempDir dir;
    const fs::path snapshots = dir / "snapshots";
    const fs::path log = dir / "program.log";
    fs::create_directories(snapshots);
    write_text(sway.home() / ".config/tolvarin/settings.json",
               R"({"onboarded": true, "lastProject": "Work", "lastType": "meeting"})");
    fs::create_directories(sway.home() / "Documents" / "Tolvarin" / "Work");

    StatusNotifierWatcher watcher(sway.bus_address());
    TestChild program = sway.spawn({TOLVARIN_PROGRAM}, log,
                                   {{"TOLVARIN_SNAPSHOT_DIR", snapshots.string()},
                                    {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                                    {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                    {"TOLVARIN_STARTUP_TIMING", "1"},
                                    {"ASAN_OPTIONS", "detect_leaks=0"}});
    const BusNames names(sway.bus_address());
    ASSERT_TRUE(runs_as_the_instance(names, program.pid(), [&] { return program.wait_for(0ms); }, 90s))
        << read_file(log);
    ASSERT_TRUE(SwaySession::wait_for([&] { return !watcher.registrations().empty(); }, 90s)) << read_file(log);
    const auto tray = watcher.registrations().front();
    const std::string path = tray.argument.starts_with('/') ? tray.argument : "/StatusNotifierItem";
    const auto click = [&](const std::string& label) {
        return SwaySession::wait_for(
            [&] {
                const auto menu = watcher.item_property(tray.sender, path, "Menu");
                return menu && watcher.click(tray.sender, *menu, label);
            },
            30s);
    };

    // The tray starts a recording; the pill comes up, and the screen as the
    // compositor draws it shows its camera button.
    ASSERT_TRUE(click("Start in Work · Meeting")) << read_file(log);
    std::optional<Rect> pill;
    ASSERT_TRUE(SwaySession::wait_for(
        [&] { return (pill = shown(sway, dir.path(), "Tolvarin recording")).has_value(); },
        60s))
        << read_file(log);
    const fs::path screen = dir / "screen.png";
    EXPECT_TRUE(SwaySession::wait_for(
        [&] {
            TestChild grim = sway.spawn({"grim", screen.string()}, dir / "grim.log");
            return grim.wait_for(20s) == 0 && camera_fill(screen, *pill) > 200;
        },
        30s))
        << "no camera button in the pill\n" << read_file(log);

    // Stopped, the recording is saved.
    EXPECT_TRUE(click("Stop recording")) << read_file(log);
    EXPECT_TRUE(SwaySession::wait_for([&] { return !files_named(sway.home() / "Documents" / "Tolvarin" / "Work", ".m4a").empty(); }, 30s))
        << read_file(log);
    program.end();
    const fs::path out = fs::path(TOLVARIN_TEST_OUTPUT) / "pill_camera";
    std::error_code ec;
    fs::create_directories(out, ec);
    fs::copy_file(screen, out / "screen.png", fs::copy_options::overwrite_existing, ec);
    for (const auto& e : fs::directory_iterator(snapshots, ec))
        fs::copy_file(e.path(), out / e.path().filename(), fs::copy_options::overwrite_existing, ec);
    fs::copy_file(log, out / "program.log", fs::copy_options::overwrite_existing, ec);
}

}  // namespace
}  // namespace tolvarin::test

#endif
