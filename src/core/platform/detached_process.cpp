#include "core/platform/detached_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace tolvarin::storage {
namespace {

class SpawnFileActions {
public:
    SpawnFileActions() : ok_(posix_spawn_file_actions_init(&actions_) == 0) {}
    ~SpawnFileActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnFileActions(const SpawnFileActions&) = delete;
    SpawnFileActions& operator=(const SpawnFileActions&) = delete;

    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    bool ok_;
};

class SpawnAttributes {
public:
    SpawnAttributes() : ok_(posix_spawnattr_init(&attr_) == 0) {}
    ~SpawnAttributes() {
        if (ok_) posix_spawnattr_destroy(&attr_);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;

    bool ok() const { return ok_; }
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_;
    bool ok_;
};

int quiet_file_actions(SpawnFileActions& actions) {
    if (!actions.ok()) return ENOMEM;
    if (int err = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0)) return err;
    if (int err = posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0)) return err;
    if (int err = posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0)) return err;
    // Libraries in this process open descriptors without O_CLOEXEC; closing
    // everything above stderr in the child keeps them out of it either way.
    return posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
}

int clean_signal_attributes(SpawnAttributes& attr) {
    if (!attr.ok()) return ENOMEM;
    // The calling worker thread may block signals and the process may ignore
    // SIGPIPE; the child starts with neither.
    sigset_t none;
    sigemptyset(&none);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    if (int err = posix_spawnattr_setsigmask(attr.get(), &none)) return err;
    if (int err = posix_spawnattr_setsigdefault(attr.get(), &pipe)) return err;
    return posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (pid_ > 0) run_detached(pid_);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        if (pid_ > 0) run_detached(pid_);
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

pid_t ChildProcess::release() { return std::exchange(pid_, -1); }

std::expected<ChildProcess, int> start_quiet(std::span<const std::string> argv) {
    if (argv.empty() || argv.front().empty()) return std::unexpected(EINVAL);

    SpawnFileActions actions;
    if (int err = quiet_file_actions(actions)) return std::unexpected(err);
    SpawnAttributes attr;
    if (int err = clean_signal_attributes(attr)) return std::unexpected(err);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    if (int err = posix_spawnp(&pid, args.front(), actions.get(), attr.get(), args.data(), environ))
        return std::unexpected(err);
    return ChildProcess(pid);
}

void run_detached(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the child stays unreaped until we exit; nothing
        // is reported, and the caller must not be made to wait for it.
    }
}

std::expected<void, int> start_detached(std::span<const std::string> argv) {
    auto child = start_quiet(argv);
    if (!child) return std::unexpected(child.error());
    run_detached(child->release());
    return {};
}

}  // namespace tolvarin::storage
