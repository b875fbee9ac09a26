// The program as it ships, on a headless sway: the wlroots portal takes
// screenshots without asking and keeps no answer, so the screen permission
// reads "not asked" for the whole run. The recording pill still offers its
// camera button from the first recording on, since the portal is there to
// be asked.
#ifdef TOLVARIN_PROGRAM

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>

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

// Whether sway shows a window with this title.
bool shown(const nlohmann::json& node, const std::string& title) {
    if (node.value("name", nlohmann::json()).is_string() && node["name"] == title && node.value("visible", false))
        return true;
    for (const char* children : {"nodes", "floating_nodes"})
        if (node.contains(children))
            for (const auto& child : node[children])
                if (shown(child, title)) return true;
    return false;
}

// Pixels of the camera button's fill (--surface-2, #232326): nothing else
// in the pill is drawn in it.
std::size_t camera_fill(const fs::path& picture) {
    try {
        const PngPixels pill = read_png_pixels(picture);
        std::size_t count = 0;
        for (std::uint32_t y = 0; y < pill.height; ++y)
            for (std::uint32_t x = 0; x < pill.width; ++x)
                if ((pill.at(x, y) >> 8) == 0x232326) ++count;
        return count;
    } catch (const std::runtime_error&) {
        return 0;  // not written yet, or half written
    }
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
                                    {"ASAN_OPTIONS", "detect_leaks=0"}});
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

    // The tray starts a recording; the pill comes up and is pictured once
    // shown (an earlier picture, of the hidden page, is dropped).
    ASSERT_TRUE(click("Start in Work · Meeting")) << read_file(log);
    ASSERT_TRUE(SwaySession::wait_for(
        [&] { return shown(nlohmann::json::parse(sway.swaymsg({"-t", "get_tree"})), "Tolvarin recording"); }, 60s))
        << read_file(log);
    std::error_code ec;
    fs::remove(snapshots / "pill.png", ec);
    EXPECT_TRUE(SwaySession::wait_for([&] { return camera_fill(snapshots / "pill.png") > 200; }, 30s))
        << "no camera button in the pill\n" << read_file(log);

    EXPECT_TRUE(click("Stop recording")) << read_file(log);
    program.end();
    const fs::path out = fs::path(TOLVARIN_TEST_OUTPUT) / "pill_camera";
    fs::create_directories(out, ec);
    for (const auto& e : fs::directory_iterator(snapshots, ec))
        fs::copy_file(e.path(), out / e.path().filename(), fs::copy_options::overwrite_existing, ec);
    fs::copy_file(log, out / "program.log", fs::copy_options::overwrite_existing, ec);
}

}  // namespace
}  // namespace tolvarin::test

#endif
