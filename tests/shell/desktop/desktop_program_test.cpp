// The real program on a private desktop, driven by the probe pages of
// tests/fixtures/shell_dist through the real bridge. Each finding of a page
// becomes a project folder in the library. The last tests start the program
// as it ships, over the real front-end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "shell/config/app_identity.h"
#include "shell/desktop/desktop_session.h"
#include "support/process_report.h"
#include "support/scoped_env.h"
#include "support/status_notifier_watcher.h"

namespace tolvarin::test {
namespace {

using namespace std::chrono_literals;

const std::string kProgram = TOLVARIN_PROBE_APP;

// How long a second launch may take to hand over and end: a whole start of
// the sanitized program on a machine busy with the other tests.
constexpr auto kLaunchAnswer = 60s;

// Keeps the pages' pictures and the program's output with the test run's.
void keep_snapshots(const DesktopSession& desktop, const std::string& test) {
    desktop.keep_output(std::filesystem::path(TOLVARIN_TEST_OUTPUT) / test);
}

std::string log_of(const DesktopSession& desktop) { return read_file(desktop.log()); }

// The environment a process was started with, one entry a line.
std::vector<std::string> environment_of(pid_t pid) {
    const std::string text = read_file("/proc/" + std::to_string(pid) + "/environ");
    std::vector<std::string> out;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

long entries_named(const std::vector<std::string>& env, const std::string& name) {
    return std::ranges::count_if(env, [&](const std::string& e) { return e.starts_with(name + "="); });
}

TEST(DesktopProgram, FirstRunShowsWelcomeAndPagesReachTheCoreThroughTheBridge) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    const pid_t program = desktop.launch(kProgram);
    ASSERT_TRUE(desktop.runs_as_the_instance(program));

    // languages and get_settings answered through the ipc scheme; a shell
    // command the welcome window is not granted is refused; the bridge
    // object cannot be replaced; the page never left the program's origin.
    EXPECT_TRUE(desktop.wait_project("stayed home", 90s)) << log_of(desktop);
    EXPECT_TRUE(desktop.wait_project("bridge 100")) << log_of(desktop);
    EXPECT_TRUE(desktop.wait_project("settings ok", 5s)) << log_of(desktop);
    // The build's own name and version; the quick-start shortcut is held on
    // this X display; the login item answers from the user's autostart folder.
    EXPECT_TRUE(desktop.wait_project("app Tolvarin " + std::string(shell::kVersionText), 5s))
        << log_of(desktop);
    EXPECT_TRUE(desktop.wait_project("shortcut held", 5s));
    EXPECT_TRUE(desktop.wait_project("login false", 5s));
    EXPECT_TRUE(desktop.wait_project("acl refused", 5s));
    EXPECT_TRUE(desktop.wait_project("bridge frozen", 5s));
    EXPECT_TRUE(desktop.wait_project("inline script blocked", 5s));

    // The first report after a change reaches every window, also those
    // whose pages began listening only after it was sent.
    for (const char* label : {"main", "settings", "welcome", "popup", "pill", "snip"})
        EXPECT_TRUE(desktop.wait_project(std::string("event ") + label, 20s)) << label << "\n" << log_of(desktop);

    // The welcome page's menu_command reaches the menu: zoom is handed to
    // the main window without bringing it up.
    EXPECT_TRUE(desktop.wait_project("menu zoom-in", 30s)) << log_of(desktop);
    EXPECT_FALSE(desktop.wait_project("menu refused", 10ms));
    // The welcome window is the only one shown on a first run.
    EXPECT_FALSE(desktop.wait_project("main shown", 500ms));
    // Every page was drawn; the pictures go with the test's output.
    for (const char* label : {"main", "settings", "welcome", "popup", "pill", "snip"})
        EXPECT_TRUE(desktop.wait_snapshot(label)) << label;

    EXPECT_EQ(desktop.stop(program, 15s), 0);
    keep_snapshots(desktop, "first_run");
}

TEST(DesktopProgram, SecondLaunchRaisesTheFirstAndOffersItsFiles) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    const pid_t first = desktop.launch(kProgram);
    ASSERT_TRUE(desktop.runs_as_the_instance(first));
    ASSERT_TRUE(desktop.wait_project("event main", 90s)) << log_of(desktop) << process_report(first);

    const pid_t bare = desktop.launch(kProgram);
    EXPECT_EQ(desktop.wait_exit(bare, kLaunchAnswer), 0);
    EXPECT_TRUE(desktop.wait_project("main shown", 20s)) << log_of(desktop);

