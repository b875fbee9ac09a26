// The shipped program's main window on a private desktop: a seeded library,
// the window opened from the tray, a project created by typing, and a
// recording made against the test's own sound server. Keys go through
// XTest (xdotool), as a person's would.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "shell/desktop/desktop_session.h"
#include "shell/desktop/page_reader.h"
#include "support/png_pixels.h"
#include "support/pulse_server.h"
#include "support/status_notifier_watcher.h"

namespace tolvarin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kXdotool = "/usr/bin/xdotool";
// One frame of the X screen; the file name comes in as an argument.
const std::string kGrab =
    R"(exec ffmpeg -loglevel error -y -f x11grab -video_size 1280x800 -i "$DISPLAY" -frames:v 1 "$1")";

void write_text(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// Lines the web views logged at error level.
std::vector<std::string> page_errors(const std::string& log) {
    std::vector<std::string> found;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("CONSOLE") != std::string::npos && line.find(" ERROR") != std::string::npos) found.push_back(line);
    return found;
}

// What a command printed.
std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// The file names in a zip package, without the folder they all sit in.
std::set<std::string> package_entries(const fs::path& zip) {
    std::set<std::string> names;
    std::istringstream lines(output_of("zipinfo -1 '" + zip.string() + "'"));
    for (std::string line; std::getline(lines, line);) names.insert(line.substr(line.find('/') + 1));
    return names;
}

// Recording folders of a project, named for their start time.
std::vector<std::string> recording_folders(const fs::path& project) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(project, ec))
        if (e.is_directory() && std::isdigit(static_cast<unsigned char>(e.path().filename().string()[0])))
            found.push_back(e.path().filename().string());
    return found;
}

class MainWindowDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PulseServer::installed(SoundServer::PulseAudio)) {
            if (std::getenv("CI")) FAIL() << "PulseAudio is not installed";
            GTEST_SKIP() << "PulseAudio is not installed";
        }
        if (!fs::exists(kXdotool)) GTEST_SKIP() << "xdotool is not installed";
        sound.emplace(SoundServer::PulseAudio);
        ASSERT_TRUE(sound->ready()) << sound->log();
        desktop.emplace();
        ASSERT_TRUE(desktop->bus_available());
    }

    void TearDown() override {
        if (!desktop) return;
        const fs::path out = fs::path(TOLVARIN_TEST_OUTPUT) / "main_window";
        fs::create_directories(out);
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(desktop->snapshots(), ec))
            fs::copy_file(e.path(), out / e.path().filename(), fs::copy_options::overwrite_existing, ec);
        fs::copy_file(desktop->log(), out / "program.log", fs::copy_options::overwrite_existing, ec);
    }

    // Runs xdotool on the test's display; whether it succeeded.
    bool xdotool(const std::vector<std::string>& args) {
        const pid_t pid = desktop->launch(kXdotool, args);
        return pid > 0 && desktop->wait_exit(pid, 60s) == 0;
    }

    // Gives the main window the keyboard, as a click on it would; tried
    // again for a while, since a window still being mapped refuses it.
    bool focus_main() {
        return DesktopSession::wait_for(
            [&] { return xdotool({"search", "--sync", "--onlyvisible", "--name", "^Tolvarin$", "windowfocus", "--sync"}); },
            15s);
    }

    // A picture of the whole screen, kept with the test's output: the
    // window as a person sees it once it is shown.
    void picture(const std::string& name) {
        const std::string file = (desktop->snapshots() / (name + ".png")).string();
        const pid_t pid = desktop->launch("/bin/sh", {"-c", kGrab, "grab", file});
        EXPECT_TRUE(pid > 0 && desktop->wait_exit(pid, 30s) == 0) << "no picture " << name;
    }

    std::string log() const { return read_file(desktop->log()); }

    // Runs FFmpeg on the test's desktop; whether it succeeded.
    bool ffmpeg(const std::vector<std::string>& args) {
        std::vector<std::string> all{"-loglevel", "error", "-y"};
        all.insert(all.end(), args.begin(), args.end());
        const pid_t pid = desktop->launch("/usr/bin/ffmpeg", all);
        return pid > 0 && desktop->wait_exit(pid, 60s) == 0;
    }

    // An onboarded user whose remembered project "Work" holds one finished
    // meeting with this summary; the page opens on it. Its folder.
    fs::path seed_recording(const std::string& summary) {
        write_text(desktop->home() / ".config/tolvarin/settings.json",
                   R"({"onboarded": true, "lastProject": "Work", "lastType": "meeting"})");
        const fs::path done = desktop->library() / "Work" / "20250307-0905";
        write_text(done / "summary.md", summary);
        write_text(done / "transcript.md", "We plan the week.\n");
        write_text(done / "pipeline.json",
                   R"({"version":1,"kind":"meeting","stage":"done","output":"summary.md","updatedAt":"2025-03-07T09:20:00Z"})");
        return done;
    }

    // A real picture as the recording's screenshot "shot-00m05s.png", listed
    // as a recording lists them (only listed ones are shown).
    bool add_screenshot(const fs::path& recording) {
        write_text(recording / "screenshots.json", R"([{"file":"shot-00m05s.png","offsetMs":5000}])");
        return ffmpeg({"-f", "lavfi", "-i", "color=c=0x3060c0:s=480x300", "-frames:v", "1",
                       (recording / "shot-00m05s.png").string()});
    }

    // What the program's launch adds so that the test can pinch on its
    // touchpad (tests/shell/desktop/pinch_module.cpp). The sandboxed web
    // process inherits the setting, cannot load the module and logs so;
    // it has no windows to pinch anyway.
    std::map<std::string, std::string> touchpad() const {
        fs::create_directories(pinch_dir());
        return {{"GTK_MODULES", TOLVARIN_PINCH_MODULE}, {"TOLVARIN_PINCH_DIR", pinch_dir().string()}};
    }

    // Pinches with two fingers over the element of the titled window until
    // the fingers stand `scale` times as far apart; what the page shows then.
    std::string pinch(const std::string& title, const std::string& selector, double scale) {
        const fs::path answer = pinch_dir() / "answer";
        fs::remove(answer);
        write_text(pinch_dir() / "request.part", title + "\n" + selector + "\n" + std::to_string(scale) + "\n");
        fs::rename(pinch_dir() / "request.part", pinch_dir() / "request");
        if (!DesktopSession::wait_for([&] { return fs::exists(answer); }, 20s)) return "no answer";
        return read_file(answer);
    }

    fs::path pinch_dir() const { return desktop->home() / "touchpad"; }

    // Clicks at a point of the main window, given from its top-right corner,
    // where the viewer's toolbar ends whatever the window's width.
    bool click_from_top_right(int from_right, int down) {
        const std::string geometry = output_of("DISPLAY=" + desktop->display() +
                                               " xdotool search --onlyvisible --name '^Tolvarin$' getwindowgeometry --shell");
        const auto at = geometry.find("WIDTH=");
        if (at == std::string::npos) return false;
        const int width = std::stoi(geometry.substr(at + 6));
        return xdotool({"search", "--onlyvisible", "--name", "^Tolvarin$", "mousemove", "--window", "%1",
                        std::to_string(width - from_right), std::to_string(down), "click", "1"});
    }

    // Chooses the `nth` item (from 1) of the open native menu with the
    // keyboard. The menu opens where the click was, under the pointer, which
    // a late move of it would light an item under; the pointer goes to the
    // screen's corner, away from the menu, and Home starts from the first
    // item whatever was lit.
    bool choose_in_menu(int nth) {
        if (!xdotool({"mousemove", "--sync", "0", "0"})) return false;
        std::vector<std::string> keys{"key", "--delay", "150", "Home"};
        for (int i = 1; i < nth; ++i) keys.push_back("Down");
        keys.push_back("Return");
        return xdotool(keys);
    }

    // Whether a visible window has exactly this title.
    bool window_shown(const std::string& title) {
        return xdotool({"search", "--onlyvisible", "--name", "^" + title + "$"});
    }

    // Once the tray icon is up, "Open" in the tray's menu brings the main
    // window up; whether it did and its page was pictured there. Only a
    // shown window is sure to be pictured: a hidden view whose page has not
    // drawn yet has no size to take, which a loaded machine makes common.
    bool open_from_tray(StatusNotifierWatcher& watcher) {
        if (!DesktopSession::wait_for([&] { return !watcher.registrations().empty(); }, 60s)) return false;
        const auto registration = watcher.registrations().front();
        const std::string path = registration.argument.starts_with('/') ? registration.argument : "/StatusNotifierItem";
        const bool opened = DesktopSession::wait_for(
            [&] {
                const auto menu = watcher.item_property(registration.sender, path, "Menu");
                return menu && watcher.click(registration.sender, *menu, "Open");
            },
            10s);
        return opened && desktop->wait_snapshot("main", 60s);
    }

    std::optional<PulseServer> sound;
    std::optional<DesktopSession> desktop;
};

