#include "library/share/renderer_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/files/unique_fd.h"
#include "core/platform/spawn.h"
#include "library/share/renderer_request.h"

#if defined(__SANITIZE_ADDRESS__)
#define TOLVARIN_RENDERER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOLVARIN_RENDERER_SANITIZED 1
#endif
#endif

#if defined(TOLVARIN_RENDERER_SANITIZED) || defined(__SANITIZE_THREAD__)
#define TOLVARIN_RENDERER_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOLVARIN_RENDERER_CHECKED 1
#endif
#endif

extern char** environ;

namespace tolvarin::share {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHelperFolder = "libexec/tolvarin";
constexpr std::size_t kMemoryBase = std::size_t{512} << 20;
constexpr std::size_t kMemoryPerByte = 8;
constexpr std::size_t kOutputBase = std::size_t{1} << 20;
constexpr std::size_t kOutputPerByte = 4;
// The resident size is read this often while the renderer runs.
constexpr auto kWatchInterval = std::chrono::milliseconds(20);

#ifdef TOLVARIN_RENDERER_SANITIZED
// The sanitizers reserve terabytes of address space and keep freed memory
// for a while, so the memory bound is the resident size alone there.
constexpr bool kLimitDataSegment = false;
constexpr unsigned kSlowdown = 20;
constexpr std::size_t kMemoryScale = 2;
#else
constexpr bool kLimitDataSegment = true;
constexpr unsigned kSlowdown = 1;
constexpr std::size_t kMemoryScale = 1;
#endif

// The renderer reads its request and writes its page; it needs nothing of
// the program's environment, which holds the session bus, the display and
// proxy addresses that may carry a password. A sanitized build's renderer
// keeps the sanitizers' options, so that it reports as the program does.
#ifdef TOLVARIN_RENDERER_CHECKED
constexpr std::array<std::string_view, 4> kKeptVariables{"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"};
#else
constexpr std::array<std::string_view, 0> kKeptVariables{};
#endif

std::vector<std::string> renderer_environment() {
    std::vector<std::string> kept;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view variable(*entry);
        const std::string_view name = variable.substr(0, variable.find('='));
        if (std::ranges::find(kKeptVariables, name) != kKeptVariables.end()) kept.emplace_back(variable);
    }
    return kept;
}

std::optional<std::filesystem::path> renderer_in(const std::filesystem::path& folder) {
    std::filesystem::path program = folder / kRendererName;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(program, ec)) return std::nullopt;
    return program;
}

// The renderer leads a process group of its own. The group is killed, and
// the renderer reaped, when this goes, unless it was reaped. Whatever the
// renderer started goes with it: the group is killed before the renderer
// is reaped, while its id cannot have passed to another process.
class Child {
public:
    explicit Child(pid_t pid) : pid_(pid) {}
    ~Child() {
        if (pid_ <= 0) return;
        kill(-pid_, SIGKILL);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The child's status and its processor time in seconds, once it ended;
    // what it left running in its group is killed first.
    std::optional<std::pair<int, double>> reap() {
        kill(-pid_, SIGKILL);
        int status = 0;
        rusage usage{};
        pid_t got;
        while ((got = wait4(pid_, &status, 0, &usage)) < 0 && errno == EINTR) {
        }
        if (got != pid_) return std::nullopt;
        pid_ = -1;
        const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
        return std::pair{status, seconds(usage.ru_utime) + seconds(usage.ru_stime)};
    }

private:
    pid_t pid_;
};

std::size_t resident_bytes(pid_t pid) {
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    if (!(statm >> size >> resident)) return 0;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::string ended_why(int status, double cpu, const RendererLimits& limits) {
    if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
            case kRendererPastBudget:
                return "wrote past its output budget";
            case kRendererOutOfMemory:
                return "ran out of memory";
            default:
                return "failed with exit status " + std::to_string(WEXITSTATUS(status));
        }
    }
    if (WIFSIGNALED(status)) {
        if (WTERMSIG(status) == SIGXCPU || (WTERMSIG(status) == SIGKILL && cpu >= limits.cpu_seconds)) {
            return "ran out of processor time";
        }
        return "was killed by signal " + std::to_string(WTERMSIG(status));
    }
    return "ended in an unknown way";
}

}  // namespace

