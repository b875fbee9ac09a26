// Keys, drags and web process ends in the real program on a private desktop,
// driven through XTest as a user would, with the probe pages of
// tests/fixtures/shell_dist noting what reached them as project folders.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <set>
#include <sstream>

#include "shell/desktop/desktop_session.h"
#include "shell/desktop/page_reader.h"
#include "shell/desktop/x_driver.h"
#include "support/loopback_listener.h"
#include "support/process_report.h"
#include "support/pulse_server.h"
#include "support/test_child.h"

namespace tolvarin::test {
namespace {

using namespace std::chrono_literals;

const std::string kInputProgram = TOLVARIN_PROBE_APP;

// The program's output and the notes its pages made so far.
std::string input_log_of(const DesktopSession& desktop) {
    std::string notes;
    for (const auto& name : desktop.projects()) notes += "note: " + name + "\n";
    return read_file(desktop.log()) + notes;
}

void keep_output(const DesktopSession& desktop, const std::string& test) {
    desktop.keep_output(std::filesystem::path(TOLVARIN_TEST_OUTPUT) / test);
}

// Brings up the main window as a second start does; its X window.
std::optional<XDriver::Window> show_main(DesktopSession& desktop, XDriver& x) {
    const pid_t again = desktop.launch(kInputProgram);
    if (desktop.wait_exit(again, 60s) != 0 || !desktop.wait_project("main shown", 20s)) return std::nullopt;
    return x.wait_window("Tolvarin", 10s);
}

TEST(PageKeys, TheFocusedPageSeesEveryKeyFirstAndTheMenuGetsWhatItLeaves) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    XDriver x(desktop.display());
    const pid_t program = desktop.launch(kInputProgram);
    ASSERT_TRUE(desktop.runs_as_the_instance(program));
    ASSERT_TRUE(desktop.wait_project("main listening")) << input_log_of(desktop) << process_report(program);

    // The welcome window's shortcut recorder has the focus: it records
    // Control+R, and the menu's Control+R does not run.
    const auto welcome = x.wait_window("Welcome to Tolvarin", 20s);
    ASSERT_TRUE(welcome);
    x.focus(*welcome);
    x.chord({XK_Control_L, XK_r});
    EXPECT_TRUE(desktop.wait_project("recorder took ctrl r", 10s)) << input_log_of(desktop);
    EXPECT_FALSE(desktop.wait_project("menu toggle-recording", 2s));

    // On the main page no field has the focus and the page leaves the key:
    // the menu gets it.
    const auto main = show_main(desktop, x);
    ASSERT_TRUE(main) << input_log_of(desktop);
    x.focus(*main);
    x.chord({XK_Control_L, XK_r});
    EXPECT_TRUE(desktop.wait_project("menu toggle-recording", 10s)) << input_log_of(desktop);

    // The page then fills one field and selects its text; Control+C and
    // Control+V still copy it into the other.
    ASSERT_TRUE(desktop.wait_project("copy ready", 10s)) << input_log_of(desktop);
    x.chord({XK_Control_L, XK_c});
    ASSERT_TRUE(desktop.wait_project("paste ready", 10s)) << input_log_of(desktop);
    x.chord({XK_Control_L, XK_v});
    EXPECT_TRUE(desktop.wait_project("pasted copied words", 10s)) << input_log_of(desktop);

