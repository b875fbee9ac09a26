#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tolvarin::test {

// A child process that is ended (SIGTERM, then SIGKILL after a grace period)
// and reaped when the object goes, unless it was waited for.
class TestChild {
public:
    TestChild() = default;
    explicit TestChild(pid_t pid) : pid_(pid) {}
    TestChild(TestChild&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    TestChild& operator=(TestChild&& other) noexcept {
        if (this != &other) {
            end();
            pid_ = std::exchange(other.pid_, -1);
        }
        return *this;
    }
    ~TestChild() { end(); }

    bool running() const { return pid_ > 0; }

    // Waits up to `limit` for the child to exit; its exit status, or
    // nothing when it is still running (or was never started).
    std::optional<int> wait_for(std::chrono::milliseconds limit) {
        if (pid_ <= 0) return std::nullopt;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (done < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Kills the child at once, as a crash would, and reaps it.
    void kill_now() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    void end() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (wait_for(std::chrono::seconds(5))) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // Starts argv[0] from PATH with the given environment; standard input
    // from /dev/null, standard output and error into `output`.
    static TestChild spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::filesystem::path& output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        pid_t pid = -1;
        const int err = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        return TestChild(err == 0 ? pid : -1);
    }

private:
    pid_t pid_ = -1;
};

// A PulseAudio server of the test's own, run in the foreground as our child
// with its runtime, state and home folders in a temporary folder. It has one
// null sink, which is the default sink, and the sink's monitor is the default
// source, so a tone played into the sink reaches both the system-audio
// capture and the microphone. While the object lives, this process's clients
// reach this server only (PULSE_SERVER) and never start one of their own.
// Create it before any thread that reads the environment.
class PulseServer {
public:
    static constexpr const char* kSink = "tolvarin_test";

    // Whether the pulseaudio program is on PATH.
    static bool installed() { return on_path("pulseaudio"); }

    PulseServer() {
        for (const char* sub : {"runtime", "state", "home"}) std::filesystem::create_directories(dir_ / sub);
        // The server refuses a runtime folder that others may enter.
        chmod((dir_ / "runtime").c_str(), 0700);
        socket_ = dir_ / "runtime" / "native";
        write_file(dir_ / "server.pa",
                   "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string() + "\n"
                   "load-module module-null-sink sink_name=" + std::string(kSink) +
                   " rate=48000 format=float32le channels=2\n"
                   "set-default-sink " + std::string(kSink) + "\n"
                   "set-default-source " + std::string(kSink) + ".monitor\n");
        write_file(dir_ / "client.conf", "autospawn = no\n");

        const std::vector<std::string> server_env = {
            "PATH=" + path_variable(),
            "HOME=" + (dir_ / "home").string(),
            "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
            "PULSE_RUNTIME_PATH=" + (dir_ / "runtime").string(),
            "PULSE_STATE_PATH=" + (dir_ / "state").string(),
        };
        server_ = TestChild::spawn({"pulseaudio", "-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1",
                                    "--disallow-exit", "--use-pid-file=no", "--realtime=no", "--high-priority=no",
                                    "--log-target=stderr", "-F", (dir_ / "server.pa").string()},
                                   server_env, dir_ / "server.log");
        if (!server_.running()) return;

        server_env_.emplace("PULSE_SERVER", server_address());
        client_config_.emplace("PULSE_CLIENTCONFIG", (dir_ / "client.conf").string());

        // Ready once a client can talk to it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(socket_) && run_client({"pactl", "info"}) == 0) {
                ready_ = true;
                return;
            }
            if (server_.wait_for(std::chrono::milliseconds(0))) return;  // it exited
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    ~PulseServer() { server_.end(); }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool ready() const { return ready_; }
    // The server dies at once; its clients lose their connections.
    void crash() { server_.kill_now(); }
    std::string server_address() const { return "unix:" + socket_.string(); }
    std::string log() const { return read_file(dir_ / "server.log"); }

    // Starts playing a sine tone of the given length, frequency and
    // amplitude into a sink (the default null sink unless named); the
    // returned child plays it in real time.
    TestChild play_tone(double seconds, double frequency, float amplitude, const std::string& sink = kSink) {
        const std::filesystem::path file = dir_ / ("tone-" + std::to_string(tones_++) + ".raw");
        const auto frames = static_cast<std::size_t>(seconds * 48000.0);
        std::string bytes(frames * sizeof(float), '\0');
        for (std::size_t i = 0; i < frames; ++i) {
            const float v = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency *
                                                                    static_cast<double>(i) / 48000.0));
            std::memcpy(bytes.data() + i * sizeof(float), &v, sizeof(float));
        }
        write_file(file, bytes);
        return TestChild::spawn({"pacat", "--playback", "--device=" + sink, "--format=float32le",
                                 "--rate=48000", "--channels=1", "--raw", file.string()},
                                client_env(), dir_ / "player.log");
    }

    // Adds a null sink like the default one; the index of its module, or
    // nothing.
    std::optional<unsigned> load_null_sink(const std::string& name) {
        const std::filesystem::path answer = dir_ / "load-module.txt";
        std::filesystem::remove(answer);
        if (run_client({"pactl", "load-module", "module-null-sink", "sink_name=" + name, "rate=48000",
                        "format=float32le", "channels=2"},
                       answer) != 0) {
            return std::nullopt;
        }
        try {
            return static_cast<unsigned>(std::stoul(read_file(answer)));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // Removes a module: the streams on its sink's monitor are killed, as when
    // a device goes away.
    bool unload_module(unsigned index) { return run_client({"pactl", "unload-module", std::to_string(index)}) == 0; }

    bool set_default_sink(const std::string& name) {
        return run_client({"pactl", "set-default-sink", name}) == 0;
    }
    bool set_default_source(const std::string& name) {
        return run_client({"pactl", "set-default-source", name}) == 0;
    }

private:
    static std::string path_variable() {
        const char* path = std::getenv("PATH");
        return path ? path : "/usr/local/bin:/usr/bin:/bin";
    }

    static bool on_path(const std::string& program) {
        std::string path = path_variable();
        std::size_t start = 0;
        while (start <= path.size()) {
            const std::size_t end = std::min(path.find(':', start), path.size());
            const std::filesystem::path candidate = std::filesystem::path(path.substr(start, end - start)) / program;
            if (access(candidate.c_str(), X_OK) == 0) return true;
            start = end + 1;
        }
        return false;
    }

    std::vector<std::string> client_env() const {
        return {"PATH=" + path_variable(), "HOME=" + (dir_ / "home").string(), "PULSE_SERVER=" + server_address(),
                "PULSE_CLIENTCONFIG=" + (dir_ / "client.conf").string()};
    }

    // Runs a client program to its end; its exit status, or -1.
    int run_client(const std::vector<std::string>& argv, std::optional<std::filesystem::path> output = {}) const {
        TestChild child = TestChild::spawn(argv, client_env(), output.value_or(dir_ / "client.log"));
        return child.wait_for(std::chrono::seconds(10)).value_or(-1);
    }

    TempDir dir_;
    std::filesystem::path socket_;
    TestChild server_;
    std::optional<ScopedEnv> server_env_;
    std::optional<ScopedEnv> client_config_;
    bool ready_ = false;
    int tones_ = 0;
};

}  // namespace tolvarin::test
