#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/program_instance.h"
#include "support/bus_names.h"
#include "support/png_pixels.h"
#include "support/private_session_bus.h"
#include "support/temp_dir.h"
#include "support/xvfb_session.h"

extern char** environ;

namespace tolvarin::test {

// The real program on a desktop of the test's own: a virtual X server, a
// session bus and a home folder with its XDG folders, all private, so two
// launches in one session meet as one instance and nothing of the user's is
// touched. Started programs are ended when the session goes.
class DesktopSession {
public:
    explicit DesktopSession(int width = 1280, int height = 800) : xvfb_(width, height) {
        std::filesystem::create_directories(home() / "Documents");
        std::filesystem::create_directories(snapshots());
    }
    ~DesktopSession() {
        for (pid_t pid : running_) stop(pid, std::chrono::seconds(5));
    }
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    bool bus_available() const { return bus_.available(); }
    const std::string& display() const { return xvfb_.display(); }
    std::string bus_address() const { return bus_.address(); }
    std::filesystem::path home() const { return dir_ / "home"; }
    std::filesystem::path snapshots() const { return dir_ / "snapshots"; }
    std::filesystem::path library() const { return home() / "Documents" / "Tolvarin"; }
    std::filesystem::path log() const { return dir_ / "program.log"; }

    // The session's bus, for a monitor of what goes over it.
    PrivateSessionBus& bus() { return bus_; }

    // The environment a launch with these changes gets, one "NAME=value" an
    // entry, for the helpers that must see the desktop as the program does.
    std::vector<std::string> environment(const std::map<std::string, std::string>& changes = {}) const {
        // The toolkit's and the fonts' own allocations outlive the program
        // by design, so leak checks stay with the in-process tests.
        std::map<std::string, std::string> ours{
            {"DISPLAY", xvfb_.display()},
            {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
            {"HOME", home().string()},
            {"XDG_CONFIG_HOME", (home() / ".config").string()},
            {"XDG_DATA_HOME", (home() / ".local/share").string()},
            {"XDG_CACHE_HOME", (home() / ".cache").string()},
            {"XDG_SESSION_TYPE", "x11"},
            {"TOLVARIN_SNAPSHOT_DIR", snapshots().string()},
            {"TOLVARIN_WEB_CONSOLE", "1"},
            // The start's steps in the log: a start that stalls shows where.
            {"TOLVARIN_STARTUP_TIMING", "1"},
            // Software drawing: the virtual server has no GPU.
            {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
            {"LIBGL_ALWAYS_SOFTWARE", "1"},
            {"NO_AT_BRIDGE", "1"},
            {"ASAN_OPTIONS", "detect_leaks=0"},
            {"UBSAN_OPTIONS", "print_stacktrace=1:halt_on_error=1"},
        };
        for (const auto& [name, value] : changes) ours[name] = value;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            std::string_view entry(*e);
            const std::string name(entry.substr(0, entry.find('=')));
            if (ours.contains(name) || name.starts_with("XDG_") || name == "WAYLAND_DISPLAY") continue;
            env.emplace_back(*e);
        }
        for (const auto& [name, value] : ours) env.push_back(name + "=" + value);
        return env;
    }

    // Starts the program with these arguments and environment changes; its
    // output goes to log().
    pid_t launch(const std::string& program, const std::vector<std::string>& args = {},
                 const std::map<std::string, std::string>& changes = {}) {
        std::vector<std::string> env = environment(changes);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log().c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        pid_t pid = -1;
        const int err = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (err != 0) return -1;
        running_.push_back(pid);
        return pid;
    }

    // Whether the launch `pid` is the program that runs, owning the
    // program's name on the session bus (see runs_as_the_instance).
    ::testing::AssertionResult runs_as_the_instance(pid_t pid,
                                                    std::chrono::milliseconds wait = std::chrono::seconds(90)) {
        return test::runs_as_the_instance(
                   names_, pid, [&] { return wait_exit(pid, std::chrono::milliseconds(0)); }, wait)
               << read_file(log());
    }

    // The exit status, or none when it is still running after `wait`. A
    // program that ran as the instance has also left the bus by then, so
    // that the next launch starts anew instead of handing its start to an
    // instance that is going.
    std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        do {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                std::erase(running_, pid);
                left_the_bus(pid);
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return std::nullopt;
    }

    // Asks the program to quit as the session would; its exit status.
    std::optional<int> stop(pid_t pid, std::chrono::milliseconds wait) {
        ::kill(pid, SIGTERM);
        auto status = wait_exit(pid, wait);
        if (!status) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            std::erase(running_, pid);
            left_the_bus(pid);
        }
        return status;
    }

    // Waits up to `wait` for the project folder a page made.
    bool wait_project(const std::string& name, std::chrono::milliseconds wait = std::chrono::seconds(30)) const {
        return wait_for([&] { return std::filesystem::is_directory(library() / name); }, wait);
    }

    // Waits up to `wait` for the picture of a window's page.
    bool wait_snapshot(const std::string& label, std::chrono::milliseconds wait = std::chrono::seconds(20)) const {
        return wait_for([&] { return std::filesystem::exists(snapshots() / (label + ".png")); }, wait);
    }

    // Copies the pages' pictures and the program's log into `out`, where the
    // test run keeps its output.
    void keep_output(const std::filesystem::path& out) const {
        std::filesystem::create_directories(out);
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(snapshots(), ec))
            std::filesystem::copy_file(e.path(), out / e.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing, ec);
        std::filesystem::copy_file(log(), out / "program.log", std::filesystem::copy_options::overwrite_existing, ec);
    }

    // The top-left pixel of a window's picture; none when it cannot be
    // read. The program may still be writing the file when it appears.
    static std::optional<std::uint32_t> corner_pixel(const std::filesystem::path& picture) {
        std::optional<std::uint32_t> pixel;
        wait_for(
            [&] {
                try {
                    pixel = read_png_pixels(picture).at(0, 0);
                } catch (const std::runtime_error&) {
                }
                return pixel.has_value();
            },
            std::chrono::seconds(5));
        return pixel;
    }

    std::vector<std::string> projects() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(library(), ec))
            if (e.is_directory() && !e.path().filename().string().starts_with('.'))
                out.push_back(e.path().filename().string());
        return out;
    }

    // Polls `done` for up to `wait`.
    template <class F>
    static bool wait_for(F&& done, std::chrono::milliseconds wait) {
        const auto deadline = std::chrono::steady_clock::now() + wait;
        do {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

private:
    void left_the_bus(pid_t pid) const { (void)names_.wait_released(program_name(), pid, std::chrono::seconds(30)); }

    TempDir dir_;
    XvfbSession xvfb_;
    PrivateSessionBus bus_;
    BusNames names_{bus_.address()};
    std::vector<pid_t> running_;
};

}  // namespace tolvarin::test
