#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_child.h"

namespace tolvarin::test {

// How the headless output looks: its size in physical pixels, its scale and
// an optional picture stretched over it as the desktop background (a plain
// dark background otherwise).
struct SwayOptions {
    int width = 1280;
    int height = 720;
    int scale = 1;
    std::optional<std::filesystem::path> background;
    // A bar of this height along the top (swaybar), which windows keep
    // clear of; none when 0.
    int top_bar = 0;
};

// A Wayland desktop of the test's own: a headless sway (software rendering,
// no input devices) with XWayland, a session bus, PipeWire and the desktop
// portals (xdg-desktop-portal with the wlroots and GTK back-ends), all in a
// private runtime folder and one process group that is ended when the
// session goes. The constructor returns once the Screenshot portal answers;
// anything missing or not coming up throws std::runtime_error, so a machine
// without the compositor or the portals fails the test instead of skipping
// it. Sway refuses to run as root: a test program that uses this runs as an
// unprivileged user (see run_as_unprivileged_user).
class SwaySession {
public:
    explicit SwaySession(SwayOptions options = {});
    ~SwaySession();
    SwaySession(const SwaySession&) = delete;
    SwaySession& operator=(const SwaySession&) = delete;

    const std::string& bus_address() const { return bus_address_; }
    const std::string& wayland_display() const { return wayland_display_; }
    // ":N" of sway's XWayland.
    const std::string& x_display() const { return x_display_; }
    const std::filesystem::path& runtime_dir() const { return runtime_; }
    // A home folder of the session's own, with its XDG folders.
    std::filesystem::path home() const { return dir_ / "home"; }

    // The environment of a client of this desktop: this process's
    // environment without its own display, bus and XDG variables, plus the
    // session's and `changes`, less the variables named in `dropped` (a
    // program that the desktop did not start has no SWAYSOCK).
    std::vector<std::string> environment(const std::map<std::string, std::string>& changes = {},
                                         const std::vector<std::string>& dropped = {}) const;

    // Starts a client of the desktop; output and errors go to `output`.
    TestChild spawn(const std::vector<std::string>& argv, const std::filesystem::path& output,
                    const std::map<std::string, std::string>& changes = {},
                    const std::vector<std::string>& dropped = {}) const;

    // Polls `done` every 20 ms until it holds or `limit` passes.
    template <class F>
    static bool wait_for(F&& done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        do {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

    // Runs swaymsg with the arguments against this sway and answers what it
    // printed; throws when it fails.
    std::string swaymsg(const std::vector<std::string>& args) const;

private:
    void bring_up(const SwayOptions& options);
    // The session's home, runtime and XDG folders and its desktop's name.
    std::map<std::string, std::string> folder_variables() const;
    // Starts a part of the desktop in its process group; errors go to `log`
    // in the session's folder, the output there too unless `output` is
    // given.
    pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& log,
                const std::optional<std::filesystem::path>& output = std::nullopt);
    void stop_all();

    TempDir dir_;
    std::filesystem::path runtime_;
    pid_t group_ = -1;
    std::vector<pid_t> children_;
    std::string bus_address_;
    std::string wayland_display_;
    std::string x_display_;
    std::string sway_socket_;
};

// For a test program whose tests start a SwaySession: when it runs as root,
// runs it again as the unprivileged system user "tolvarin-wayland" (created
// when missing) with the same arguments, after making the shared X socket
// folder root's with mode 1777 as X servers expect, and handing `writable`
// (created when missing) to that user. Returns only when no switch is
// needed; a switch that fails ends the process with status 1.
void run_as_unprivileged_user(const std::vector<std::filesystem::path>& writable = {});

}  // namespace tolvarin::test