TEST_F(MainWindowDesktop, OpensFromTheTrayCreatesAProjectByTypingAndRecordsIntoIt) {
    // An onboarded user with one project and one finished recording.
    write_text(desktop->home() / ".config/tolvarin/settings.json",
               R"({"onboarded": true, "lastProject": "Work", "lastType": "meeting"})");
    const fs::path done = desktop->library() / "Work" / "20250307-0905";
    write_text(done / "summary.md", "# Planning the week\n\nWho does what.\n");
    write_text(done / "transcript.md", "We plan the week.\n");

    StatusNotifierWatcher watcher(desktop->bus_address());
    const pid_t program = desktop->launch(TOLVARIN_PROGRAM);
    ASSERT_TRUE(desktop->runs_as_the_instance(program));

    // The page has loaded and drawn the library, then the tray brings the
    // window up. The pictures go with the test's output.
    ASSERT_TRUE(open_from_tray(watcher)) << log();
    ASSERT_TRUE(focus_main()) << log();

    // Ctrl+N opens the new-project field; the typed name becomes a folder.
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+n"}));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(xdotool({"type", "--delay", "40", "Field notes"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    ASSERT_TRUE(desktop->wait_project("Field notes", 20s)) << log();
    std::this_thread::sleep_for(1s);
    picture("main-library");

    // Ctrl+R starts a recording in the project just opened, and stops it.
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(focus_main());
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+r"}));
    const fs::path project = desktop->library() / "Field notes";
    ASSERT_TRUE(DesktopSession::wait_for([&] { return !recording_folders(project).empty(); }, 30s)) << log();
    std::this_thread::sleep_for(2s);
    picture("main-recording");
    ASSERT_TRUE(focus_main());
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+r"}));
    const auto folders = recording_folders(project);
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(DesktopSession::wait_for([&] { return fs::exists(project / folders[0] / "audio.m4a"); }, 30s)) << log();
    std::this_thread::sleep_for(2s);
    picture("main-recorded");
    // The settings remember where and what was recorded last.
    EXPECT_TRUE(DesktopSession::wait_for(
        [&] { return read_file(desktop->home() / ".config/tolvarin/settings.json").find("Field notes") != std::string::npos; },
        10s));

    EXPECT_TRUE(page_errors(log()).empty()) << log();
    EXPECT_EQ(desktop->stop(program, 20s), 0) << log();
}

// A seeded summary that links its screenshot is drawn with a clean console
// (the kept picture shows the page as drawn), and a second launch with an
// audio file opens the import sheet in the running program; Enter in the
// sheet imports the file into the open project.
TEST_F(MainWindowDesktop, DrawsASeededSummaryAndImportsTheFileOfASecondLaunch) {
    const fs::path done = seed_recording("# Planning the week\n\nThe board as we left it:\n\n![Board](shot-00m05s.png)\n");
    // A real picture and a real sound, made by FFmpeg.
    ASSERT_TRUE(add_screenshot(done));
    const fs::path wav = desktop->home() / "Downloads" / "standup.wav";
    fs::create_directories(wav.parent_path());
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3", wav.string()}));

    StatusNotifierWatcher watcher(desktop->bus_address());
    const pid_t program = desktop->launch(TOLVARIN_PROGRAM);
    ASSERT_TRUE(desktop->runs_as_the_instance(program));
    // The page draws the remembered project's first recording: the summary
    // with its screenshot, shown once the tray opens the window.
    ASSERT_TRUE(open_from_tray(watcher)) << log();
    std::this_thread::sleep_for(2s);
    picture("main-summary-screenshot");
    EXPECT_TRUE(page_errors(log()).empty()) << log();
    // The screenshot itself is drawn: a block of its colour on the screen.
    {
        const PngPixels screen = read_png_pixels(desktop->snapshots() / "main-summary-screenshot.png");
        std::size_t drawn = 0;
        for (std::uint32_t y = 0; y < screen.height; ++y)
            for (std::uint32_t x = 0; x < screen.width; ++x) {
                const std::uint32_t rgb = screen.at(x, y) >> 8;
                const int dr = static_cast<int>(rgb >> 16) - 0x30, dg = static_cast<int>((rgb >> 8) & 0xff) - 0x60,
                          db = static_cast<int>(rgb & 0xff) - 0xc0;
                if (std::abs(dr) <= 6 && std::abs(dg) <= 6 && std::abs(db) <= 6) ++drawn;
            }
        EXPECT_GT(drawn, 10000u) << "the screenshot is not drawn";
    }

    // A second launch hands the file over and ends; the running program
    // shows its window with the import sheet.
    const pid_t second = desktop->launch(TOLVARIN_PROGRAM, {wav.string()});
    ASSERT_GT(second, 0);
    EXPECT_EQ(desktop->wait_exit(second, 30s), 0) << log();
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(focus_main()) << log();
    std::this_thread::sleep_for(1s);
    picture("main-import-sheet");
    // The first title field has the focus: a typed title, then Enter.
    ASSERT_TRUE(xdotool({"type", "--delay", "40", "Standup"}));
    ASSERT_TRUE(xdotool({"key", "Return"}));
    const fs::path project = desktop->library() / "Work";
    ASSERT_TRUE(DesktopSession::wait_for([&] { return recording_folders(project).size() == 2; }, 30s)) << log();
    std::this_thread::sleep_for(2s);
    picture("main-imported");

    EXPECT_TRUE(page_errors(log()).empty()) << log();
    EXPECT_EQ(desktop->stop(program, 20s), 0) << log();
}

