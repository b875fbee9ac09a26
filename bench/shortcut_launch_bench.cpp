// A shortcut's launch: the time from starting "tolvarin --screenshot" (what
// a desktop's key binding runs) to its end, while the program runs on a
// private X server and session bus and nothing records, so the running
// program checks the request and refuses it. That is the whole road of a
// key press up to the running program's answer: process start, the
// hand-over on the bus and the answer; the action itself (a popup, a
// screenshot) is left out. Beside it, for scale:
// - process start: a launch that ends in its first check (an argument that
//   begins with a long dash), so only loading the program and its
//   libraries counts;
// - bus call: the same request as one D-Bus call from this process, the
//   floor any launch adds to.
//
// Usage: shortcut_launch_bench [PROGRAM] [launches, default 20]. Target: a
// median launch under 150 ms on a quiet machine.
#include <fcntl.h>
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "paired_runs.h"
#include "support/private_session_bus.h"
#include "support/temp_dir.h"
#include "support/xvfb_session.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using tolvarin::test::PrivateSessionBus;
using tolvarin::test::TempDir;
using tolvarin::test::XvfbSession;

constexpr double kTargetMs = 150;
constexpr const char* kName = "app.tolvarin.desktop";
constexpr const char* kPath = "/app/tolvarin/desktop/Actions";
constexpr const char* kInterface = "app.tolvarin.desktop.Actions";

struct Launcher {
    std::vector<std::string> env;

    pid_t spawn(const std::vector<std::string>& args, const std::filesystem::path& log) const {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        pid_t pid = -1;
        const int error = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return error == 0 ? pid : -1;
    }

    // Milliseconds from the start to the end of one launch, with its status.
    std::optional<std::pair<double, int>> timed(const std::vector<std::string>& args,
                                                const std::filesystem::path& log) const {
        const auto start = std::chrono::steady_clock::now();
        const pid_t pid = spawn(args, log);
        if (pid <= 0) return std::nullopt;
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return std::nullopt;
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return std::pair(ms, WEXITSTATUS(status));
    }
};

double load_average() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 1 ? argv[1] : TOLVARIN_PROGRAM;
    const int launches = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;

    XvfbSession xvfb(1280, 800);
    PrivateSessionBus bus;
    TempDir dir;
    const auto home = dir / "home";
    std::filesystem::create_directories(home / "Documents");
    const auto log = dir / "log";
    Launcher launcher;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        if (entry.starts_with("DISPLAY=") || entry.starts_with("DBUS_SESSION_BUS_ADDRESS=") ||
            entry.starts_with("HOME=") || entry.starts_with("XDG_"))
            continue;
        launcher.env.emplace_back(*e);
    }
    for (std::string extra : {"DISPLAY=" + xvfb.display(), "DBUS_SESSION_BUS_ADDRESS=" + bus.address(),
                              "HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
                              "XDG_DATA_HOME=" + (home / ".local/share").string(),
                              "XDG_CACHE_HOME=" + (home / ".cache").string(), std::string("XDG_SESSION_TYPE=x11"),
                              std::string("NO_AT_BRIDGE=1")})
        launcher.env.push_back(extra);

    const pid_t running = launcher.spawn({program}, log);
    if (running <= 0) {
        std::fprintf(stderr, "cannot start %s\n", program.c_str());
        return 1;
    }
    GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
        bus.address().c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    // Ready once a launch is answered by the program (status 1: nothing
    // records) while the program holds its name on the bus, so the answer
    // came from it rather than from the launch's own start. The program
    // writes no settings until one changes, so its files say nothing here.
    const auto name_owned = [&] {
        GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kName),
                                                      G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr,
                                                      nullptr);
        if (!reply) return false;
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        return owned == TRUE;
    };
    bool ready = false;
    for (auto deadline = std::chrono::steady_clock::now() + 120s; !ready && std::chrono::steady_clock::now() < deadline;) {
        auto answer = launcher.timed({program, "--screenshot"}, log);
        ready = answer && answer->second == 1 && name_owned();
        if (!ready) std::this_thread::sleep_for(200ms);
    }
    if (!ready) {
        std::fprintf(stderr, "the program did not come up; its log: %s\n", log.c_str());
        g_object_unref(connection);
        kill(running, SIGKILL);
        return 1;
    }

    std::vector<double> launch_ms, start_ms, call_ms;
    bool answers_ok = true;
    for (int i = 0; i < launches; ++i) {
        if (auto answer = launcher.timed({program, "--screenshot"}, log)) {
            launch_ms.push_back(answer->first);
            answers_ok &= answer->second == 1;
        }
        if (auto refused = launcher.timed({program, "\u2013screenshot"}, log)) start_ms.push_back(refused->first);
        const auto start = std::chrono::steady_clock::now();
        GVariant* reply = g_dbus_connection_call_sync(connection, kName, kPath, kInterface, "Run",
                                                      g_variant_new("(s)", "screenshot"), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 10'000, nullptr, nullptr);
        call_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (reply) g_variant_unref(reply);
    }
    g_object_unref(connection);
    kill(running, SIGTERM);
    waitpid(running, nullptr, 0);

    using tolvarin::bench::median;
    const double launch = median(launch_ms);
    std::printf("shortcut launch (%s --screenshot, answered by the running program), %d launches, load average "
                "%.2f\n",
                std::filesystem::path(program).filename().c_str(), launches, load_average());
    std::printf("  launch to answer  median %7.1f ms (target < %.0f ms on a quiet machine: %s)\n", launch, kTargetMs,
                launch < kTargetMs ? "met" : "MISSED");
    std::printf("  process start     median %7.1f ms (a launch refused at its first check)\n", median(start_ms));
    std::printf("  bus call          median %7.1f ms (the same request from this process)\n", median(call_ms));
    std::printf("  answers %s\n", answers_ok ? "as expected (status 1, nothing records)" : "WRONG");
    std::printf("leaves out: the desktop's own start of the command, and the action itself\n");
    return answers_ok ? 0 : 1;
}
