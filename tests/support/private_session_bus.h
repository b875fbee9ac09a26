#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace tolvarin::test {

// A D-Bus session bus of the test's own (dbus-daemon with a minimal
// configuration listening in a temporary folder), with an optional
// dbus-monitor that writes the messages it sees into a file. Both processes
// are ended when the object goes. available() is false when dbus-daemon is
// not installed or did not come up.
class PrivateSessionBus {
public:
    PrivateSessionBus() {
        std::filesystem::path config = dir_ / "bus.conf";
        write_file(config,
                   "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                   " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                   "<busconfig>\n"
                   "  <type>session</type>\n"
                   "  <listen>unix:dir=" + dir_.path().string() + "</listen>\n"
                   "  <policy context=\"default\">\n"
                   "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                   "    <allow eavesdrop=\"true\"/>\n"
                   "    <allow own=\"*\"/>\n"
                   "  </policy>\n"
                   "</busconfig>\n");
        std::filesystem::path address_file = dir_ / "address";
        daemon_ = spawn({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"},
                        address_file);
        if (daemon_ <= 0) return;
        wait_while_running(daemon_, [&] {
            std::string text = read_file(address_file);
            auto end = text.find('\n');
            if (end == std::string::npos) return false;
            address_ = text.substr(0, end);
            return true;
        });
    }

    ~PrivateSessionBus() {
        stop(monitor_);
        stop(daemon_);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool available() const { return !address_.empty(); }
    const std::string& address() const { return address_; }

    // Starts dbus-monitor with a match rule and waits until the bus has made
    // it a monitor, so that no message sent afterwards is missed.
    bool start_monitor(const std::string& match) {
        monitor_ = spawn({"dbus-monitor", "--address", address_, match}, dir_ / "monitor");
        if (monitor_ <= 0) return false;
        // Becoming a monitor takes the unique name away: NameLost is the sign.
        return wait_while_running(
            monitor_, [&] { return monitor_output().find("member=NameLost") != std::string::npos; });
    }

    std::string monitor_output() const { return read_file(dir_ / "monitor"); }

    // Polls for up to five seconds.
    template <class F>
    static bool wait_until(F&& done) {
        for (int i = 0; i < 500; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    // Polls `done` until it holds or the child `pid` has exited. A loaded
    // machine can keep a healthy daemon from getting there for many seconds,
    // so the guard is only against one that hangs.
    template <class F>
    static bool wait_while_running(pid_t& pid, F&& done) {
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < guard) {
            if (done()) return true;
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return done();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    static pid_t spawn(const std::vector<std::string>& argv, const std::filesystem::path& output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = -1;
        int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        return err == 0 ? pid : -1;
    }

    static void stop(pid_t& pid) {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }

    TempDir dir_;
    pid_t daemon_ = -1;
    pid_t monitor_ = -1;
    std::string address_;
};

}  // namespace tolvarin::test
