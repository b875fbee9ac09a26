#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace tolvarin::test {

// Ends a child of the test and reaps it: SIGTERM, and SIGKILL when it is
// still there after five seconds. A stopped child is continued first, since
// it cannot act on SIGTERM.
inline void end_process(pid_t pid) {
    using namespace std::chrono_literals;
    ::kill(pid, SIGCONT);
    ::kill(pid, SIGTERM);
    for (auto waited = 0ms; waited < 5s; waited += 10ms) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(10ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

}  // namespace tolvarin::test
