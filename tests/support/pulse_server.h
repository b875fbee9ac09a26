#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/private_session_bus.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_child.h"

namespace tolvarin::test {

// The sound servers a desktop may run, both reached through the PulseAudio
// protocol: classic PulseAudio, and PipeWire with its pulse server and the
// WirePlumber session manager.
enum class SoundServer { PulseAudio, PipeWire };

inline const char* server_name(SoundServer server) {
    return server == SoundServer::PulseAudio ? "PulseAudio" : "PipeWire";
}

// For the names GoogleTest gives the cases of each server.
inline void PrintTo(SoundServer server, std::ostream* out) { *out << server_name(server); }

// A mono sine tone of 48 kHz float samples.
inline std::vector<float> sine_tone(double seconds, double frequency, float amplitude) {
    const auto frames = static_cast<std::size_t>(seconds * 48000.0);
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        samples[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency *
                                                             static_cast<double>(i) / 48000.0));
    }
    return samples;
}

// Writes a tone into the pipe of a pipe source in real time, 10 ms at a
// time, as a microphone would deliver it; the servers read the pipe as fast
// as it fills. Stops at the end of the tone or when the object goes.
class ToneFeed {
public:
    ToneFeed(const std::filesystem::path& pipe, std::vector<float> tone) {
        // The server holds the pipe open for reading, so this never waits;
        // a full pipe drops a piece rather than holding the feed back.
        fd_ = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return;
        thread_ = std::thread([this, tone = std::move(tone)] {
            try {
                constexpr std::size_t kPiece = 480;
                auto next = std::chrono::steady_clock::now();
                for (std::size_t at = 0; at < tone.size() && !stop_.load(); at += kPiece) {
                    const std::size_t n = std::min(kPiece, tone.size() - at);
                    (void)!write(fd_, tone.data() + at, n * sizeof(float));
                    next += std::chrono::milliseconds(10);
                    std::this_thread::sleep_until(next);
                }
            } catch (...) {
                // A test thread never takes the test binary down.
            }
        });
    }
    ~ToneFeed() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
    }
    ToneFeed(const ToneFeed&) = delete;
    ToneFeed& operator=(const ToneFeed&) = delete;

    bool running() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A sound server of the test's own, run in the foreground as our children
// with its runtime, state, configuration and home folders in a temporary
// folder (PipeWire's on a private session bus, with WirePlumber kept away
// from real devices). Both kinds are set up alike: one null sink, the
// default sink, and a microphone that is a real source (a pipe source, fed
// through feed_microphone), the default source. While the object lives,
// this process's clients reach this server only (PULSE_SERVER) and never
// start one of their own. Create it before any thread that reads the
// environment.
class PulseServer {
public:
    static constexpr const char* kSink = "tolvarin_test";
    static constexpr const char* kMicrophone = "tolvarin_mic";

    // Whether the server's programs are on PATH.
    static bool installed(SoundServer server) {
        if (!on_path("pactl") || !on_path("pacat")) return false;
        if (server == SoundServer::PulseAudio) return on_path("pulseaudio");
        return on_path("pipewire") && on_path("pipewire-pulse") && on_path("wireplumber") && on_path("dbus-daemon");
    }

    explicit PulseServer(SoundServer server = SoundServer::PulseAudio) : kind_(server) {
        for (const char* sub : {"runtime", "state", "home", "config"}) std::filesystem::create_directories(dir_ / sub);
        // The servers refuse a runtime folder that others may enter.
        chmod((dir_ / "runtime").c_str(), 0700);
        write_file(dir_ / "client.conf", "autospawn = no\n");
        const bool started = server == SoundServer::PulseAudio ? start_pulseaudio() : start_pipewire();
        if (!started) return;

        server_env_.emplace("PULSE_SERVER", server_address());
        client_config_.emplace("PULSE_CLIENTCONFIG", (dir_ / "client.conf").string());

        // Ready once a client can talk to it, or failed once a server
        // exited.
        const auto deadline = std::chrono::steady_clock::now() + kGuard;
        bool answering = false;
        while (!answering && std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(socket_) && run_client({"pactl", "info"}) == 0) {
                answering = true;
                break;
            }
            if (!alive()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!answering) return;

        sink_module_ = load_null_sink(kSink);
        microphone_module_ = load_microphone(kMicrophone);
        ready_ = sink_module_ && microphone_module_ && choose_defaults(kSink, kMicrophone);
    }

