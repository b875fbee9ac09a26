#include "core/platform/bound_spawn.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>

#include "core/platform/reporting_fork.h"

extern char** environ;

namespace tolvarin::platform {
namespace {

// Everything the child reads between the fork and the exec, prepared
// before the fork: the child only makes system calls that are safe there.
struct Prepared {
    std::vector<char*> argv;
    char** envp = nullptr;
    const char* cwd = nullptr;
    std::array<int, 3> stdio{kNullDevice, kNullDevice, kNullDevice};
    bool search_path = false;
    bool own_group = false;
    pid_t group = 0;
    pid_t parent = 0;
    int report = -1;  // the write end of the pipe that carries a failure's errno
};

// Moves a descriptor that the child must keep above the standard streams,
// so that placing one stream never overwrites the source of another.
int above_streams(int fd) {
    if (fd > STDERR_FILENO) return fd;
    return ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

[[noreturn]] void run_child(const Prepared& p) {
    // Asked for first, then checked: a parent that ended before the request
    // sends no signal any more, and the child has been handed to another
    // process.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail_in_child(p.report, errno);
    if (::getppid() != p.parent) _exit(127);
    if (p.own_group && ::setpgid(0, p.group) != 0) fail_in_child(p.report, errno);

    // Handlers of ours would run in the child until the exec; every caught
    // signal goes back to its default, as does SIGPIPE, which we ignore.
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0) continue;
        if (sig == SIGPIPE || (current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN)) {
            struct sigaction plain {};
            plain.sa_handler = SIG_DFL;
            sigemptyset(&plain.sa_mask);
            (void)::sigaction(sig, &plain, nullptr);
        }
    }

    int sources[3];
    for (int target : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        int fd = p.stdio[static_cast<std::size_t>(target)];
        if (fd == kNullDevice)
            fd = ::open("/dev/null", (target == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
        if (fd >= 0) fd = above_streams(fd);
        if (fd < 0) fail_in_child(p.report, errno);
        sources[target] = fd;
    }
    // dup2 clears close-on-exec on the copy, which is the one the child keeps.
    for (int target : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::dup2(sources[target], target) < 0) fail_in_child(p.report, errno);
    }
    if (p.cwd && ::chdir(p.cwd) != 0) fail_in_child(p.report, errno);
    // Libraries in this process open descriptors without O_CLOEXEC; none
    // of them reaches the program. The report pipe stays open until the
    // exec closes it.
    if (::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) fail_in_child(p.report, errno);

    sigset_t none;
    sigemptyset(&none);
    (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (p.search_path) {
        ::execvpe(p.argv.front(), p.argv.data(), p.envp);
    } else {
        ::execve(p.argv.front(), p.argv.data(), p.envp);
    }
    fail_in_child(p.report, errno);
}

}  // namespace

std::vector<char*> pointers(const std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
    out.push_back(nullptr);
    return out;
}

std::expected<pid_t, int> spawn_bound(const SpawnPlan& plan) {
    if (plan.argv.empty() || plan.argv.front().empty()) return std::unexpected(EINVAL);

    const std::string cwd = plan.cwd ? plan.cwd->string() : std::string();
    std::vector<char*> env;
    if (plan.env) env = pointers(*plan.env);
    Prepared p;
    p.argv = pointers(plan.argv);
    p.envp = plan.env ? env.data() : environ;
    p.cwd = plan.cwd ? cwd.c_str() : nullptr;
    p.stdio = plan.stdio;
    p.search_path = plan.search_path;
    p.own_group = plan.own_group;
    p.group = plan.group;
    p.parent = ::getpid();
    // The pipe ends without a word when the exec succeeded; else it carries
    // the errno of the step that failed.
    return fork_reporting([&p](int report) {
        p.report = report;
        run_child(p);
    });
}

}  // namespace tolvarin::platform
