#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <type_traits>

// One run of a benchmark's side in a child process of its own, forked once
// the input is made: a fresh state for every run, a memory limit that a
// hostile input meets instead of the machine, and a time limit past which
// the child is stopped.
namespace tolvarin::bench {

// This process's resident size in megabytes.
inline double resident_megabytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return 0;
    unsigned long size = 0;
    unsigned long resident = 0;
    const bool read = std::fscanf(statm, "%lu %lu", &size, &resident) == 2;
    std::fclose(statm);
    return read ? static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// `work` answers the run's figures (a plain record, handed back through a
// pipe); nothing when the child failed or ran past `limit` seconds.
template <class Work>
auto run_forked(Work&& work, double limit, rlim_t memory_limit) -> std::optional<std::invoke_result_t<Work&>> {
    using Figures = std::invoke_result_t<Work&>;
    static_assert(std::is_trivially_copyable_v<Figures>);
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return std::nullopt;
    }
    if (pid == 0) {
        close(fds[0]);
        const rlimit memory{memory_limit, memory_limit};
        setrlimit(RLIMIT_AS, &memory);
        const Figures figures = work();
        const bool written = write(fds[1], &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    pollfd ready{fds[0], POLLIN, 0};
    std::optional<Figures> figures;
    if (poll(&ready, 1, static_cast<int>(limit * 1000)) == 1) {
        Figures read_figures;
        if (read(fds[0], &read_figures, sizeof read_figures) == static_cast<ssize_t>(sizeof read_figures))
            figures = read_figures;
    }
    close(fds[0]);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return figures;
}

}  // namespace tolvarin::bench
