/*
 * Turns a SpawnPlan into a posix_spawn call. spawn_program checks the argument vector, passes
 * plans with die_with_parent to spawn_bound, and for the others builds file actions and attributes
 * before it starts the program. The two small classes own the C objects, which must stay alive
 * until the spawn call returns. Errors travel as plain errno values, and the first one stops the
 * start.
 */
#include "core/platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/bound_spawn.h"

extern char** environ;

namespace tolvarin::platform {
namespace {

class FileActions {
public:
    FileActions() : err_(posix_spawn_file_actions_init(&actions_)) {}
    ~FileActions() {
        // Only an object whose init succeeded may be destroyed.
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

// Adds the actions in the order in which the child runs them. The close comes last: a source such
// as descriptor 7 must still be open when it is copied onto 0, 1 or 2.
int plan_streams(FileActions& actions, const SpawnPlan& plan) {
    for (int target : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        const int source = plan.stdio[static_cast<std::size_t>(target)];
        // dup2 clears close-on-exec on the copy, which is the one the child
        // keeps.
        const int err = source == kNullDevice
                            ? posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null",
                                                               target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0)
                            : posix_spawn_file_actions_adddup2(actions.get(), source, target);
        if (err) return err;
    }
    if (plan.cwd) {
        if (int err = posix_spawn_file_actions_addchdir_np(actions.get(), plan.cwd->c_str())) return err;
    }
    // Libraries in this process open descriptors without O_CLOEXEC; closing
    // everything above the standard streams keeps them out of the child.
    return posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
}

int plan_attributes(Attributes& attr, const SpawnPlan& plan) {
    // The calling thread may block signals and the process ignores SIGPIPE;
    // the child starts with neither.
    sigset_t none;
    sigemptyset(&none);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    if (int err = posix_spawnattr_setsigmask(attr.get(), &none)) return err;
    if (int err = posix_spawnattr_setsigdefault(attr.get(), &pipe)) return err;
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // Group 0 makes the child lead a new group under its own id; another value, such as 4200,
    // makes it join that existing group.
    if (plan.own_group) {
        if (int err = posix_spawnattr_setpgroup(attr.get(), plan.group)) return err;
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    // The mask, the default actions and the group take effect only through these flags; a value
    // set without its flag is ignored.
    return posix_spawnattr_setflags(attr.get(), flags);
}

}  // namespace

std::expected<pid_t, int> spawn_program(const SpawnPlan& plan) {
    // Tested ahead of both routes, so the code below can use argv.front().
    if (plan.argv.empty() || plan.argv.front().empty()) return std::unexpected(EINVAL);
    // posix_spawn has no attribute for a parent-death signal, so these plans take another route.
    if (plan.die_with_parent) return spawn_bound(plan);

    FileActions actions;
    if (actions.error()) return std::unexpected(actions.error());
    if (int err = plan_streams(actions, plan)) return std::unexpected(err);
    Attributes attr;
    if (attr.error()) return std::unexpected(attr.error());
    if (int err = plan_attributes(attr, plan)) return std::unexpected(err);

    std::vector<char*> argv = pointers(plan.argv);
    std::vector<char*> env;
    if (plan.env) env = pointers(*plan.env);
    // A given environment replaces ours as a whole; nothing is merged into it.
    char** envp = plan.env ? env.data() : environ;

    pid_t pid = -1;
    // Both calls return the error number rather than setting errno. posix_spawnp searches our own
    // PATH, not one given in plan.env.
    const int err = plan.search_path ? posix_spawnp(&pid, argv.front(), actions.get(), attr.get(), argv.data(), envp)
                                     : posix_spawn(&pid, argv.front(), actions.get(), attr.get(), argv.data(), envp);
    if (err) return std::unexpected(err);
    return pid;
}

}  // namespace tolvarin::platform