    EXPECT_EQ(desktop.stop(program, 15s), 0);
    keep_output(desktop, "page_keys");
}

// The pill on an X11 desktop with no window manager to move it: pressed and
// moved by a hand, a step a frame, it goes as far as the pointer did, after
// a quick drag whose every step leaves its 44 points as after a steady one;
// let go, it stays.
TEST(PanelDrag, ThePillFollowsTheHandAndStaysWhereItIsLetGo) {
    PulseServer pulse;
    ASSERT_TRUE(pulse.ready()) << pulse.log();
    DesktopSession desktop;
    XDriver x(desktop.display());
    std::filesystem::create_directories(desktop.home() / ".config/tolvarin");
    write_file(desktop.home() / ".config/tolvarin/settings.json", R"({"onboarded": true})");
    const pid_t program = desktop.launch(kInputProgram);
    ASSERT_TRUE(desktop.runs_as_the_instance(program));
    ASSERT_TRUE(desktop.wait_project("main listening", 90s)) << input_log_of(desktop) << process_report(program);
    const pid_t toggle = desktop.launch(kInputProgram, {"--toggle-recording"});
    EXPECT_EQ(desktop.wait_exit(toggle, 60s), 0) << input_log_of(desktop);
    ASSERT_TRUE(desktop.wait_project("quick", 30s)) << input_log_of(desktop);
    auto pill = x.wait_window("Tolvarin recording", 30s);
    ASSERT_TRUE(pill) << input_log_of(desktop);

    struct Drag {
        const char* name;
        int dx, dy;  // in all
        int steps;
    };
    // From its place in the top right corner, down and left, then back.
    for (const Drag drag : {Drag{"steady", -300, 200, 30}, Drag{"quick", 300, -180, 4}}) {
        SCOPED_TRACE(drag.name);
        const XDriver::Window before = *pill;
        const int press_x = before.x + 40, press_y = before.y + before.height / 2;
        int at_x = press_x, at_y = press_y;
        x.move(at_x, at_y);
        x.button(true);
        // The drag begins once the page has passed the press on. The quick
        // one's press comes right after the steady one's release, which no
        // poll of that drag sees: that drag goes on until the page passes
        // the press on, a while into the quick steps on a busy machine.
        bool begun = false;
        for (int i = 0; i < 8 && !begun; ++i) {
            x.move(at_x -= 2, at_y);
            begun = DesktopSession::wait_for([&] { return (pill = x.window("Tolvarin recording")) && pill->x != before.x; },
                                             3s);
        }
        ASSERT_TRUE(begun) << "the pill did not follow the pointer's first steps";
        const int start_x = at_x, start_y = at_y;
        for (int i = 1; i <= drag.steps; ++i) {
            x.move(at_x = start_x + drag.dx * i / drag.steps, at_y = start_y + drag.dy * i / drag.steps);
            std::this_thread::sleep_for(16ms);
        }
        // Held still until the pill has caught up, as a hand does before it
        // lets go: the pill follows the pointer at the pace of the program's
        // polls, which a busy machine slows.
        const int to_x = before.x + at_x - press_x, to_y = before.y + at_y - press_y;
        EXPECT_TRUE(DesktopSession::wait_for(
            [&] {
                pill = x.window("Tolvarin recording");
                return pill && std::abs(pill->x - to_x) <= 3 && std::abs(pill->y - to_y) <= 3;
            },
            10s))
            << "to " << (pill ? pill->x : -1) << "," << (pill ? pill->y : -1) << " instead of " << to_x << "," << to_y;
        x.button(false);
        ASSERT_TRUE(pill);
    }
    const XDriver::Window dropped = *pill;
    x.move(dropped.x + 40, dropped.y + 200);
    EXPECT_FALSE(DesktopSession::wait_for(
        [&] {
            pill = x.window("Tolvarin recording");
            return !pill || pill->x != dropped.x || pill->y != dropped.y;
        },
        1s))
        << "the pill moved after the drag ended";
    keep_output(desktop, "pill_drag_x11");
    desktop.stop(program, 10s);
}

// Files dragged from another program onto the main window, on a display
// scaled 2x: the page hears of them from the first motion on, with their
// paths, at positions that land on the element under the pointer.
TEST(PageDrops, DraggedFilesCarryTheirPathsAndPositionFromTheFirstMotion) {
    DesktopSession desktop(2400, 1600);
    ASSERT_TRUE(desktop.bus_available());
    XDriver x(desktop.display());
    const std::map<std::string, std::string> scaled{{"GDK_SCALE", "2"}};
    const pid_t program = desktop.launch(kInputProgram, {}, scaled);
    ASSERT_TRUE(desktop.runs_as_the_instance(program));
    ASSERT_TRUE(desktop.wait_project("main listening")) << input_log_of(desktop) << process_report(program);
    ASSERT_TRUE(desktop.wait_snapshot("welcome", 30s)) << input_log_of(desktop);
    const pid_t again = desktop.launch(kInputProgram, {}, scaled);
    ASSERT_EQ(desktop.wait_exit(again, 60s), 0);
    ASSERT_TRUE(desktop.wait_project("main shown", 20s)) << input_log_of(desktop);
    const auto main = x.wait_window("Tolvarin", 10s);
    ASSERT_TRUE(main);

    // A picture and a recording, from a folder outside the library.
    const auto folder = desktop.home() / "Desktop";
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(desktop.snapshots() / "welcome.png", folder / "shot.png");
    std::filesystem::copy_file(std::filesystem::path(TOLVARIN_FIXTURES) / "m4a" / "fragmented.m4a",
                               folder / "call.m4a");
    const pid_t source = desktop.launch(TOLVARIN_DRAG_SOURCE,
                                        {"drag source", (folder / "shot.png").string(), (folder / "call.m4a").string()},
                                        scaled);
    const auto from = x.wait_window("drag source", 10s);
    ASSERT_TRUE(from);

    // The page's areas, in its own pixels: "left" from 0 to 200, "right"
    // from 200 to 400, both from 100 to 400 down; twice that on the screen.
    const int top = main->y + 2 * 250;
    const int left = main->x + 2 * 100, right = main->x + 2 * 300;
    ASSERT_GT(main->x + 2 * 400, 0);
    // Holding still sends nothing: the hand trembles a little while it
    // waits for the page to notice.
    const auto hover = [&](int at_x, int at_y, const std::string& note) {
        int tremble = 0;
        return DesktopSession::wait_for(
            [&] {
                x.move(at_x + (++tremble % 2) * 2, at_y);
                return desktop.wait_project(note, 200ms);
            },
            30s);
    };
    x.move(from->x + from->width / 2, from->y + from->height / 2);
    x.button(true);
    x.glide(from->x + from->width / 2, from->y + from->height / 2, left, top);
    EXPECT_TRUE(hover(left, top, "drag enter left 2")) << input_log_of(desktop);
    x.glide(left, top, right, top);
    EXPECT_TRUE(hover(right, top, "drag over right 2")) << input_log_of(desktop);
    x.button(false);
    EXPECT_TRUE(desktop.wait_project("drag drop right 2", 30s)) << input_log_of(desktop);
    // What the user dropped may be shown; a leave came before no drop.
    EXPECT_TRUE(desktop.wait_project("dropped picture shown", 10s)) << input_log_of(desktop);
    EXPECT_FALSE(desktop.wait_project("drag leave none 0", 1s));

    desktop.stop(source, 5s);
    EXPECT_EQ(desktop.stop(program, 15s), 0);
    keep_output(desktop, "page_drops");
}

// Whether a line of the program's output holds both texts.
bool logged(const DesktopSession& desktop, const std::string& first, const std::string& second) {
    std::istringstream lines(input_log_of(desktop));
    for (std::string line; std::getline(lines, line);)
        if (line.find(first) != std::string::npos && line.find(second) != std::string::npos) return true;
    return false;
}

// A picture of the whole screen, kept with the test's output.
void grab_screen(const DesktopSession& desktop, const std::string& name) {
    const char* path = std::getenv("PATH");
    TestChild grab = TestChild::spawn({"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-i", desktop.display(),
                                       "-frames:v", "1", (desktop.snapshots() / name).string()},
                                      {"DISPLAY=" + desktop.display(), std::string("PATH=") + (path ? path : "")},
                                      desktop.snapshots().parent_path() / "ffmpeg.log");
    grab.wait_for(20s);
}

// The items of the open native menu, as the page reader sees them, once
// there is one.
::testing::AssertionResult menu_shows(const PageReader& reader, const std::vector<std::string>& expected) {
    std::optional<std::vector<std::string>> last;
    if (DesktopSession::wait_for([&] { return (last = reader.menu_items()) == expected; }, 20s))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the menu shows " << ::testing::PrintToString(last) << ", not "
                                         << ::testing::PrintToString(expected) << " (the reader's last answer: "
                                         << reader.last_answer() << ")";
}

// The menus a page opens natively (a project's, the More menu) come up at
// the press or the key that asked for them, as GTK needs to place and grab
// them, show their shortcuts, and answer the chosen item.
TEST(PageMenus, NativeMenusOpenForThePressOrKeyThatAskedAndAnswerTheChoice) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    const PageReader reader(desktop);
    XDriver x(desktop.display());
    const pid_t program = desktop.launch(kInputProgram, {}, reader.environment());
    ASSERT_TRUE(desktop.runs_as_the_instance(program));
    ASSERT_TRUE(desktop.wait_project("main listening")) << input_log_of(desktop) << process_report(program);
    const auto main = show_main(desktop, x);
    ASSERT_TRUE(main) << input_log_of(desktop);
    x.focus(*main);