    const std::filesystem::path audio = std::filesystem::path(TOLVARIN_FIXTURES) / "m4a" / "fragmented.m4a";
    const pid_t with_file = desktop.launch(kProgram, {audio.string()});
    EXPECT_EQ(desktop.wait_exit(with_file, kLaunchAnswer), 0);
    EXPECT_TRUE(desktop.wait_project("offer 1", 20s)) << log_of(desktop);

    EXPECT_EQ(desktop.stop(first, 15s), 0);
    keep_snapshots(desktop, "second_launch");
}

TEST(DesktopProgram, LocalStorageSurvivesARestart) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    const pid_t first = desktop.launch(kProgram);
    ASSERT_TRUE(desktop.runs_as_the_instance(first));
    ASSERT_TRUE(desktop.wait_project("stayed home", 90s)) << log_of(desktop);
    EXPECT_FALSE(desktop.wait_project("storage kept", 10ms));
    ASSERT_EQ(desktop.stop(first, 15s), 0);

    const pid_t second = desktop.launch(kProgram);
    ASSERT_TRUE(desktop.runs_as_the_instance(second));
    EXPECT_TRUE(desktop.wait_project("storage kept")) << log_of(desktop);
    // Finishing onboarding hides the welcome window, brings up the main one
    // and is saved, so the next start opens no window.
    EXPECT_TRUE(desktop.wait_project("main shown", 20s)) << log_of(desktop);
    EXPECT_NE(read_file(desktop.home() / ".config/tolvarin/settings.json").find("\"onboarded\": true"),
              std::string::npos);
    EXPECT_EQ(desktop.stop(second, 15s), 0);
}

TEST(DesktopProgram, AStartWithoutADocumentsFolderEndsWith101BeforeAnyWindow) {
    DesktopSession desktop;
    // No user-dirs entry and a home that is no absolute path: no Documents.
    const pid_t program = desktop.launch(kProgram, {}, {{"HOME", "relative-home"}});
    EXPECT_EQ(desktop.wait_exit(program, 30s), 101) << log_of(desktop);
    EXPECT_FALSE(std::filesystem::exists(desktop.snapshots() / "welcome.png"));
}

TEST(DesktopProgram, ItsTrayIconReachesThePanelAndItsEntriesWork) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    StatusNotifierWatcher watcher(desktop.bus_address());
    const pid_t program = desktop.launch(kProgram);
    ASSERT_TRUE(desktop.runs_as_the_instance(program));

    ASSERT_TRUE(DesktopSession::wait_for([&] { return !watcher.registrations().empty(); }, 30s)) << log_of(desktop);
    const auto registration = watcher.registrations().front();
    const std::string service = registration.sender;
    const std::string path = registration.argument.starts_with('/') ? registration.argument : "/StatusNotifierItem";
    const auto title = watcher.item_property(service, path, "Title");
    ASSERT_TRUE(title.has_value());
    EXPECT_TRUE(title->starts_with("Tolvarin — next: ")) << *title;
    // Each report the tray hears exports a new menu, so the path is read
    // again before every click.
    const auto click = [&](const std::string& label) {
        return DesktopSession::wait_for(
            [&] {
                const auto menu = watcher.item_property(service, path, "Menu");
                return menu && watcher.click(service, *menu, label);
            },
            10s);
    };

    ASSERT_TRUE(desktop.wait_project("event main", 90s)) << log_of(desktop) << process_report(program);
    // A primary click on the icon brings up the main window, which a first
    // run keeps hidden: panels without menus (swaybar) still reach it.
    EXPECT_TRUE(watcher.activate(service, path));
    EXPECT_TRUE(desktop.wait_project("main shown", 20s)) << log_of(desktop);
    // The pages' changes refreshed the tray many times over; it was
    // registered once.
    EXPECT_EQ(watcher.registrations().size(), 1u);
    // Quit ends the program normally: nothing records.
    EXPECT_TRUE(click("Quit"));
    EXPECT_EQ(desktop.wait_exit(program, kLaunchAnswer), 0) << log_of(desktop);
}

