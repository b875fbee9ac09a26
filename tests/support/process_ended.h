#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "support/temp_dir.h"

namespace tolvarin::test {

// True once the process is gone or a zombie that only waits for its parent
// (a killed grandchild is reaped by whoever adopted it, possibly never);
// false when it is still running after `within`.
inline bool process_ended(pid_t pid, std::chrono::milliseconds within = std::chrono::seconds(30)) {
    using namespace std::chrono_literals;
    for (auto until = std::chrono::steady_clock::now() + within;;) {
        if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
        const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t paren = stat.rfind(')');
        if (paren != std::string::npos && stat.compare(paren, 3, ") Z") == 0) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
}

}  // namespace tolvarin::test