    // A click on the page's menu place opens it with the page's shortcut
    // beside its item, as GTK writes shortcuts; then the keyboard in the
    // menu.
    const std::vector<std::string> items{"Archive\tCtrl+E", "Open Folder\t"};
    x.move(main->x + 100, main->y + 450);
    x.button(true);
    x.button(false);
    ASSERT_TRUE(menu_shows(reader, items)) << input_log_of(desktop);
    grab_screen(desktop, "menu-from-click.png");
    x.chord({XK_Down});
    x.chord({XK_Return});
    EXPECT_TRUE(desktop.wait_project("menu chose archive", 15s)) << input_log_of(desktop);

    // A key on the page opens it where the pointer is.
    x.focus(*main);
    x.chord({XK_m});
    ASSERT_TRUE(menu_shows(reader, items)) << input_log_of(desktop);
    x.chord({XK_Down});
    x.chord({XK_Down});
    x.chord({XK_Return});
    EXPECT_TRUE(desktop.wait_project("menu chose reveal", 15s)) << input_log_of(desktop);

    EXPECT_EQ(desktop.stop(program, 15s), 0);
    EXPECT_FALSE(logged(desktop, "Gtk-WARNING", "no trigger event")) << input_log_of(desktop);
    keep_output(desktop, "page_menus");
}

