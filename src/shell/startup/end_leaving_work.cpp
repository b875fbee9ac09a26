#include "shell/startup/end_leaving_work.h"

#include <X11/Xlib.h>
#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "core/files/write_gate.h"

namespace tolvarin::shell {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};

// A thread that meets its display connection ended in the moment before the
// process ends waits for that end (the toolkit's own handler would end the
// process at once, with status 1).
int wait_for_the_end(Display*) {
    for (;;) pause();
}

}  // namespace

void end_connections() {
    std::unique_ptr<DIR, DirCloser> fds(opendir("/proc/self/fd"));
    if (!fds) return;
    const int own = dirfd(fds.get());
    while (const dirent* entry = readdir(fds.get())) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        const int fd = static_cast<int>(number);
        if (end == entry->d_name || *end != '\0' || fd <= STDERR_FILENO || fd == own) continue;
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode)) (void)shutdown(fd, SHUT_RDWR);
    }
}

void end_leaving_work_running(const std::vector<JoinedSpawner::StillRunning>& left, int status,
                              std::move_only_function<void()> last) {
    // First: what runs on meets the end below (its connection ended, its
    // engine killed) and must record none of it.
    atomic::close_writes();
    std::fprintf(stderr, "%s\n", still_running_text(left).c_str());
    // Only the log (a stream that a stuck thread writes holds its lock),
    // and before the connections end: it may be a socket of the session's
    // journal, which stays.
    std::fflush(stdout);
    std::fflush(stderr);
    XSetIOErrorHandler(wait_for_the_end);
    end_connections();
    if (last) {
        try {
            last();
        } catch (...) {
            // The end goes on whatever the last step met.
        }
        std::fflush(stderr);
    }
    _exit(status);
}

}  // namespace tolvarin::shell
