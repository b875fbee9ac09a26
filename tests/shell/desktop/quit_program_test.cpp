// Quit on the real program while a tray command waits on a sound server
// that stopped answering, or page commands wait on a network that stopped
// answering: the program still ends, after a bounded wait, and its log
// names what it left running. A start that waits tells the user so.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/desktop/desktop_session.h"
#include "support/fake_notification_server.h"
#include "support/held_fuse_folder.h"
#include "support/loopback_listener.h"
#include "support/process_ended.h"
#include "support/process_report.h"
#include "support/pulse_server.h"
#include "support/status_notifier_watcher.h"
// Last: X11's macros would rewrite what follows.
#include "shell/desktop/x_driver.h"

namespace tolvarin::test {
namespace {

using namespace std::chrono_literals;

const std::string kQuitProgram = TOLVARIN_PROBE_APP;

// The program waits ten seconds for its tray commands and page commands,
// then ends at once (a tenth of a second here); the other ten are room for
// a busy machine. The hung server holds the start until the sound library
// gives up on its answer, and the held proxy a download until the
// program's connect time-out: both after thirty seconds, so a program that
// waited for them without a bound would end only then.
constexpr auto kQuitEnds = 20s;

std::string quit_log_of(const DesktopSession& desktop) { return read_file(desktop.log()); }

class QuitWithAHungSoundServer : public ::testing::TestWithParam<SoundServer> {};

INSTANTIATE_TEST_SUITE_P(Servers, QuitWithAHungSoundServer,
                         ::testing::Values(SoundServer::PulseAudio, SoundServer::PipeWire),
                         [](const ::testing::TestParamInfo<SoundServer>& info) {
                             return std::string(server_name(info.param));
                         });

TEST_P(QuitWithAHungSoundServer, EndsAndLogsTheTrayCommandStillRunning) {
    if (!PulseServer::installed(GetParam())) {
        if (std::getenv("CI")) FAIL() << server_name(GetParam()) << " is not installed";
        GTEST_SKIP() << server_name(GetParam()) << " is not installed";
    }
    // Before the desktop, whose children take this process's environment:
    // the program reaches this server only.
    PulseServer sound(GetParam());
    ASSERT_TRUE(sound.ready()) << sound.log();
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    StatusNotifierWatcher watcher(desktop.bus_address());
    FakeNotificationServer notices(desktop.bus_address());
    const pid_t program = desktop.launch(kQuitProgram);
    ASSERT_TRUE(desktop.runs_as_the_instance(program));

    ASSERT_TRUE(DesktopSession::wait_for([&] { return !watcher.registrations().empty(); }, 90s)) << quit_log_of(desktop);
    const auto registration = watcher.registrations().front();
    const std::string service = registration.sender;
    const std::string path = registration.argument.starts_with('/') ? registration.argument : "/StatusNotifierItem";
    ASSERT_TRUE(desktop.wait_project("event main", 90s)) << quit_log_of(desktop) << process_report(program);

    // The menu's first entry that starts a recording ("Start in <project> ·
    // <kind>"); the submenu of the same words comes after it.
    std::string menu, start;
    ASSERT_TRUE(DesktopSession::wait_for(
        [&] {
            const auto found = watcher.item_property(service, path, "Menu");
            const auto layout = found ? watcher.menu_layout(service, *found) : std::nullopt;
            if (!layout) return false;
            for (const auto& label : *layout)
                if (label.starts_with("Start in ") && start.empty()) start = label;
            menu = *found;
            return !start.empty();
        },
        30s))
        << quit_log_of(desktop);

    const auto hung = sound.hang();
    ASSERT_TRUE(DesktopSession::wait_for([&] { return hung->stopped(); }, 10s));
    // The tray hands each click to a command of its own, begun before the
    // next message is read: Quit comes while the start waits on the server,
    // once a notice has told the user that it waits.
    ASSERT_TRUE(watcher.click(service, menu, start)) << quit_log_of(desktop);
    EXPECT_TRUE(DesktopSession::wait_for(
        [&] {
            for (const auto& notice : notices.notices())
                if (notice.summary == "The recording has not started yet") return true;
            return false;
        },
        15s))
        << "no notice that the start waits\n"
        << quit_log_of(desktop);
    const std::size_t before_quit = quit_log_of(desktop).size();
    ASSERT_TRUE(watcher.click(service, menu, "Quit")) << quit_log_of(desktop);

    const auto status = desktop.wait_exit(program, kQuitEnds);
    ASSERT_TRUE(status.has_value()) << "still running " << kQuitEnds.count() << " s after Quit\n"
                                    << quit_log_of(desktop).substr(before_quit);
    EXPECT_EQ(*status, 0) << quit_log_of(desktop).substr(before_quit);
    EXPECT_NE(quit_log_of(desktop).find("still running: tray task for ", before_quit), std::string::npos)
        << quit_log_of(desktop).substr(before_quit);
}

// An HTTP proxy on the loopback that reads each tunnel request and never
// answers it, as a network that stopped answering: what the program
// fetches through it waits until its own time-out, or until the proxy
// drops the tunnel (answer_after).
class HoldingProxy {
public:
    HoldingProxy() : listener_([this](int fd, const StopFlag& stop) { hold(fd, stop); }) {}

