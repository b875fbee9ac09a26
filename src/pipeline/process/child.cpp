#include "pipeline/process/child.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

extern char** environ;

namespace tolvarin::process {
namespace {

class FileActions {
public:
    FileActions() : err_(posix_spawn_file_actions_init(&actions_)) {}
    ~FileActions() {
        if (err_ == 0) posix_spawn_file_actions_destroy(&actions_);
    }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;

    int error() const { return err_; }
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
    int err_;
};

class Attributes {
public:
    Attributes() : err_(posix_spawnattr_init(&attr_)) {}
    ~Attributes() {
        if (err_ == 0) posix_spawnattr_destroy(&attr_);
    }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    int error() const { return err_; }
    posix_spawnattr_t* get() { return &attr_; }

private:
    posix_spawnattr_t attr_;
    int err_;
};

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

std::expected<Pipe, int> make_pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Sets up one standard stream of the child. `child_end` is kept open until
// the spawn is done; `parent_end` receives the other end of a pipe.
int plan_stream(FileActions& actions, int target, Stdio mode, bool child_reads, UniqueFd& child_end,
                UniqueFd& parent_end) {
    if (mode == Stdio::Null) {
        return posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null", child_reads ? O_RDONLY : O_WRONLY,
                                                0);
    }
    auto pipe = make_pipe();
    if (!pipe) return pipe.error();
    if (child_reads) {
        child_end = std::move(pipe->read);
        parent_end = std::move(pipe->write);
    } else {
        child_end = std::move(pipe->write);
        parent_end = std::move(pipe->read);
    }
    // dup2 clears close-on-exec on the copy, which is the one the child keeps.
    return posix_spawn_file_actions_adddup2(actions.get(), child_end.get(), target);
}

int clean_signals(Attributes& attr) {
    // The calling thread may block signals and the process ignores SIGPIPE;
    // the child starts with neither.
    sigset_t none;
    sigemptyset(&none);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    if (int err = posix_spawnattr_setsigmask(attr.get(), &none)) return err;
    if (int err = posix_spawnattr_setsigdefault(attr.get(), &pipe)) return err;
    return posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

ExitStatus decode(int status) {
    if (WIFEXITED(status)) return ExitStatus{true, WEXITSTATUS(status), 0};
    if (WIFSIGNALED(status)) return ExitStatus{false, 0, WTERMSIG(status)};
    return ExitStatus{};
}

std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
    out.push_back(nullptr);
    return out;
}

}  // namespace

Child::~Child() { kill_and_reap(); }

Child::Child(Child&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        kill_and_reap();
        pid_ = std::exchange(other.pid_, -1);
    }
    return *this;
}

std::expected<std::optional<ExitStatus>, int> Child::try_wait() {
    if (pid_ <= 0) return std::unexpected(ECHILD);
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid_, &status, WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        const int err = errno;
        pid_ = -1;
        return std::unexpected(err);
    }
    if (got == 0) return std::optional<ExitStatus>();
    pid_ = -1;
    return std::optional<ExitStatus>(decode(status));
}

std::expected<ExitStatus, int> Child::wait() {
    if (pid_ <= 0) return std::unexpected(ECHILD);
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    const int err = errno;
    pid_ = -1;
    if (got < 0) return std::unexpected(err);
    return decode(status);
}

int Child::kill() {
    if (pid_ <= 0) return ESRCH;
    return ::kill(pid_, SIGKILL) == 0 ? 0 : errno;
}

int kill_group(pid_t group) {
    if (group <= 0) return ESRCH;
    return ::kill(-group, SIGKILL) == 0 ? 0 : errno;
}

void Child::kill_and_reap() noexcept {
    if (pid_ <= 0) return;
    kill();
    (void)wait();
}

std::expected<Spawned, int> spawn(const SpawnOptions& options) {
    if (options.program.empty()) return std::unexpected(ENOENT);

    FileActions actions;
    if (actions.error()) return std::unexpected(actions.error());
    Attributes attr;
    if (attr.error()) return std::unexpected(attr.error());
    if (int err = clean_signals(attr)) return std::unexpected(err);
    if (options.own_group) {
        short flags = 0;
        if (int err = posix_spawnattr_getflags(attr.get(), &flags)) return std::unexpected(err);
        if (int err = posix_spawnattr_setpgroup(attr.get(), 0)) return std::unexpected(err);
        if (int err = posix_spawnattr_setflags(attr.get(), static_cast<short>(flags | POSIX_SPAWN_SETPGROUP)))
            return std::unexpected(err);
    }

    Spawned spawned;
    UniqueFd child_in, child_out, child_err;
    if (int err = plan_stream(actions, STDIN_FILENO, options.in, true, child_in, spawned.in))
        return std::unexpected(err);
    if (int err = plan_stream(actions, STDOUT_FILENO, options.out, false, child_out, spawned.out))
        return std::unexpected(err);
    if (int err = plan_stream(actions, STDERR_FILENO, options.err, false, child_err, spawned.err))
        return std::unexpected(err);
    if (options.cwd) {
        if (int err = posix_spawn_file_actions_addchdir_np(actions.get(), options.cwd->c_str()))
            return std::unexpected(err);
    }
    // Libraries in this process open descriptors without O_CLOEXEC; closing
    // everything above the standard streams keeps them out of the child.
    if (int err = posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1))
        return std::unexpected(err);

    std::vector<std::string> argv;
    argv.reserve(options.args.size() + 1);
    argv.push_back(options.program.string());
    argv.insert(argv.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv_ptrs = pointers(argv);

    std::vector<char*> env_ptrs;
    if (options.env) env_ptrs = pointers(*options.env);
    char** envp = options.env ? env_ptrs.data() : environ;

    pid_t pid = -1;
    if (int err = posix_spawn(&pid, argv.front().c_str(), actions.get(), attr.get(), argv_ptrs.data(), envp))
        return std::unexpected(err);
    spawned.child = Child(pid);
    return spawned;
}

}  // namespace tolvarin::process