TEST(DesktopProgram, ShortcutLaunchesAreAnsweredByTheRunningProgram) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    // Nothing runs: a screenshot has no recording to go into, and says so
    // without starting the program.
    const pid_t alone = desktop.launch(kProgram, {"--screenshot"});
    EXPECT_EQ(desktop.wait_exit(alone, kLaunchAnswer), 1) << log_of(desktop);
    EXPECT_NE(log_of(desktop).find("No recording is in progress"), std::string::npos) << log_of(desktop);
    EXPECT_FALSE(std::filesystem::exists(desktop.home() / ".config/tolvarin/settings.json"));

    const pid_t first = desktop.launch(kProgram);
    ASSERT_TRUE(desktop.runs_as_the_instance(first));
    ASSERT_TRUE(desktop.wait_project("event main", 90s)) << log_of(desktop) << process_report(first);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {"screenshot while nothing records", {"--screenshot"}, 1, "Tolvarin: No recording is in progress"},
        // The command as a page draws it, "--" joined into one long dash.
        {"en dash", {"\u2013toggle-recording"}, 2, "options start with two hyphens, as in --toggle-recording"},
        {"em dash", {"\u2014screenshot"}, 2, "as in --screenshot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = log_of(desktop).size();
        const pid_t second = desktop.launch(kProgram, c.args);
        EXPECT_EQ(desktop.wait_exit(second, kLaunchAnswer), c.status);
        EXPECT_NE(log_of(desktop).find(c.said, before), std::string::npos) << log_of(desktop).substr(before);
    }
    // The toggle reaches the running program, whose popup page starts a
    // recording (which may fail here, without a sound server).
    const pid_t toggle = desktop.launch(kProgram, {"--toggle-recording"});
    EXPECT_EQ(desktop.wait_exit(toggle, kLaunchAnswer), 0) << log_of(desktop);
    EXPECT_TRUE(DesktopSession::wait_for(
        [&] {
            return std::filesystem::exists(desktop.library() / "quick") ||
                   std::filesystem::exists(desktop.library() / "quick start failed");
        },
        30s))
        << log_of(desktop);
    EXPECT_EQ(desktop.stop(first, 15s), 0);
}

// The program's processes below `root` (the web and network processes, and
// what sandboxes them), found through each process's parent.
std::vector<pid_t> descendants_of(pid_t root) {
    std::map<pid_t, pid_t> parent;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const pid_t pid = std::atoi(entry.path().filename().c_str());
        if (pid <= 0) continue;
        const std::string stat = read_file(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        parent[pid] = ppid;
    }
    std::vector<pid_t> out{root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, ppid] : parent)
            if (std::ranges::find(out, ppid) != out.end() && std::ranges::find(out, pid) == out.end()) {
                out.push_back(pid);
                grew = true;
            }
    }
    out.erase(out.begin());
    return out;
}

// OpenMP reads its wait policy when its library is initialised, before the
// program's own code: the program's early library sets it then (OpenMP
// shows what it read with OMP_DISPLAY_ENV), unless the user chose one. The
// program runs as one process under its own name, and what it starts (here
// the web processes) gets the environment as the user left it. Its start
// writes no notice that reads like a fault: WebKit's note that it draws
// without GL (which the program turned off) is dropped, here with WebKit's
// GL check let run.
TEST(DesktopProgram, OpenMPWaitsAsSetInOneStartAndWhatItStartsDoesNotInheritIt) {
    test::ScopedEnv policy("OMP_WAIT_POLICY", std::nullopt);
    test::ScopedEnv spin("GOMP_SPINCOUNT", std::nullopt);
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        const char* openmp_read;
        // What the program's children hold, as the user left it.
        std::vector<std::string> children_hold;
    };
    const Case cases[] = {
        {"a plain start",
         {{"WEBKIT_DISABLE_COMPOSITING_MODE", "0"}, {"OMP_DISPLAY_ENV", "verbose"}},
         "GOMP_SPINCOUNT = '3000'",
         {}},
        {"the user's passive waits",
         {{"OMP_WAIT_POLICY", "passive"}, {"OMP_DISPLAY_ENV", "verbose"}},
         "GOMP_SPINCOUNT = '0'",
         {"OMP_WAIT_POLICY=passive"}},
        // An empty policy chooses nothing; OpenMP does not see it, and the
        // children get it back as it was.
        {"an empty policy",
         {{"OMP_WAIT_POLICY", ""}, {"OMP_DISPLAY_ENV", "verbose"}},
         "GOMP_SPINCOUNT = '3000'",
         {"OMP_WAIT_POLICY="}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DesktopSession desktop;
        ASSERT_TRUE(desktop.bus_available());
        const pid_t program = desktop.launch(kProgram, {}, c.env);
        ASSERT_TRUE(desktop.runs_as_the_instance(program));
        ASSERT_TRUE(desktop.wait_project("event main", 90s)) << log_of(desktop) << process_report(program);
        EXPECT_NE(log_of(desktop).find(c.openmp_read), std::string::npos) << log_of(desktop);
        EXPECT_EQ(log_of(desktop).find("Invalid value"), std::string::npos) << log_of(desktop);
        // Its own name: `ps` and `pidof` find it (the kernel keeps 15
        // characters of it).
        std::string name = read_file("/proc/" + std::to_string(program) + "/comm");
        if (name.ends_with('\n')) name.pop_back();
        EXPECT_EQ(name, std::filesystem::path(kProgram).filename().string().substr(0, 15));

        const auto children = descendants_of(program);
        EXPECT_FALSE(children.empty());
        // A child may be gone, or not ours to read, but one at least must
        // have been read, or nothing was checked.
        int read = 0;
        for (pid_t child : children) {
            const auto env = environment_of(child);
            if (env.empty()) continue;
            ++read;
            SCOPED_TRACE(read_file("/proc/" + std::to_string(child) + "/comm"));
            EXPECT_EQ(entries_named(env, "GOMP_SPINCOUNT"), 0);
            EXPECT_EQ(entries_named(env, "TOLVARIN_OPENMP_SET"), 0);
            EXPECT_EQ(entries_named(env, "OMP_WAIT_POLICY"), static_cast<long>(c.children_hold.size()));
            for (const std::string& held : c.children_hold) EXPECT_NE(std::ranges::find(env, held), env.end());
        }
        EXPECT_GT(read, 0) << "no child's environment could be read";
        EXPECT_EQ(desktop.stop(program, 15s), 0);
        EXPECT_EQ(log_of(desktop).find("Disabled hardware acceleration"), std::string::npos) << log_of(desktop);
    }
}

