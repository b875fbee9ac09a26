#pragma once

#include <sys/types.h>

#include <array>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvarin::platform {

// A standard stream of the child that goes to the null device.
inline constexpr int kNullDevice = -1;

// How one child program is started; never through a shell.
struct SpawnPlan {
    // argv[0] names the program; the whole vector is its argument vector.
    std::vector<std::string> argv;
    // Look argv[0] up on PATH; else it is started as given.
    bool search_path = false;
    // Every "NAME=value" entry of the child's environment; nothing: ours.
    std::optional<std::vector<std::string>> env;
    // The child's working folder; nothing: ours.
    std::optional<std::filesystem::path> cwd;
    // The child's standard input, output and error, in that order: a
    // descriptor of ours that the child gets a copy of, or kNullDevice.
    std::array<int, 3> stdio{kNullDevice, kNullDevice, kNullDevice};
    // In a process group apart from ours: a new one that the child leads
    // (its id is the child's id), or `group`, one of our children's.
    bool own_group = false;
    pid_t group = 0;
    // The kernel kills the child when the thread that starts it ends, the
    // process included, even by SIGKILL. Start such a child only on a
    // thread that lives as long as the child may.
    bool die_with_parent = false;
};

// Starts the program. The child gets none of our descriptors besides its
// three standard streams, no blocked signals and the default action for
// SIGPIPE. Answers the child's id once it runs the program, or the errno of
// the start (EINVAL for an empty argument vector, ENOENT for a program that
// is not found).
std::expected<pid_t, int> spawn_program(const SpawnPlan& plan);

}  // namespace tolvarin::platform
