#include "core/platform/outliving_removal.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/files/unique_fd.h"
#include "core/platform/signals_blocked.h"

namespace tolvarin::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The remover's whole life, in a copy of the program: system calls only,
// on texts made before the fork. Every signal stays blocked, as the fork
// left them. `done` closes as it ends.
[[noreturn]] void remove_in_child(const std::vector<std::string>& paths, int done) {
    // A session of its own, left at once by its second fork, so that it
    // neither waits as a child of ours nor belongs to a terminal.
    (void)::setsid();
    const pid_t remover = ::fork();
    if (remover != 0) _exit(remover < 0 ? 1 : 0);
    (void)::close_range(0, static_cast<unsigned>(done) - 1, 0);
    (void)::close_range(static_cast<unsigned>(done) + 1, ~0U, 0);
    for (const std::string& path : paths) (void)::unlink(path.c_str());
    _exit(0);
}

// Waits for the end of `fd`'s input until `deadline`.
bool ended_by(int fd, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        char byte;
        const ssize_t got = ::read(fd, &byte, 1);
        if (got == 0) return true;
        if (got < 0 && errno != EINTR && errno != EAGAIN) return false;
    }
}

}  // namespace

bool remove_outliving(const std::vector<std::filesystem::path>& paths, std::chrono::milliseconds wait) {
    if (paths.empty()) return true;
    std::vector<std::string> texts;
    texts.reserve(paths.size());
    for (const auto& path : paths) texts.push_back(path.native());
    const Clock::time_point deadline = Clock::now() + wait;

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    // The remover keeps only this end, which must not be its standard input.
    if (write_end.get() == 0) {
        write_end = UniqueFd(::fcntl(write_end.get(), F_DUPFD_CLOEXEC, 1));
        if (!write_end) return false;
    }

    pid_t first;
    {
        const SignalsBlocked blocked;
        first = ::fork();
        if (first == 0) remove_in_child(texts, write_end.get());
    }
    if (first < 0) return false;
    (void)write_end.close();
    // The first child only starts the remover and ends.
    int status = 0;
    while (::waitpid(first, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    return ended_by(read_end.get(), deadline);
}

}  // namespace tolvarin::platform
