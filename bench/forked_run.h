#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "paired_runs.h"

// One run of a benchmark's side in a child process forked after the inputs
// are made: a fresh state for every run, and a side that takes minutes or
// gigabytes on an input is stopped (by the time limit, or by a memory limit
// that it meets instead of the machine) without ending the benchmark.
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

// Runs `work` in the child and answers what it answered (plain bytes, sent
// back through a pipe); nothing when the child failed or had not answered
// within `limit` seconds. The child's address space is held to
// `memory_limit` bytes. The child is killed and reaped either way.
template <class Work>
auto run_forked(Work&& work, double limit, rlim_t memory_limit = RLIM_INFINITY)
    -> std::optional<std::invoke_result_t<Work&>> {
    using Answer = std::invoke_result_t<Work&>;
    static_assert(std::is_trivially_copyable_v<Answer>);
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
        if (memory_limit != RLIM_INFINITY) {
            const rlimit memory{memory_limit, memory_limit};
            setrlimit(RLIMIT_AS, &memory);
        }
        const Answer answer = work();
        const bool written = write(fds[1], &answer, sizeof answer) == static_cast<ssize_t>(sizeof answer);
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    pollfd ready{fds[0], POLLIN, 0};
    std::optional<Answer> answer;
    if (poll(&ready, 1, static_cast<int>(limit * 1000)) == 1) {
        Answer read_answer;
        if (read(fds[0], &read_answer, sizeof read_answer) == static_cast<ssize_t>(sizeof read_answer)) {
            answer = read_answer;
        }
    }
    close(fds[0]);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    return answer;
}

// The median of one field over the runs of a side.
template <class Run>
double median_of(const std::vector<Run>& runs, double Run::*field) {
    std::vector<double> values;
    for (const Run& run : runs) values.push_back(run.*field);
    return median(values);
}

// That median times `scale` as a figure to print; "> N" (the limit in
// milliseconds) for a side stopped past it.
template <class Run>
std::string figure(const std::vector<Run>& runs, bool stopped, double Run::*field, double limit, double scale = 1000) {
    if (stopped) return "> " + std::to_string(static_cast<int>(limit * 1000));
    char out[32];
    std::snprintf(out, sizeof out, "%.1f", median_of(runs, field) * scale);
    return out;
}

}  // namespace tolvarin::bench
