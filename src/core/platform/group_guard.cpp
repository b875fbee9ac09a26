#include "core/platform/group_guard.h"

#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

#include "core/platform/reporting_fork.h"

namespace tolvarin::platform {
namespace {

// What the kernel sends the guard when the thread that started it ends.
constexpr int kStarterGone = SIGTERM;

// The guard's whole life, in a copy of the program. Every signal stays
// blocked, as the fork left them, so it waits for its one signal rather than
// dying of it (or of one meant for the program).
[[noreturn]] void guard(pid_t starter, int report) {
    // Its own group first: until then "our group" is the program's.
    if (::setpgid(0, 0) != 0) fail_in_child(report, errno);
    if (::prctl(PR_SET_PDEATHSIG, kStarterGone) != 0) fail_in_child(report, errno);
    // A program that ended before the request sent no signal.
    if (::getppid() != starter) ::kill(0, SIGKILL);
    // Nothing of the program's stays open in it; the report's end without
    // a word says it is in place.
    (void)::close_range(0, ~0U, 0);

    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, kStarterGone);
    while (::sigwaitinfo(&wanted, nullptr) < 0) {
    }
    ::kill(0, SIGKILL);
    _exit(0);
}

}  // namespace

std::expected<pid_t, int> start_group_guard() {
    const pid_t starter = ::getpid();
    return fork_reporting([starter](int report) { guard(starter, report); });
}

}  // namespace tolvarin::platform
