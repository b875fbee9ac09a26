#include "pipeline/process/child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/platform/group_guard.h"
#include "core/platform/spawn.h"
#include "pipeline/process/roster.h"

namespace tolvarin::process {
namespace {

struct Pipe {
    UniqueFd read;
    UniqueFd write;
};

std::expected<Pipe, int> make_pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Makes the pipe of one standard stream that asks for one: `child_end`
// (kept open until the spawn is done) goes to the child, the other end to
// the parent.
int plan_stream(Stdio mode, bool child_reads, UniqueFd& child_end, UniqueFd& parent_end) {
    if (mode == Stdio::Null) return 0;
    auto pipe = make_pipe();
    if (!pipe) return pipe.error();
    if (child_reads) {
        child_end = std::move(pipe->read);
        parent_end = std::move(pipe->write);
    } else {
        child_end = std::move(pipe->write);
        parent_end = std::move(pipe->read);
    }
    return 0;
}

int child_side(const UniqueFd& end) { return end.get() >= 0 ? end.get() : platform::kNullDevice; }

// A group's guard is ours until reaped: killing it by its id is safe.
void end_guard_process(pid_t guard) {
    (void)::kill(guard, SIGKILL);
    while (waitpid(guard, nullptr, 0) < 0 && errno == EINTR) {
    }
}

ExitStatus decode(int status) {
    if (WIFEXITED(status)) return ExitStatus{true, WEXITSTATUS(status), 0};
    if (WIFSIGNALED(status)) return ExitStatus{false, 0, WTERMSIG(status)};
    return ExitStatus{};
}

}  // namespace

Child::Child(pid_t pid, std::shared_ptr<Roster> roster) : pid_(pid), roster_(std::move(roster)) {}

Child Child::in_group(pid_t pid, pid_t group, pid_t guard, std::shared_ptr<Roster> roster) {
    Child child(pid, std::move(roster));
    child.group_ = group;
    child.guard_ = guard;
    return child;
}

Child::~Child() { kill_and_reap(); }

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), group_(std::exchange(other.group_, 0)),
      guard_(std::exchange(other.guard_, -1)), roster_(std::move(other.roster_)) {}

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        kill_and_reap();
        pid_ = std::exchange(other.pid_, -1);
        group_ = std::exchange(other.group_, 0);
        guard_ = std::exchange(other.guard_, -1);
        roster_ = std::move(other.roster_);
    }
    return *this;
}

void Child::end_guard() noexcept {
    if (guard_ <= 0) return;
    end_guard_process(std::exchange(guard_, -1));
}

void Child::lose() {
    if (roster_) roster_->forget_child(pid_);
    roster_.reset();
    pid_ = -1;
    // A group that a guard leads is ours while the guard is unreaped.
    if (guard_ > 0 && group_ == guard_) (void)::kill(-group_, SIGKILL);
    end_guard();
}

// The end is seen first and the child reaped only once it is off the roster
// and what is left of its group is killed: from the reaping on, its id may
// name another process or group, which no kill of ours must reach. A guard
// that leads the group goes last.
std::expected<ExitStatus, int> Child::reap() {
    if (group_ > 0) (void)::kill(-group_, SIGKILL);
    if (roster_) roster_->forget_child(pid_);
    roster_.reset();
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid_, &status, 0);
    } while (got < 0 && errno == EINTR);
    const int err = errno;
    pid_ = -1;
    end_guard();
    if (got < 0) return std::unexpected(err);
    return decode(status);
}

std::expected<std::optional<ExitStatus>, int> Child::try_wait() {
    if (pid_ <= 0) return std::unexpected(ECHILD);
    siginfo_t info{};
    int got;
    do {
        got = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        const int err = errno;
        lose();
        return std::unexpected(err);
    }
    if (info.si_pid == 0) return std::optional<ExitStatus>();
    auto status = reap();
    if (!status) return std::unexpected(status.error());
    return std::optional<ExitStatus>(*status);
}

std::expected<ExitStatus, int> Child::wait() {
    if (pid_ <= 0) return std::unexpected(ECHILD);
    siginfo_t info{};
    int got;
    do {
        got = waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        const int err = errno;
        lose();
        return std::unexpected(err);
    }
    return reap();
}

int Child::kill() {
    if (pid_ <= 0) return ESRCH;
    return ::kill(group_ > 0 ? -group_ : pid_, SIGKILL) == 0 ? 0 : errno;
}

void Child::kill_and_reap() noexcept {
    if (pid_ <= 0) return;
    kill();
    (void)wait();
}

std::expected<Spawned, int> spawn(const SpawnOptions& options) { return spawn_listed(options, nullptr); }

std::expected<Spawned, int> spawn_listed(const SpawnOptions& options, std::shared_ptr<Roster> roster) {
    if (options.program.empty()) return std::unexpected(ENOENT);

    Spawned spawned;
    UniqueFd child_in, child_out, child_err;
    if (int err = plan_stream(options.in, true, child_in, spawned.in)) return std::unexpected(err);
    if (int err = plan_stream(options.out, false, child_out, spawned.out)) return std::unexpected(err);
    if (int err = plan_stream(options.err, false, child_err, spawned.err)) return std::unexpected(err);

    platform::SpawnPlan plan;
    plan.argv.reserve(options.args.size() + 1);
    plan.argv.push_back(options.program.string());
    plan.argv.insert(plan.argv.end(), options.args.begin(), options.args.end());
    plan.env = options.env;
    plan.cwd = options.cwd;
    plan.stdio = {child_side(child_in), child_side(child_out), child_side(child_err)};
    plan.own_group = options.own_group;
    plan.die_with_parent = options.die_with_parent;
    // The parent-death signal reaches the child only; what it starts in its
    // group goes with the program through the guard, which is in place
    // before the child runs.
    pid_t guard = -1;
    if (options.own_group && options.die_with_parent) {
        auto started = platform::start_group_guard();
        if (!started) return std::unexpected(started.error());
        guard = *started;
        plan.group = guard;
    }
    auto pid = platform::spawn_program(plan);
    if (!pid) {
        if (guard > 0) end_guard_process(guard);
        return std::unexpected(pid.error());
    }
    const pid_t group = !options.own_group ? 0 : guard > 0 ? guard : *pid;
    if (roster && !roster->add_child(*pid, group)) {
        spawned.child = Child::in_group(*pid, group, guard);
        return std::unexpected(ECANCELED);
    }
    spawned.child = Child::in_group(*pid, group, guard, std::move(roster));
    return spawned;
}

}  // namespace tolvarin::process
