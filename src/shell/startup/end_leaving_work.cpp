#include "shell/startup/end_leaving_work.h"

#include <unistd.h>

#include <cstdio>

namespace tolvarin::shell {

void end_leaving_work_running(const std::vector<JoinedSpawner::StillRunning>& left, int status) {
    std::fprintf(stderr, "%s\n", still_running_text(left).c_str());
    // Only the log: a stream that a stuck thread writes holds its lock.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(status);
}

}  // namespace tolvarin::shell