    ~PulseServer() {
        // The pulse server first, so no client is moved about while the rest
        // goes.
        for (TestChild* child : {&pulse_, &session_manager_, &core_}) child->end();
    }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    SoundServer kind() const { return kind_; }
    bool ready() const { return ready_; }
    // The server its clients talk to dies at once; they lose their
    // connections.
    void crash() { pulse_.kill_now(); }

    // The server its clients talk to stops answering, as one hung on a
    // device would: it is stopped (SIGSTOP), so connections wait in its
    // queue and calls get no answer. It runs on once the returned object
    // goes, also when a test fails on the way.
    class Hang {
    public:
        explicit Hang(pid_t pid) : pid_(pid) {
            if (pid_ > 0) kill(pid_, SIGSTOP);
        }
        ~Hang() {
            if (pid_ > 0) kill(pid_, SIGCONT);
        }
        Hang(const Hang&) = delete;
        Hang& operator=(const Hang&) = delete;
        // Whether the kernel reports the server as stopped.
        bool stopped() const {
            const std::string stat = read_file("/proc/" + std::to_string(pid_) + "/stat");
            const auto close = stat.rfind(')');
            return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
        }

    private:
        pid_t pid_;
    };
    [[nodiscard]] std::unique_ptr<Hang> hang() { return std::make_unique<Hang>(pulse_.pid()); }
    std::string server_address() const { return "unix:" + socket_.string(); }
    std::string log() const { return read_file(dir_ / "server.log") + read_file(dir_ / "client.log"); }

    std::optional<unsigned> sink_module() const { return sink_module_; }
    std::optional<unsigned> microphone_module() const { return microphone_module_; }

    // Starts playing a sine tone of the given length, frequency and
    // amplitude into a sink (the default null sink unless named); the
    // returned child plays it in real time.
    TestChild play_tone(double seconds, double frequency, float amplitude, const std::string& sink = kSink) {
        const std::filesystem::path file = dir_ / ("tone-" + std::to_string(tones_++) + ".raw");
        const std::vector<float> tone = sine_tone(seconds, frequency, amplitude);
        write_file(file, std::string_view(reinterpret_cast<const char*>(tone.data()), tone.size() * sizeof(float)));
        return TestChild::spawn({"pacat", "--playback", "--device=" + sink, "--format=float32le",
                                 "--rate=48000", "--channels=1", "--raw", file.string()},
                                client_env(), dir_ / "player.log");
    }

    // Speaks a sine tone into a microphone made by load_microphone (the
    // default one unless named), in real time.
    std::unique_ptr<ToneFeed> feed_microphone(double seconds, double frequency, float amplitude,
                                              const std::string& source = kMicrophone) {
        return std::make_unique<ToneFeed>(pipe_of(source), sine_tone(seconds, frequency, amplitude));
    }

    // The pipe that feeds a microphone made by load_microphone, for a test
    // that writes its own sound in.
    std::filesystem::path microphone_pipe(const std::string& source = kMicrophone) const { return pipe_of(source); }

    // Adds a null sink like the default one; the index of its module, or
    // nothing.
    std::optional<unsigned> load_null_sink(const std::string& name) {
        return load_module({"module-null-sink", "sink_name=" + name, "rate=48000", "format=float32le", "channels=2"});
    }

    // Adds a microphone: a source of its own, fed through a pipe, never the
    // monitor of a sink.
    std::optional<unsigned> load_microphone(const std::string& name) {
        return load_module({"module-pipe-source", "source_name=" + name, "file=" + pipe_of(name).string(),
                            "rate=48000", "format=float32le", "channels=1"});
    }