// The copy of the largest document the viewer reads, made as the viewer
// makes it, through the real bridge: 4 MiB of "<", whose page is four times
// that. The page reaches the clipboard beside the text, and the main loop
// keeps running while the 20 MiB go from the page to the program.
TEST(PageCopy, ALargeDocumentCopiesWithItsPageWhileTheMainLoopKeepsRunning) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    PageReader reader(desktop);
    std::filesystem::create_directories(desktop.library() / "probe copies a large document");
    const pid_t program = desktop.launch(kInputProgram, {}, reader.environment());
    ASSERT_TRUE(desktop.runs_as_the_instance(program));
    ASSERT_TRUE(desktop.wait_project("main listening", 90s)) << input_log_of(desktop) << process_report(program);
    ASSERT_TRUE(reader.longest_stall()) << reader.last_answer();

    std::filesystem::create_directories(desktop.library() / "probe go copy");
    std::string page = "<p>";
    for (int i = 0; i < 4 * 1024 * 1024; ++i) page += "&lt;";
    page += "</p>\n";
    ASSERT_TRUE(desktop.wait_project("copied html " + std::to_string(page.size()), 120s)) << input_log_of(desktop);
    const auto stall = reader.longest_stall();
    ASSERT_TRUE(stall) << reader.last_answer();
    // A figure, not a limit: a loaded machine stretches it.
    std::printf("The main loop's longest stall while a 4 MiB document was copied: %.1f ms\n", *stall);

    EXPECT_EQ(reader.clipboard(), (std::vector<std::string>{"html " + std::to_string(page.size()) + " " + page.substr(0, 32),
                                                            "text 4194304 " + std::string(32, '<')}))
        << reader.last_answer();
    EXPECT_EQ(read_file(desktop.log()).find("was refused"), std::string::npos) << read_file(desktop.log());
    keep_output(desktop, "page_copy");
    desktop.stop(program, 15s);
}

// A page's form sent to any address opens no connection: the pages' policy
// allows no form target, and the shell refuses to leave the program's pages
// besides. Either would keep the connection away, so the policy's own
// refusal is read from the page.
TEST(PagePolicy, AFormSubmittedToAnotherAddressNeverConnects) {
    LoopbackListener listener([](int, const StopFlag&) {});
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    std::filesystem::create_directories(desktop.library() / ("probe form " + std::to_string(listener.port())));
    const pid_t program = desktop.launch(kInputProgram);
    ASSERT_TRUE(desktop.runs_as_the_instance(program));
    ASSERT_TRUE(desktop.wait_project("form submitted", 60s)) << input_log_of(desktop);
    EXPECT_TRUE(desktop.wait_project("form refused by form-action", 10s)) << input_log_of(desktop);
    // A connection the page let go would have come by now; a loaded machine
    // gets a few seconds more.
    std::this_thread::sleep_for(5s);
    EXPECT_EQ(listener.connections(), 0u) << input_log_of(desktop);
    EXPECT_EQ(desktop.stop(program, 15s), 0);
    keep_output(desktop, "page_form");
}