    std::string address() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }
    // The "host:port" of every tunnel asked for so far.
    std::vector<std::string> tunnels() const {
        std::lock_guard lock(mutex_);
        return tunnels_;
    }
    // Tunnels asked for from now on are dropped this long after they came,
    // without a word: the fetch through them fails then.
    void answer_after(std::chrono::milliseconds after) { answer_after_ = after.count(); }

private:
    void hold(int fd, const StopFlag& stop) {
        std::string buffer;
        const auto head = read_until(fd, buffer, "\r\n\r\n", stop);
        if (!head || !head->starts_with("CONNECT ")) return;
        const std::size_t target = std::string_view("CONNECT ").size();
        {
            std::lock_guard lock(mutex_);
            tunnels_.push_back(head->substr(target, head->find(' ', target) - target));
        }
        (void)stop.wait_for(std::chrono::milliseconds(answer_after_.load()));
    }

    std::atomic<std::int64_t> answer_after_ = std::chrono::milliseconds(1h).count();
    mutable std::mutex mutex_;
    std::vector<std::string> tunnels_;  // guarded by mutex_
    // Last: its handlers are joined before what they write goes.
    LoopbackListener listener_;
};

// The system's proxy, as the program reads it, and nothing it bypasses.
std::map<std::string, std::string> through_proxy(const HoldingProxy& proxy) {
    return {{"HTTPS_PROXY", proxy.address()}, {"https_proxy", proxy.address()}, {"NO_PROXY", ""}, {"no_proxy", ""}};
}

std::string joined_tunnels(const HoldingProxy& proxy) {
    std::string text;
    for (const auto& tunnel : proxy.tunnels()) text += tunnel + " ";
    return text;
}

// Starts the program with pages that call `commands`, each waiting on the
// held proxy, and asks it to end once they all wait there; `after_quit`
// takes what it logged from then on. The program must end, with status 0.
void quit_with_held_commands(const std::vector<std::string>& commands, std::string& after_quit) {
    HoldingProxy proxy;
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    for (const std::string& command : commands)
        std::filesystem::create_directories(desktop.library() / ("probe calls " + command));
    const pid_t program = desktop.launch(kQuitProgram, {}, through_proxy(proxy));
    ASSERT_TRUE(desktop.runs_as_the_instance(program));
    ASSERT_TRUE(DesktopSession::wait_for([&] { return proxy.tunnels().size() >= commands.size(); }, 90s))
        << "tunnels: " << joined_tunnels(proxy) << "\n"
        << quit_log_of(desktop);

    const std::size_t before_quit = quit_log_of(desktop).size();
    // A session's end takes the Quit item's road.
    ASSERT_EQ(::kill(program, SIGTERM), 0);
    const auto status = desktop.wait_exit(program, kQuitEnds);
    after_quit = quit_log_of(desktop).substr(before_quit);
    ASSERT_TRUE(status.has_value()) << "still running " << kQuitEnds.count() << " s after Quit\n" << after_quit;
    EXPECT_EQ(*status, 0) << after_quit;
}

// A model download (a command's worker) and a check for updates (another)
// both wait on the held proxy when the session asks the program to end.
TEST(QuitWithHeldCommands, EndsWithinTheBoundAndLogsTheCommandWorkersStillRunning) {
    std::string after_quit;
    ASSERT_NO_FATAL_FAILURE(quit_with_held_commands({"download_whisper_model", "check_for_update"}, after_quit));
    EXPECT_NE(after_quit.find("still running:"), std::string::npos) << after_quit;
    EXPECT_NE(after_quit.find("command workers for "), std::string::npos) << after_quit;
}

// A check for updates that waits on the held proxy is cut short by the end,
// as the daily pass's would be: the program ends without waiting out its
// bound, with nothing left running.
TEST(QuitWithAHeldUpdateCheck, EndsWithoutWaitingForIt) {
    std::string after_quit;
    ASSERT_NO_FATAL_FAILURE(quit_with_held_commands({"check_for_update"}, after_quit));
    EXPECT_EQ(after_quit.find("still running"), std::string::npos) << after_quit;
}

// The program's name on the session bus, which a second start looks for.
constexpr const char* kAppName = "app.tolvarin.desktop";

// The program's tray icon as the panel holds it: the registering
// connection and the item's path.
struct TrayItemOnBus {
    std::string service;
    std::string path;
    std::optional<std::string> menu(const StatusNotifierWatcher& watcher) const {
        return watcher.item_property(service, path, "Menu");
    }
};

// Waits for the tray icon of a program started after `registered_before`
// registrations came.
std::optional<TrayItemOnBus> wait_tray_item(const StatusNotifierWatcher& watcher, std::size_t registered_before) {
    if (!DesktopSession::wait_for([&] { return watcher.registrations().size() > registered_before; }, 90s))
        return std::nullopt;
    const auto registration = watcher.registrations()[registered_before];
    return TrayItemOnBus{registration.sender,
                         registration.argument.starts_with('/') ? registration.argument : "/StatusNotifierItem"};
}

// Clicks the tray menu's first entry that begins with `label`; the menu is
// exported anew with each report, so its path is read before each try.
bool click_tray(const StatusNotifierWatcher& watcher, const TrayItemOnBus& item, const std::string& label,
                std::chrono::milliseconds wait = 30s) {
    return DesktopSession::wait_for(
        [&] {
            const auto menu = item.menu(watcher);
            const auto layout = menu ? watcher.menu_layout(item.service, *menu) : std::nullopt;
            if (!layout) return false;
            for (const auto& entry : *layout)
                if (entry.starts_with(label)) return watcher.click(item.service, *menu, entry);
            return false;
        },
        wait);
}

// Writes a file of the program's folders before it starts.
void write_before_start(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    write_file(path, text);
}

// The recording folders of a project, named for the date and time.
std::vector<std::filesystem::path> recording_folders_in(const std::filesystem::path& project) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(project, ec)) {
        const std::string name = e.path().filename().string();
        if (e.is_directory() && !name.empty() && std::isdigit(static_cast<unsigned char>(name[0])))
            out.push_back(e.path());
    }
    return out;
}