    // Removes a module: the streams on its sink or source are killed or
    // moved, as when a device goes away. Done when the server no longer
    // lists the module: a server under load has been seen to refuse the
    // removal once, so it is asked again while the module is still there.
    bool unload_module(unsigned index) {
        const auto deadline = std::chrono::steady_clock::now() + kGuard;
        while (std::chrono::steady_clock::now() < deadline) {
            run_client({"pactl", "unload-module", std::to_string(index)});
            if (module_listed(index) == false) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Whether the server lists this module; nothing when it could not be
    // asked.
    std::optional<bool> module_listed(unsigned index) {
        const std::filesystem::path answer = dir_ / ("answer-" + std::to_string(answers_++) + ".txt");
        if (run_client({"pactl", "list", "short", "modules"}, answer) != 0) return std::nullopt;
        std::istringstream modules(read_file(answer));
        for (std::string line; std::getline(modules, line);) {
            std::istringstream fields(line);
            unsigned listed = 0;
            if (fields >> listed && listed == index) return true;
        }
        return false;
    }

    bool set_default_sink(const std::string& name) { return run_client({"pactl", "set-default-sink", name}) == 0; }
    bool set_default_source(const std::string& name) {
        return run_client({"pactl", "set-default-source", name}) == 0;
    }

    std::string default_sink() { return client_answer({"pactl", "get-default-sink"}); }
    std::string default_source() { return client_answer({"pactl", "get-default-source"}); }

    // The session manager settles the defaults in its own time: waits until
    // the server reports these.
    bool wait_for_defaults(const std::string& sink, const std::string& source) {
        const auto deadline = std::chrono::steady_clock::now() + kGuard;
        while (std::chrono::steady_clock::now() < deadline) {
            if (default_sink() == sink && default_source() == source) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // Makes these the defaults, as a user would, and waits until the server
    // reports them. A node just made may not be known to PipeWire's pulse
    // server yet, so choosing is tried again meanwhile.
    bool choose_defaults(const std::string& sink, const std::string& source) {
        const auto deadline = std::chrono::steady_clock::now() + kGuard;
        while (std::chrono::steady_clock::now() < deadline) {
            (void)set_default_sink(sink);
            (void)set_default_source(source);
            if (default_sink() == sink && default_source() == source) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The names of the sources that record streams are connected to, one
    // per stream.
    std::vector<std::string> recorded_sources() {
        std::map<std::string, std::string> by_index;
        std::istringstream sources(client_answer({"pactl", "list", "short", "sources"}, true));
        for (std::string line; std::getline(sources, line);) {
            std::istringstream fields(line);
            std::string index, name;
            if (fields >> index >> name) by_index[index] = name;
        }
        std::vector<std::string> names;
        std::istringstream outputs(client_answer({"pactl", "list", "short", "source-outputs"}, true));
        for (std::string line; std::getline(outputs, line);) {
            std::istringstream fields(line);
            std::string index, source;
            if (fields >> index >> source) names.push_back(by_index.contains(source) ? by_index[source] : source);
        }
        return names;
    }

private:
    // Only a guard against a server that hangs: each wait ends on what it
    // waits for (a client's answer, a server that exited), and a loaded
    // machine can keep a healthy server from getting there for many
    // seconds.
    static constexpr std::chrono::seconds kGuard{120};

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

    std::vector<std::string> server_env() const {
        return {
            "PATH=" + path_variable(),
            "HOME=" + (dir_ / "home").string(),
            "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
            "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
            "XDG_STATE_HOME=" + (dir_ / "state").string(),
        };
    }

    std::vector<std::string> pulseaudio_env() const {
        std::vector<std::string> env = server_env();
        env.push_back("PULSE_RUNTIME_PATH=" + (dir_ / "runtime").string());
        env.push_back("PULSE_STATE_PATH=" + (dir_ / "state").string());
        return env;
    }

    bool start_pulseaudio() {
        socket_ = dir_ / "runtime" / "native";
        write_file(dir_ / "server.pa",
                   "load-module module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string() + "\n"
                   // As on a stock desktop (and in PipeWire's pulse server):
                   // a stand-in sink whenever no other is there.
                   "load-module module-always-sink\n");
        pulse_ = TestChild::spawn({"pulseaudio", "-n", "--daemonize=no", "--system=false", "--exit-idle-time=-1",
                                   "--disallow-exit", "--use-pid-file=no", "--realtime=no", "--high-priority=no",
                                   "--log-target=stderr", "-F", (dir_ / "server.pa").string()},
                                  pulseaudio_env(), dir_ / "server.log");
        return pulse_.running();
    }

    bool start_pipewire() {
        bus_.emplace();
        if (!bus_->available()) return false;
        // Only the nodes the test makes: a developer's sound cards, cameras
        // and Bluetooth devices stay out of it.
        const std::filesystem::path wireplumber = dir_ / "config" / "wireplumber";
        std::filesystem::create_directories(wireplumber / "main.lua.d");
        std::filesystem::create_directories(wireplumber / "bluetooth.lua.d");
        write_file(wireplumber / "main.lua.d" / "60-tolvarin-test.lua",
                   "alsa_monitor.enabled = false\nv4l2_monitor.enabled = false\nlibcamera_monitor.enabled = false\n");
        write_file(wireplumber / "bluetooth.lua.d" / "60-tolvarin-test.lua", "bluez_monitor.enabled = false\n");

        std::vector<std::string> env = server_env();
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_->address());
        socket_ = dir_ / "runtime" / "pulse" / "native";
        core_ = TestChild::spawn({"pipewire"}, env, dir_ / "server.log");
        if (!core_.running()) return false;
        // The session manager and the pulse server connect to the core's
        // socket, so it must be there first.
        const auto deadline = std::chrono::steady_clock::now() + kGuard;
        while (!std::filesystem::exists(dir_ / "runtime" / "pipewire-0")) {
            if (std::chrono::steady_clock::now() >= deadline || core_.wait_for(std::chrono::milliseconds(0))) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        session_manager_ = TestChild::spawn({"wireplumber"}, env, dir_ / "server.log");
        pulse_ = TestChild::spawn({"pipewire-pulse"}, env, dir_ / "server.log");
        return session_manager_.running() && pulse_.running();
    }

    bool alive() {
        for (TestChild* child : {&core_, &session_manager_, &pulse_}) {
            if (child->running() && child->wait_for(std::chrono::milliseconds(0))) return false;
        }
        return true;
    }

    std::filesystem::path pipe_of(const std::string& source) const { return dir_ / (source + ".pipe"); }

    std::vector<std::string> client_env() const {
        return {"PATH=" + path_variable(), "HOME=" + (dir_ / "home").string(), "PULSE_SERVER=" + server_address(),
                "PULSE_CLIENTCONFIG=" + (dir_ / "client.conf").string()};
    }

    // Runs a client program to its end; its exit status, or -1.
    int run_client(const std::vector<std::string>& argv, std::optional<std::filesystem::path> output = {}) const {
        TestChild child = TestChild::spawn(argv, client_env(), output.value_or(dir_ / "client.log"));
        return child.wait_for(kGuard).value_or(-1);
    }

    // What a client program printed; only the first line unless asked for
    // all, and empty when it failed.
    std::string client_answer(const std::vector<std::string>& argv, bool all_lines = false) {
        const std::filesystem::path answer = dir_ / ("answer-" + std::to_string(answers_++) + ".txt");
        if (run_client(argv, answer) != 0) return {};
        std::string text = read_file(answer);
        if (!all_lines) text = text.substr(0, text.find('\n'));
        return text;
    }

    std::optional<unsigned> load_module(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"pactl", "load-module"};
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string answer = client_answer(argv);
        try {
            return static_cast<unsigned>(std::stoul(answer));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    SoundServer kind_;
    TempDir dir_;
    std::filesystem::path socket_;
    // PipeWire's session bus outlives the servers on it.
    std::optional<PrivateSessionBus> bus_;
    TestChild core_;
    TestChild session_manager_;
    // The process that speaks the pulse protocol.
    TestChild pulse_;
    std::optional<ScopedEnv> server_env_;
    std::optional<ScopedEnv> client_config_;
    std::optional<unsigned> sink_module_;
    std::optional<unsigned> microphone_module_;
    bool ready_ = false;
    int tones_ = 0;
    int answers_ = 0;
};

}  // namespace tolvarin::test
