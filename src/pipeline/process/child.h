#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/files/unique_fd.h"

namespace tolvarin::process {

class Roster;

// How a child process ended.
struct ExitStatus {
    bool exited = false;  // by exiting, not by a signal
    int code = 0;         // the exit code when `exited`
    int signal = 0;       // the ending signal otherwise

    bool success() const { return exited && code == 0; }
    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// Where one of the child's standard streams goes.
enum class Stdio {
    Null,  // the null device
    Pipe,  // a pipe whose other end the parent gets
};

struct SpawnOptions {
    std::filesystem::path program;  // started as given: no search on PATH
    std::vector<std::string> args;  // the arguments after the program itself
    // Every "NAME=value" entry of the child's environment; nothing: ours.
    std::optional<std::vector<std::string>> env;
    // The child's working folder; nothing: ours.
    std::optional<std::filesystem::path> cwd;
    Stdio in = Stdio::Null;
    Stdio out = Stdio::Null;
    Stdio err = Stdio::Null;
    // In a process group of its own, so that everything it starts ends with
    // it. The child leads the group; with die_with_parent a guard leads it,
    // which ends the group with the program too.
    bool own_group = false;
    // Killed by the kernel when the thread that starts it ends, and with the
    // program even when that is killed. Only for a thread that lives as long
    // as the child may (LiveChildren starts its children on one).
    bool die_with_parent = false;
};

// A started child process that nobody has reaped yet. Dropping it kills the
// child and waits for it, so no path leaves a process running or a zombie
// behind.
//
// A child in a process group of its own takes the group with it: what is
// left in the group is killed before the child is reaped, while the group's
// leader (the child, or its guard, reaped after it) is unreaped and the id
// names our group and no other. From the leader's reaping on, a new group
// may take that id, and a kill of it would reach a stranger.
class Child {
public:
    Child() = default;
    // `roster`, when given, lists the child until the moment before it is
    // reaped.
    explicit Child(pid_t pid, std::shared_ptr<Roster> roster = nullptr);
    // A child in the process group `group` of its own, which it leads or
    // whose leader is `guard` (platform::start_group_guard), reaped with it.
    static Child in_group(pid_t pid, pid_t group, pid_t guard, std::shared_ptr<Roster> roster = nullptr);
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    // The status when the child has ended (it is reaped then), nothing while
    // it runs, or the errno of asking. After an error the child counts as
    // lost: it is neither killed nor waited for any more, since its id may
    // already name another process.
    std::expected<std::optional<ExitStatus>, int> try_wait();
    // Blocks until the child ends.
    std::expected<ExitStatus, int> wait();
    // Sends SIGKILL, to the whole group when the child has one of its own;
    // does nothing once the child is reaped. Answers the errno.
    int kill();

private:
    void kill_and_reap() noexcept;
    // Reaps the child, which has ended, once it is off the roster and its
    // group is killed.
    std::expected<ExitStatus, int> reap();
    void lose();
    // Kills and reaps the group's guard; its id is ours until then.
    void end_guard() noexcept;

    pid_t pid_ = -1;   // -1 once reaped or lost
    pid_t group_ = 0;  // its group of its own, or 0
    pid_t guard_ = -1;
    std::shared_ptr<Roster> roster_;
};

// A started child with the parent's ends of the pipes that were asked for.
// The ends close on exec, so later children do not inherit them.
struct Spawned {
    Child child;
    UniqueFd in;   // write end of the child's standard input
    UniqueFd out;  // read end of its standard output
    UniqueFd err;  // read end of its standard error
};

// Starts a program with an argument vector, never through a shell. The child
// gets none of our descriptors besides its three standard streams, no
// blocked signals and the default action for SIGPIPE. Fails with the errno
// of the start (a program that is missing or cannot run included).
std::expected<Spawned, int> spawn(const SpawnOptions& options);

// As spawn, with the child listed in `roster` until it is reaped. Fails
// with ECANCELED once the roster has ended everything.
std::expected<Spawned, int> spawn_listed(const SpawnOptions& options, std::shared_ptr<Roster> roster);

}  // namespace tolvarin::process