RendererLimits renderer_limits(std::size_t document_bytes) {
    RendererLimits limits;
    limits.cpu_seconds = kSlowdown;
    limits.memory_bytes = kMemoryScale * (kMemoryBase + kMemoryPerByte * document_bytes);
    limits.output_bytes = kOutputBase + kOutputPerByte * document_bytes;
    // A loaded machine gives the renderer a share of a core.
    limits.wall_seconds = 10.0 * limits.cpu_seconds + 10.0;
    return limits;
}

std::optional<std::filesystem::path> renderer_for(const std::filesystem::path& executable) {
    if (!executable.has_parent_path()) return std::nullopt;
    const std::filesystem::path bin = executable.parent_path();
    if (auto beside = renderer_in(bin)) return beside;
    if (!bin.has_parent_path() || bin == bin.parent_path()) return std::nullopt;
    return renderer_in(bin.parent_path() / kHelperFolder);
}

std::optional<std::filesystem::path> find_renderer() {
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return renderer_for(executable);
}

std::expected<std::string, std::string> run_renderer(std::string_view request, const RendererLimits& limits) {
    const std::optional<std::filesystem::path> program = limits.program ? limits.program : find_renderer();
    if (!program) return std::unexpected("is not installed");

    // A socket rather than pipes: a renderer that ends without reading its
    // request must not raise SIGPIPE in this process.
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return std::unexpected("could not be started");
    UniqueFd ours(pair[0]);
    UniqueFd theirs(pair[1]);
    platform::SpawnPlan plan;
    plan.argv = {program->string()};
    plan.stdio = {theirs.get(), theirs.get(), STDERR_FILENO};
    plan.env = renderer_environment();
    plan.own_group = true;
    const std::expected<pid_t, int> pid = platform::spawn_program(plan);
    if (!pid) return std::unexpected("could not be started");
    Child child(*pid);
    theirs.reset();
    const UniqueFd exited(static_cast<int>(syscall(SYS_pidfd_open, child.pid(), 0)));

    // The limits are in place before the renderer has its request, and so
    // before it reads any of the document.
    const rlimit cpu{limits.cpu_seconds, limits.cpu_seconds + 1};
    const rlimit data{limits.memory_bytes, limits.memory_bytes};
    // A renderer stopped by its processor time leaves no core file.
    const rlimit core{0, 0};
    if (!exited || prlimit(child.pid(), RLIMIT_CPU, &cpu, nullptr) != 0 ||
        prlimit(child.pid(), RLIMIT_CORE, &core, nullptr) != 0 ||
        (kLimitDataSegment && prlimit(child.pid(), RLIMIT_DATA, &data, nullptr) != 0)) {
        return std::unexpected("could not be limited");
    }
    if (fcntl(ours.get(), F_SETFL, O_NONBLOCK) != 0) return std::unexpected("could not be started");

    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.wall_seconds));
    Clock::time_point next_watch = Clock::now() + kWatchInterval;
    std::string out;
    std::size_t sent = 0;
    bool sending = true;
    bool reading = true;
    bool ended = false;
    char buffer[64 * 1024];
    while (reading || !ended) {
        pollfd fds[2] = {{ours.get(), 0, 0}, {ended ? -1 : exited.get(), POLLIN, 0}};
        if (reading) fds[0].events |= POLLIN;
        if (sending) fds[0].events |= POLLOUT;
        if (poll(fds, 2, static_cast<int>(kWatchInterval.count())) < 0 && errno != EINTR) {
            return std::unexpected("could not be watched");
        }
        if (sending && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = send(ours.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) sent += static_cast<std::size_t>(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || sent == request.size()) {
                sending = false;
                shutdown(ours.get(), SHUT_WR);
            }
        }
        if (reading && (fds[0].revents & (POLLIN | POLLERR | POLLHUP))) {
            const ssize_t n = recv(ours.get(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) {
                if (out.size() + static_cast<std::size_t>(n) > limits.output_bytes) return std::unexpected("wrote past its output budget");
                out.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                reading = false;
            }
        }
        if (fds[1].revents & POLLIN) {
            ended = true;
            // What the renderer wrote before it ended is still to be read.
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline) return std::unexpected("ran past its time");
        if (now >= next_watch) {
            next_watch = now + kWatchInterval;
            if (!ended && resident_bytes(child.pid()) > limits.memory_bytes) {
                return std::unexpected("used more memory than it may");
            }
        }
    }
    const auto status = child.reap();
    if (!status) return std::unexpected("could not be watched");
    if (!WIFEXITED(status->first) || WEXITSTATUS(status->first) != 0) {
        return std::unexpected(ended_why(status->first, status->second, limits));
    }
    return out;
}

}  // namespace tolvarin::share