// Quit during a recording stops it, which queues its job; the job is not
// waited for. Over the rounds the job fails at its first step (no key) or a
// set time after it reaches the transcription service (which never
// answers), so that it ends at different moments of the program's end,
// before it and after it: a job that reported while the program took its
// windows and tray down, and held them last, ended them on its own thread
// beside the exit handlers. Every round ends with status 0 and the
// recording whole. In the last round the recording is stopped first, and
// Quit comes once its job's request waits at the proxy: a job still running
// when everything else has ended leaves the program at once, with what it
// started, and the log names it; the end it meets is not its failure.
TEST(QuitDuringARecording, AJobThatEndsWhileTheProgramEndsNeverCrashesIt) {
    if (!PulseServer::installed(SoundServer::PulseAudio)) {
        if (std::getenv("CI")) FAIL() << "PulseAudio is not installed";
        GTEST_SKIP() << "PulseAudio is not installed";
    }
    PulseServer sound;
    ASSERT_TRUE(sound.ready()) << sound.log();
    HoldingProxy proxy;
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    write_before_start(
        desktop.home() / ".config/tolvarin/settings.json",
        R"({"onboarded": true, "transcription": "openai", "lastProject": "Race", "lastType": "meeting"})");
    StatusNotifierWatcher watcher(desktop.bus_address());
    const std::filesystem::path project = desktop.library() / "Race";

    struct Round {
        const char* name;
        std::chrono::milliseconds answer_after;
        bool left_running;  // the job still runs when the rest has ended
    };
    const Round rounds[] = {
        {"no key", 0ms, false},
        {"fails at once", 0ms, false},
        {"fails after 20 ms", 20ms, false},
        {"fails after 50 ms", 50ms, false},
        {"fails after 100 ms", 100ms, false},
        {"fails after 200 ms", 200ms, false},
        {"fails after 400 ms", 400ms, false},
        {"never answered", 1h, true},
    };
    const std::filesystem::path keys = desktop.home() / ".local/share/tolvarin/keys.json";
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.name);
        proxy.answer_after(round.answer_after);
        // Without a key the job fails at its first step, as the program ends.
        if (round.name == std::string_view("no key")) {
            std::filesystem::remove(keys);
        } else {
            write_before_start(keys, R"({"openai": "sk-test-race"})");
        }
        const std::size_t before = quit_log_of(desktop).size();
        const std::size_t registered = watcher.registrations().size();
        const auto earlier = recording_folders_in(project);
        const pid_t program = desktop.launch(kQuitProgram, {}, through_proxy(proxy));
        ASSERT_TRUE(desktop.runs_as_the_instance(program));
        const auto item = wait_tray_item(watcher, registered);
        ASSERT_TRUE(item) << quit_log_of(desktop).substr(before);
        ASSERT_TRUE(click_tray(watcher, *item, "Start in ")) << quit_log_of(desktop).substr(before);
        ASSERT_TRUE(DesktopSession::wait_for(
            [&] {
                const auto menu = item->menu(watcher);
                const auto layout = menu ? watcher.menu_layout(item->service, *menu) : std::nullopt;
                return layout && std::ranges::find(*layout, "Stop recording") != layout->end();
            },
            30s))
            << quit_log_of(desktop).substr(before);
        if (round.left_running) {
            // The job left running needs sound to send: the microphone
            // speaks, and the recording goes on until the file has grown by
            // a fragment since it was first seen. The stop queues the job,
            // and Quit comes once the held proxy has its request, so the job
            // still runs when everything else has ended.
            const auto voice = sound.feed_microphone(60, 440, 0.3f);
            ASSERT_TRUE(voice->running());
            std::filesystem::path partial;
            std::uintmax_t first_seen = 0;
            std::uintmax_t size = 0;
            ASSERT_TRUE(DesktopSession::wait_for(
                [&] {
                    for (const auto& folder : recording_folders_in(project))
                        if (std::ranges::find(earlier, folder) == earlier.end()) partial = folder / "audio.m4a.partial";
                    std::error_code ec;
                    size = partial.empty() ? 0 : std::filesystem::file_size(partial, ec);
                    if (ec) size = 0;
                    if (first_seen == 0) first_seen = size;
                    return first_seen > 0 && size > first_seen;
                },
                60s))
                << partial << " " << first_seen << " " << size << "\n"
                << quit_log_of(desktop).substr(before);
            const std::size_t asked = proxy.tunnels().size();
            ASSERT_TRUE(click_tray(watcher, *item, "Stop recording")) << quit_log_of(desktop).substr(before);
            ASSERT_TRUE(DesktopSession::wait_for([&] { return proxy.tunnels().size() > asked; }, 60s))
                << "tunnels: " << joined_tunnels(proxy) << "\n"
                << quit_log_of(desktop).substr(before);
        } else {
            std::this_thread::sleep_for(1s);
        }
        ASSERT_TRUE(click_tray(watcher, *item, "Quit")) << quit_log_of(desktop).substr(before);

        const auto status = desktop.wait_exit(program, kQuitEnds);
        const std::string log = quit_log_of(desktop).substr(before);
        ASSERT_TRUE(status.has_value()) << "still running after Quit\n" << log;
        EXPECT_EQ(*status, 0) << log;
        // This round's own recording, whatever the earlier rounds left.
        std::vector<std::filesystem::path> added;
        for (const auto& folder : recording_folders_in(project))
            if (std::ranges::find(earlier, folder) == earlier.end()) added.push_back(folder);
        ASSERT_EQ(added.size(), 1u) << log;
        EXPECT_TRUE(std::filesystem::is_regular_file(added.front() / "audio.m4a")) << added.front() << "\n" << log;
        if (round.left_running) {
            EXPECT_NE(log.find("still running: pipeline job for "), std::string::npos) << log;
            EXPECT_EQ(log.find("pipeline failed "), std::string::npos) << log;
        }
    }
}

