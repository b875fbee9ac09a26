/*
 * Forks a child and learns over a close-on-exec pipe whether its set-up worked. fork_reporting
 * blocks until the pipe has an answer: a whole int is the errno sent by fail_in_child, while end
 * of input means success. The parent must close its own write end before reading, or that end
 * would never come.
 */
#include "core/platform/reporting_fork.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "core/files/unique_fd.h"
#include "core/platform/signals_blocked.h"

namespace tolvarin::platform {

void fail_in_child(int report, int err) {
    while (::write(report, &err, sizeof err) < 0 && errno == EINTR) {
    }
    _exit(127);
}

std::expected<pid_t, int> fork_reporting(const std::function<void(int report)>& child) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(errno);
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    // With standard streams closed, pipe2 may answer 0 and 1; the write end then moves to 3 or
    // above, clear of any stream set-up in the child.
    if (write_end.get() <= STDERR_FILENO) {
        write_end = UniqueFd(::fcntl(write_end.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
        if (!write_end) return std::unexpected(errno);
    }

    pid_t pid;
    {
        const SignalsBlocked blocked;
        pid = ::fork();
        if (pid == 0) {
            child(write_end.get());
            _exit(127);
        }
    }
    if (pid < 0) return std::unexpected(errno);
    (void)write_end.close();

    int err = 0;
    ssize_t got;
    do {
        got = ::read(read_end.get(), &err, sizeof err);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof err)) {
        // The failed child is reaped here because the caller never gets its id.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(err);
    }
    return pid;
}

}  // namespace tolvarin::platform