#ifdef TOLVARIN_PROGRAM

// Lines the web views wrote to the console as errors or warnings.
std::vector<std::string> console_problems(const std::string& log) {
    std::vector<std::string> problems;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        if (line.find("CONSOLE") != std::string::npos &&
            (line.find(" ERROR") != std::string::npos || line.find(" WARN") != std::string::npos))
            problems.push_back(line);
    return problems;
}

TEST(ShippedProgram, FirstRunMountsTheWelcomePageWithoutConsoleErrorsOrWarnings) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    StatusNotifierWatcher watcher(desktop.bus_address());
    const pid_t program = desktop.launch(TOLVARIN_PROGRAM);
    ASSERT_TRUE(desktop.runs_as_the_instance(program));

    // The welcome window is the one a first run shows. Its page came from
    // the embedded front-end: the stylesheet's dark background replaced the
    // web view's white, and no script, style or request failed.
    ASSERT_TRUE(desktop.wait_snapshot("welcome", 60s)) << log_of(desktop);
    const auto corner = DesktopSession::corner_pixel(desktop.snapshots() / "welcome.png");
    ASSERT_TRUE(corner.has_value());
    EXPECT_NE(*corner, 0xFFFFFFFFu);
    EXPECT_TRUE(DesktopSession::wait_for([&] { return !watcher.registrations().empty(); }, 10s));

    // A second start brings up the main window, which is pictured when it
    // shows although its page loaded hidden.
    const pid_t again = desktop.launch(TOLVARIN_PROGRAM);
    EXPECT_EQ(desktop.wait_exit(again, kLaunchAnswer), 0);
    EXPECT_TRUE(desktop.wait_snapshot("main", 30s)) << log_of(desktop);
    // By now every page had its load event several seconds ago, so the
    // console also holds any warning about files the pages fetched ahead
    // for nothing.
    EXPECT_TRUE(console_problems(log_of(desktop)).empty()) << log_of(desktop);
    EXPECT_EQ(desktop.stop(program, 15s), 0);
    keep_snapshots(desktop, "shipped_first_run");
}

// The program as it ships links OpenMP and its wait-policy library in the
// order that lets the policy reach OpenMP: a launch answered before the
// toolkit starts already shows what OpenMP read.
TEST(ShippedProgram, OpenMPReadsTheProgramsWaitPolicy) {
    test::ScopedEnv policy("OMP_WAIT_POLICY", std::nullopt);
    test::ScopedEnv spin("GOMP_SPINCOUNT", std::nullopt);
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    const pid_t alone = desktop.launch(TOLVARIN_PROGRAM, {"--screenshot"}, {{"OMP_DISPLAY_ENV", "verbose"}});
    EXPECT_EQ(desktop.wait_exit(alone, kLaunchAnswer), 1) << log_of(desktop);
    EXPECT_NE(log_of(desktop).find("GOMP_SPINCOUNT = '3000'"), std::string::npos) << log_of(desktop);
}

#endif

}  // namespace
}  // namespace tolvarin::test