// A part of the program waits in the kernel: the folder watcher's look into
// Downloads, a network folder that stopped answering. Quit ends the main
// thread at the bound, but no signal ends a thread that waits in the
// kernel, so the process stays until the folder answers. At the bound it
// has let go of its windows, its tray icon and its name on the bus all the
// same, and a second start sets up at once beside it.
TEST(QuitWithAFolderThatStoppedAnswering, LetsGoOfItsWindowsTrayIconAndNameAtTheBound) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    // After the desktop: it is released first, so that nothing the session
    // ends still waits on it.
    HeldFuseFolder downloads(desktop.home() / "Downloads");
    // Only a machine that lets its root mount a FUSE folder can hold a
    // thread in the kernel this way; elsewhere the test says why it did not
    // run.
    if (!downloads.available()) GTEST_SKIP() << downloads.problem();
    write_before_start(desktop.home() / ".config/tolvarin/settings.json",
                       R"({"onboarded": true, "offerDownloads": true})");
    StatusNotifierWatcher watcher(desktop.bus_address());
    XDriver x(desktop.display());
    const pid_t program = desktop.launch(kQuitProgram);
    ASSERT_TRUE(desktop.runs_as_the_instance(program));
    const auto item = wait_tray_item(watcher, 0);
    ASSERT_TRUE(item) << quit_log_of(desktop);
    ASSERT_TRUE(desktop.wait_project("event main", 90s)) << quit_log_of(desktop) << process_report(program);
    // The main window up, as the user had it.
    ASSERT_TRUE(watcher.activate(item->service, item->path));
    ASSERT_TRUE(desktop.wait_project("main shown", 30s)) << quit_log_of(desktop);
    ASSERT_FALSE(x.windows_of(program).empty());
    ASSERT_TRUE(watcher.on_bus(kAppName));

    // The watcher looks into Downloads every three seconds.
    downloads.hold_next_listing();
    ASSERT_TRUE(DesktopSession::wait_for([&] { return downloads.holding(); }, 20s)) << quit_log_of(desktop);
    const std::size_t before_quit = quit_log_of(desktop).size();
    ASSERT_TRUE(click_tray(watcher, *item, "Quit")) << quit_log_of(desktop);

    EXPECT_TRUE(DesktopSession::wait_for(
        [&] { return x.windows_of(program).empty() && !watcher.on_bus(item->service) && !watcher.on_bus(kAppName); },
        kQuitEnds))
        << "windows " << x.windows_of(program).size() << ", tray item on the bus " << watcher.on_bus(item->service)
        << ", name on the bus " << watcher.on_bus(kAppName) << "\n"
        << quit_log_of(desktop).substr(before_quit);
    EXPECT_NE(quit_log_of(desktop).find("still running: folder watcher for ", before_quit), std::string::npos)
        << quit_log_of(desktop).substr(before_quit);
    // Held in the kernel: the process is still there.
    EXPECT_FALSE(desktop.wait_exit(program, 0ms).has_value());

    // A second start registers the name and puts up its own tray icon.
    const pid_t second = desktop.launch(kQuitProgram);
    ASSERT_TRUE(desktop.runs_as_the_instance(second));
    const auto second_item = wait_tray_item(watcher, 1);
    ASSERT_TRUE(second_item) << quit_log_of(desktop).substr(before_quit);
    EXPECT_NE(second_item->service, item->service);
    EXPECT_TRUE(watcher.on_bus(kAppName));

    // The folder answers again: the first program ends, as its Quit said.
    downloads.release();
    EXPECT_EQ(desktop.wait_exit(program, 30s), 0) << quit_log_of(desktop).substr(before_quit);
    EXPECT_EQ(desktop.stop(second, 30s), 0) << quit_log_of(desktop).substr(before_quit);
}