// A touchpad pinch over the document steps the reading zoom to the step
// nearest to the pinch and never scales the page itself; over a window whose
// page has no zoom of its own, a pinch changes nothing.
TEST_F(MainWindowDesktop, APinchStepsTheReadingZoomAndScalesNoPageAsAWhole) {
    seed_recording("# Planning the week\n\nWho does what, and by when.\n");

    StatusNotifierWatcher watcher(desktop->bus_address());
    const pid_t program = desktop->launch(TOLVARIN_PROGRAM, {}, touchpad());
    ASSERT_TRUE(desktop->runs_as_the_instance(program));
    ASSERT_TRUE(open_from_tray(watcher)) << log();
    std::this_thread::sleep_for(2s);

    // Each pinch starts from the zoom the one before left.
    struct Case {
        const char* name;
        double scale;
        const char* zoom;
    };
    const Case cases[] = {
        {"spread to a step", 1.3, "zoom=130%"},
        {"pinched to just short of 100% snaps to it", 0.75, "zoom=100%"},
        {"spread between two steps takes the nearer", 1.6, "zoom=150%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shown = pinch("Tolvarin", "#viewer", c.scale);
        EXPECT_NE(shown.find(c.zoom), std::string::npos) << shown;
        EXPECT_TRUE(shown.starts_with("visual=1 ")) << shown;
        EXPECT_NE(shown.find("level=1\n"), std::string::npos) << shown;
    }
    picture("main-pinched");

    // The settings page has no zoom: a pinch there leaves it as it was.
    ASSERT_TRUE(focus_main());
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+comma"}));
    ASSERT_TRUE(DesktopSession::wait_for([&] { return window_shown("Settings"); }, 20s)) << log();
    std::this_thread::sleep_for(3s);
    const std::string settings = pinch("Settings", "body", 2.0);
    EXPECT_TRUE(settings.starts_with("visual=1 ")) << settings;
    EXPECT_NE(settings.find("level=1\n"), std::string::npos) << settings;
    picture("settings-pinched");

    EXPECT_TRUE(page_errors(log()).empty()) << log();
    EXPECT_EQ(desktop->stop(program, 20s), 0) << log();
}

// Export from the viewer's More menu: the share sheet's defaults (the
// summary and every screenshot), a name typed into the real save dialog with
// its folder, and the package written there under that name with the zip
// extension added. The folder is remembered for the next export.
TEST_F(MainWindowDesktop, ExportsARecordingToThePlaceTypedIntoTheSaveDialog) {
    const fs::path done = seed_recording("# Planning the week\n\nThe board:\n\n![Board](shot-00m05s.png)\n");
    ASSERT_TRUE(add_screenshot(done));
    const fs::path exports = desktop->home() / "Exports";
    fs::create_directories(exports);

    StatusNotifierWatcher watcher(desktop->bus_address());
    const pid_t program = desktop->launch(TOLVARIN_PROGRAM);
    ASSERT_TRUE(desktop->runs_as_the_instance(program));
    ASSERT_TRUE(open_from_tray(watcher)) << log();
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(focus_main()) << log();

    // More (the last of the toolbar's buttons), then its third item.
    ASSERT_TRUE(click_from_top_right(54, 54)) << log();
    std::this_thread::sleep_for(1s);
    picture("main-more-menu");
    ASSERT_TRUE(choose_in_menu(3));
    // The sheet opens on its Export… button.
    std::this_thread::sleep_for(1500ms);
    picture("main-export-sheet");
    ASSERT_TRUE(xdotool({"key", "Return"}));

    ASSERT_TRUE(DesktopSession::wait_for([&] { return window_shown("Export recording"); }, 20s)) << log();
    std::this_thread::sleep_for(1s);
    picture("main-export-dialog");
    // The name field holds the suggested name: a whole path in its place.
    ASSERT_TRUE(xdotool({"key", "--clearmodifiers", "ctrl+a"}));
    ASSERT_TRUE(xdotool({"type", "--delay", "20", (exports / "Week plan").string()}));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(xdotool({"key", "Return"}));

    const fs::path package = exports / "Week plan.zip";
    ASSERT_TRUE(DesktopSession::wait_for([&] { return fs::exists(package); }, 20s)) << log();
    std::this_thread::sleep_for(1s);
    picture("main-exported");
    EXPECT_EQ(package_entries(package), (std::set<std::string>{"summary.md", "summary.html", "shot-00m05s.png"}));
    EXPECT_NE(output_of("unzip -p '" + package.string() + "' '*/summary.md'").find("# Planning the week"),
              std::string::npos);
    EXPECT_TRUE(DesktopSession::wait_for(
        [&] {
            return read_file(desktop->home() / ".config/tolvarin/settings.json").find(exports.string()) !=
                   std::string::npos;
        },
        10s));

    EXPECT_TRUE(page_errors(log()).empty()) << log();
    EXPECT_EQ(desktop->stop(program, 20s), 0) << log();
}

// A transcript of 8 MiB, twice what the program reads whole, beside a
// readable summary, at the window's default and smallest size. The email
// sheet says in words that the transcript is too large to share and offers
// only the summary; the transcript's tab says in words, in the pane and the
// banner, that it is too large to show, and the More menu still offers and
// copies its path, which is what opens it elsewhere. The banner goes once
// another recording shows. A picture of each step goes with the output.
TEST_F(MainWindowDesktop, SaysInWordsThatATranscriptIsTooLargeOffersItsPathAndNotToShareIt) {
    const fs::path done = seed_recording("# Planning the week\n\nWho does what.\n");
    write_text(done / "transcript.md", std::string(8 * 1024 * 1024, 'w'));
    const fs::path other = desktop->library() / "Work" / "20250306-1400";
    write_text(other / "summary.md", "# Retro\n\nWhat went well.\n");
    write_text(other / "pipeline.json",
               R"({"version":1,"kind":"brainstorm","stage":"done","output":"summary.md","updatedAt":"2025-03-06T14:20:00Z"})");
    const PageReader page(*desktop);

    StatusNotifierWatcher watcher(desktop->bus_address());
    const pid_t program = desktop->launch(TOLVARIN_PROGRAM, {}, page.environment());
    ASSERT_TRUE(desktop->runs_as_the_instance(program));
    ASSERT_TRUE(open_from_tray(watcher)) << log();
    ASSERT_TRUE(page.holds("Tolvarin", "#viewer article", "Who does what.")) << log();

    const std::string too_large_to_show =
        "This transcript is too large to show: Tolvarin opens documents of up to 4 MB. Open its folder to read it in "
        "another app.";
    // The More menu of the meeting, on its summary and on its transcript:
    // each item and whether it can be chosen (it has no audio to transcribe).
    const auto more_menu = [](const std::string& file) {
        return std::vector<std::string>{"Copy Path of " + file + "\ton", "Email…\ton", "Export…\ton",
                                        "Transcribe Again…\toff", "Write Again as Brainstorm…\ton",
                                        "Write Again as Prompt…\ton", "Archive\ton", "Open Folder\ton",
                                        "Delete Recording…\ton"};
    };
    const auto menu_offers = [&](const std::vector<std::string>& expected) {
        std::optional<std::vector<std::string>> last;
        if (DesktopSession::wait_for([&] { return (last = page.menu_offers()) == expected; }, 20s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the More menu offers " << ::testing::PrintToString(last);
    };
    const auto click = [&](const std::string& selector, const std::string& part = "") {
        return DesktopSession::wait_for(
            [&] {
                const auto at = page.middle("Tolvarin", selector, part);
                return at && xdotool({"search", "--onlyvisible", "--name", "^Tolvarin$", "mousemove", "--window", "%1",
                                      std::to_string(at->x), std::to_string(at->y), "click", "1"});
            },
            20s);
    };
    // How many elements the selector matches now.
    const auto count = [&](const std::string& selector) {
        const auto found = page.texts("Tolvarin", selector);
        return found ? static_cast<int>(found->size()) : -1;
    };

    struct Size {
        const char* name;
        int width;
        int height;
    };
    for (const Size size : {Size{"default", 1120, 720}, Size{"minimum", 900, 600}}) {
        SCOPED_TRACE(size.name);
        ASSERT_TRUE(xdotool({"search", "--onlyvisible", "--name", "^Tolvarin$", "windowsize", "--sync",
                             std::to_string(size.width), std::to_string(size.height)}));
        ASSERT_TRUE(click("#recordings [data-folder=\"20250307-0905\"]"));
        ASSERT_TRUE(page.holds("Tolvarin", "#viewer article", "Who does what."));
        ASSERT_TRUE(focus_main()) << log();

        // The summary's menu; its Email… opens the sheet on the summary
        // alone, saying why in words.
        ASSERT_TRUE(click("#recording-more"));
        EXPECT_TRUE(menu_offers(more_menu("summary.md")));
        ASSERT_TRUE(choose_in_menu(2));
        EXPECT_TRUE(page.shows("Tolvarin", "#share-too-large",
                               {"The transcript is too large to share: a package takes documents of up to 4 MB."}));
        EXPECT_EQ(count("#share-transcript:disabled:not(:checked)"), 1);
        EXPECT_EQ(count("#share-output:checked:not(:disabled)"), 1);
        EXPECT_TRUE(page.shows("Tolvarin", "#share-ok:not(:disabled)", {"Email…"}));
        picture(std::string("main-too-large-sheet-") + size.name);
        ASSERT_TRUE(xdotool({"key", "Escape"}));
        ASSERT_TRUE(DesktopSession::wait_for([&] { return count("#share-dialog") == 0; }, 10s));

        // The transcript: words in the pane and the banner, its folder
        // offered, and its path in the More menu.
        ASSERT_TRUE(click("[role=group][aria-label=Document] button", "Transcript"));
        EXPECT_TRUE(page.shows("Tolvarin", "#too-large p", {too_large_to_show}));
        EXPECT_TRUE(page.shows("Tolvarin", "#too-large .open-folder", {"Open Folder"}));
        EXPECT_TRUE(page.shows("Tolvarin", "#error:not([hidden]) .message", {too_large_to_show}));
        picture(std::string("main-too-large-viewer-") + size.name);
        ASSERT_TRUE(click("#recording-more"));
        EXPECT_TRUE(menu_offers(more_menu("transcript.md")));
        ASSERT_TRUE(choose_in_menu(1));
        const std::string path = (done / "transcript.md").string();
        EXPECT_TRUE(DesktopSession::wait_for(
            [&] {
                const auto clip = page.clipboard();
                return clip && clip->size() == 2 &&
                       (*clip)[1] == "text " + std::to_string(path.size()) + " " + path.substr(0, 32);
            },
            10s))
            << ::testing::PrintToString(page.clipboard());

        // Another recording: the banner, about the transcript of the first,
        // goes with it.
        ASSERT_TRUE(click("#recordings [data-folder=\"20250306-1400\"]"));
        EXPECT_TRUE(page.holds("Tolvarin", "#viewer article", "What went well."));
        EXPECT_TRUE(DesktopSession::wait_for([&] { return count("#error:not([hidden])") == 0; }, 10s))
            << ::testing::PrintToString(page.texts("Tolvarin", "#error"));
        picture(std::string("main-too-large-elsewhere-") + size.name);
    }
    EXPECT_TRUE(page_errors(log()).empty()) << log();
    EXPECT_EQ(desktop->stop(program, 20s), 0) << log();
}

}  // namespace
}  // namespace tolvarin::test