// Seconds since the system started, as /proc counts them.
double uptime() {
    std::ifstream in("/proc/uptime");
    double seconds = 0;
    in >> seconds;
    return seconds;
}

// The web processes under the program that have run for at least two
// seconds, found through /proc. One killed while the program still starts
// it would take the program down with it, which no user ever sees.
std::vector<pid_t> web_processes(pid_t program) {
    const double now = uptime();
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    std::map<pid_t, double> age_of;
    std::map<pid_t, pid_t> parent_of;
    std::map<pid_t, std::string> name_of;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        const auto close = line.rfind(')');
        const auto open = line.find('(');
        if (close == std::string::npos || open == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (state == 'Z') continue;
        // The start time is the 22nd field; 5 to 21 lie between.
        std::string skip;
        for (int field = 5; field < 22; ++field) rest >> skip;
        unsigned long long started = 0;
        rest >> started;
        const pid_t pid = std::stoi(name);
        age_of[pid] = now - static_cast<double>(started) / ticks;
        parent_of[pid] = ppid;
        name_of[pid] = line.substr(open + 1, close - open - 1);
    }
    std::vector<pid_t> found;
    for (const auto& [pid, name] : name_of) {
        if (!name.starts_with("WebKitWebProces") || age_of[pid] < 2.0) continue;
        for (pid_t p = parent_of[pid]; p > 1; p = parent_of.contains(p) ? parent_of[p] : 0)
            if (p == program) {
                found.push_back(pid);
                break;
            }
    }
    return found;
}

TEST(WebProcessEnds, APageWhoseProcessKeepsEndingIsLoadedAgainLaterEachTimeThenGivenUp) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    const pid_t program = desktop.launch(kInputProgram);
    ASSERT_TRUE(desktop.runs_as_the_instance(program));
    ASSERT_TRUE(desktop.wait_project("main listening")) << input_log_of(desktop) << process_report(program);

    // Each end is followed by a longer pause before the next load; the
    // fourth end in a row leaves the window on its error state.
    const char* expected[] = {"loading it again in 500 ms", "loading it again in 2000 ms",
                              "loading it again in 8000 ms", "keeps ending"};
    std::set<pid_t> ended;
    for (const char* next : expected) {
        SCOPED_TRACE(next);
        std::vector<pid_t> live;
        ASSERT_TRUE(DesktopSession::wait_for(
            [&] {
                live.clear();
                for (pid_t pid : web_processes(program))
                    if (!ended.contains(pid)) live.push_back(pid);
                return !live.empty();
            },
            20s))
            << input_log_of(desktop);
        for (pid_t pid : live) {
            ::kill(pid, SIGKILL);
            ended.insert(pid);
        }
        EXPECT_TRUE(DesktopSession::wait_for([&] { return logged(desktop, "window main ", next); }, 10s))
            << input_log_of(desktop);
    }
    // The error state's one button brings the page back, reached from the
    // keyboard as on any dialog: the page loads and is pictured again.
    XDriver x(desktop.display());
    const auto welcome = x.wait_window("Welcome to Tolvarin", 5s);
    ASSERT_TRUE(welcome);
    std::filesystem::remove(desktop.snapshots() / "welcome.png");
    x.focus(*welcome);
    x.chord({XK_Tab});
    x.chord({XK_Return});
    ASSERT_TRUE(desktop.wait_snapshot("welcome", 30s)) << input_log_of(desktop);
    // The page's dark background, not the white of an empty document.
    const auto corner = DesktopSession::corner_pixel(desktop.snapshots() / "welcome.png");
    ASSERT_TRUE(corner.has_value());
    EXPECT_NE(*corner, 0xFFFFFFFFu);

    // The program itself carried on all along and quits normally.
    EXPECT_FALSE(desktop.wait_exit(program, 1s).has_value());
    EXPECT_EQ(desktop.stop(program, 15s), 0);
    keep_output(desktop, "page_restarts");
}

}  // namespace
}  // namespace tolvarin::test