// A stand-in for the `claude` tool, first on the program's PATH: it tells
// its id, starts a helper in its process group that tells its own, reads
// its input and then works until it is killed, as a tool whose answer is
// slow in coming.
class StandInClaude {
public:
    StandInClaude() {
        std::filesystem::create_directories(dir_ / "bin");
        const std::filesystem::path tool = dir_ / "bin" / "claude";
        write_file(tool, "#!/bin/sh\n"
                         "echo $$ > '" + (dir_ / "tool").string() + "'\n"
                         "sleep 300 &\n"
                         "echo $! > '" + (dir_ / "helper").string() + "'\n"
                         "cat > /dev/null\n"
                         "exec sleep 300\n");
        std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    }

    // The program's environment: the stand-in before everything else.
    std::map<std::string, std::string> env() const {
        const char* path = std::getenv("PATH");
        return {{"PATH", (dir_ / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")}};
    }
    // The ids, once the tool and its helper have told them.
    std::optional<pid_t> tool() const { return told("tool"); }
    std::optional<pid_t> helper() const { return told("helper"); }

private:
    std::optional<pid_t> told(const char* name) const {
        const std::string text = read_file(dir_ / name);
        if (text.empty() || text.back() != '\n') return std::nullopt;
        return static_cast<pid_t>(std::stoi(text));
    }

    TempDir dir_;
};

// How many threads of the process have not ended (a thread that a folder
// holds in the kernel stays after the process ended the others).
int running_threads(pid_t pid) {
    int running = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        const std::string stat = read_file(task.path() / "stat");
        const std::size_t paren = stat.rfind(") ");
        if (paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z' && stat[paren + 2] != 'X')
            ++running;
    }
    return running;
}

// A recording of `project` with its transcript, whose job goes straight to
// the writer.
void add_written_recording(const std::filesystem::path& library, const std::string& project,
                           const std::string& folder) {
    const std::filesystem::path dir = library / project / folder;
    std::filesystem::create_directories(dir);
    write_file(dir / "transcript.md", "# Transcript\n\nAlice: we ship on Friday.\n");
    write_file(dir / "pipeline.json",
               R"({"version": 1, "kind": "meeting", "stage": "done", "output": "summary.md", )"
               R"("updatedAt": "2026-11-05T19:51:00"})");
}

constexpr const char* kCutRecording = "20261105-1951";
constexpr const char* kMailedRecording = "20261105-1952";

// Settings of a user whose documents the command-line tool writes.
void written_by_claude_code(const DesktopSession& desktop) {
    write_before_start(desktop.home() / ".config/tolvarin/settings.json",
                       R"({"onboarded": true, "transformProvider": "claude_code", "offerDownloads": false})");
}

// Quit while the command-line writer's tool works on a job and a mail
// draft's package waits on a folder that holds its write (a network folder
// that stopped answering). At the bound the program ends what it started,
// the tool's helper too, and lets go of its windows, tray icon and name;
// the write holds only the process, and nothing of it writes into the
// library any more: the job the end cut lists as interrupted at the next
// start, not as a failure of the writer. Once the folder answers, the
// process ends and the package's part file goes.
TEST(QuitWithAHeldExport, EndsWithinTheBoundWritingNothingAndTheCutJobListsAsInterrupted) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    // After the desktop: it is released first, so that nothing the session
    // ends still waits on it.
    HeldFuseFolder downloads(desktop.home() / "Downloads");
    if (!downloads.available()) GTEST_SKIP() << downloads.problem();
    written_by_claude_code(desktop);
    add_written_recording(desktop.library(), "probe retries", kCutRecording);
    add_written_recording(desktop.library(), "probe mails", kMailedRecording);
    const std::filesystem::path state = desktop.library() / "probe retries" / kCutRecording / "pipeline.json";
    StandInClaude claude;
    StatusNotifierWatcher watcher(desktop.bus_address());
    downloads.hold_next_write();
    const pid_t program = desktop.launch(kQuitProgram, {}, claude.env());
    ASSERT_TRUE(desktop.runs_as_the_instance(program));
    ASSERT_TRUE(DesktopSession::wait_for([&] { return claude.helper() && downloads.holding(); }, 90s))
        << "tool " << claude.tool().has_value() << ", held write " << downloads.holding() << "\n"
        << quit_log_of(desktop);
    ASSERT_NE(read_file(state).find("\"transforming\""), std::string::npos) << read_file(state);

    const std::size_t before_quit = quit_log_of(desktop).size();
    ASSERT_EQ(::kill(program, SIGTERM), 0);
    // Ended but for the one thread that the folder holds in the kernel: no
    // code of the program runs any more.
    EXPECT_TRUE(DesktopSession::wait_for(
        [&] {
            return running_threads(program) == 1 && process_ended(*claude.tool(), 0ms) &&
                   process_ended(*claude.helper(), 0ms) && !watcher.on_bus(kAppName);
        },
        kQuitEnds))
        << "threads running " << running_threads(program) << ", tool ended " << process_ended(*claude.tool(), 0ms)
        << ", helper ended " << process_ended(*claude.helper(), 0ms) << ", name on the bus "
        << watcher.on_bus(kAppName) << "\n"
        << quit_log_of(desktop).substr(before_quit);
    EXPECT_NE(quit_log_of(desktop).find("still running: command workers for ", before_quit), std::string::npos)
        << quit_log_of(desktop).substr(before_quit);
    EXPECT_FALSE(desktop.wait_exit(program, 0ms).has_value()) << "the held write no longer holds the process";

    downloads.answer_held();
    EXPECT_EQ(desktop.wait_exit(program, 30s), 0) << quit_log_of(desktop).substr(before_quit);
    const auto parts = [&] {
        std::string names;
        for (const std::string& name : downloads.names())
            if (name.ends_with(".part")) names += name + " ";
        return names;
    };
    EXPECT_TRUE(DesktopSession::wait_for([&] { return parts().empty(); }, 30s)) << parts();
    const std::string after_quit = quit_log_of(desktop).substr(before_quit);
    EXPECT_EQ(after_quit.find("pipeline failed "), std::string::npos) << after_quit;
    EXPECT_NE(read_file(state).find("\"transforming\""), std::string::npos) << read_file(state);

    // The next start lists the cut job as one that was interrupted.
    downloads.release();
    std::filesystem::remove_all(desktop.library() / "probe mails");
    std::filesystem::rename(desktop.library() / "probe retries", desktop.library() / "Cut");
    std::filesystem::create_directories(desktop.library() / "probe lists Cut");
    const pid_t next = desktop.launch(kQuitProgram, {}, claude.env());
    ASSERT_TRUE(desktop.runs_as_the_instance(next));
    EXPECT_TRUE(desktop.wait_project(std::string("listed ") + kCutRecording + " failed pipeline_interrupted", 90s))
        << quit_log_of(desktop).substr(before_quit);
    EXPECT_EQ(desktop.stop(next, 30s), 0);
}

// A program killed outright (SIGKILL) while the command-line writer's tool
// works leaves neither the tool nor what it started in its group running.
TEST(AKilledProgram, LeavesNothingOfTheCommandLineWritersToolRunning) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    written_by_claude_code(desktop);
    add_written_recording(desktop.library(), "probe retries", kCutRecording);
    StandInClaude claude;
    const pid_t program = desktop.launch(kQuitProgram, {}, claude.env());
    ASSERT_TRUE(desktop.runs_as_the_instance(program));
    ASSERT_TRUE(DesktopSession::wait_for([&] { return claude.helper().has_value(); }, 90s)) << quit_log_of(desktop);

    ASSERT_EQ(::kill(program, SIGKILL), 0);
    ASSERT_TRUE(desktop.wait_exit(program, 30s).has_value());
    for (const auto& [name, pid] : {std::pair{"the tool", *claude.tool()}, std::pair{"its helper", *claude.helper()}}) {
        const bool ended = process_ended(pid, 10s);
        EXPECT_TRUE(ended) << name << " outlived the program";
        if (!ended) ::kill(pid, SIGKILL);
    }
}

// A program that holds the name on the bus but does not answer (here one
// stopped by a signal): a second start waits for the bus's time-out, then
// says what the user can do, and ends with status 1. A shortcut's launch,
// which hands its action over instead of starting, gives the same help.
TEST(ASecondStart, BesideAProgramThatDoesNotAnswerSaysHowToEndIt) {
    DesktopSession desktop;
    ASSERT_TRUE(desktop.bus_available());
    StatusNotifierWatcher watcher(desktop.bus_address());
    const pid_t first = desktop.launch(kQuitProgram);
    ASSERT_TRUE(desktop.runs_as_the_instance(first));
    ASSERT_TRUE(wait_tray_item(watcher, 0)) << quit_log_of(desktop);
    ASSERT_EQ(::kill(first, SIGSTOP), 0);

    struct Case {
        const char* name;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"a plain start", {}},
        {"the toggle's shortcut", {"--toggle-recording"}},
        {"the screenshot's shortcut", {"--screenshot"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = quit_log_of(desktop).size();
        const pid_t second = desktop.launch(kQuitProgram, c.args);
        // The bus gives up on an answer after 25 seconds, a hand-over after
        // 10. No assertion leaves the loop: the first program must go on.
        const auto status = second > 0 ? desktop.wait_exit(second, 90s) : std::nullopt;
        const std::string said = quit_log_of(desktop).substr(before);
        EXPECT_EQ(status, std::optional<int>(1)) << said;
        EXPECT_NE(said.find("Tolvarin is still running but does not answer (Timeout was reached). End it (for "
                            "example with `pkill -KILL -x tolvarin_probe_"),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find("Tolvarin: Tolvarin"), std::string::npos) << said;
    }
    ::kill(first, SIGCONT);
    EXPECT_EQ(watcher.registrations().size(), 1u);
    EXPECT_EQ(desktop.stop(first, 30s), 0) << quit_log_of(desktop);
}

}  // namespace
}  // namespace tolvarin::test
