#pragma once

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

// Runs a reference tool for a benchmark (ffmpeg, ripgrep) with its standard
// output thrown away, and takes its costs from the kernel's account of the
// child, so that its process start is counted the same way every time.
namespace tolvarin::bench {

struct ChildRun {
    double wall = 0;  // seconds
    double cpu = 0;   // seconds of CPU over all of its threads
    int exit_code = 0;
};

// Nothing when the tool could not be started or did not exit by itself.
inline std::optional<ChildRun> run_child(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    const double start = now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return std::nullopt;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status)) return std::nullopt;
    const auto tv = [](timeval v) { return static_cast<double>(v.tv_sec) + static_cast<double>(v.tv_usec) * 1e-6; };
    return ChildRun{now() - start, tv(usage.ru_utime) + tv(usage.ru_stime), WEXITSTATUS(status)};
}

}  // namespace tolvarin::bench
