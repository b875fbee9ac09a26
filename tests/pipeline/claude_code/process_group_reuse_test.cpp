// The command-line writer ends its tool's process group while the group's
// leader is not yet reaped. From the reaping on, the leader's id may name a
// new group of another program, and a kill of "the tool's group" would
// reach it. Shown with a tool that leads its group itself (in the program a
// guard leads it, reaped after the tool), in a user and pid namespace of the
// test's own, where a process may choose the id of its next child, so a
// stranger takes the id the moment it is free.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <linux/sched.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "pipeline/claude_code/fake_claude.h"
#include "pipeline/claude_code/process_runner.h"

namespace tolvarin::pipeline::claude_code {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the namespace's first process ends with.
enum Outcome : int {
    kStrangerLived = 0,
    kStrangerKilled = 1,
    kToolNeverRan = 2,
    kNoStranger = 3,
    kRunFailed = 4,
    kNoNamespace = 77,
};

bool write_text(const std::string& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// A child with the id `pid` that leads a group of that id and waits; -1
// while the id is still taken.
pid_t stranger_with_id(pid_t pid) {
    clone_args args{};
    args.exit_signal = SIGCHLD;
    args.set_tid = reinterpret_cast<std::uint64_t>(&pid);
    args.set_tid_size = 1;
    const long got = ::syscall(SYS_clone3, &args, sizeof args);
    if (got == 0) {
        ::setpgid(0, 0);
        for (;;) ::pause();
    }
    return got < 0 ? -1 : static_cast<pid_t>(got);
}

// The namespace's first process: runs the tool through the writer's runner,
// and once the tool is reaped starts a stranger with its id. The tool
// leaves a helper of its own session holding its output, so the run waits
// for the end of that output until its limit.
[[noreturn]] void first_process(const test::FakeClaude& claude) {
    auto network = std::make_shared<proxy::Network>([] { return proxy::SystemProxy{}; });
    ProcessRunner runner(network, "https://api.anthropic.com");
    bool ran = false;
    std::thread run([&] { ran = runner.run({}, "", 3s).has_value(); });

    const auto deadline = Clock::now() + 20s;
    pid_t tool = -1;
    while (tool <= 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        try {
            tool = claude.pid();
        } catch (...) {
        }
    }
    if (tool <= 0) _exit(kToolNeverRan);
    while (!(::kill(tool, 0) != 0 && errno == ESRCH) && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    pid_t stranger = -1;
    while (stranger <= 0 && Clock::now() < deadline) {
        stranger = stranger_with_id(tool);
        if (stranger <= 0) std::this_thread::sleep_for(1ms);
    }
    run.join();
    if (stranger <= 0) _exit(kNoStranger);
    if (!ran) _exit(kRunFailed);
    const bool killed = ::waitpid(stranger, nullptr, WNOHANG) == stranger;
    // The namespace's other processes end with this one.
    _exit(killed ? kStrangerKilled : kStrangerLived);
}

TEST(ProcessRunner, EndsTheToolsGroupBeforeItsIdCanNameAnother) {
    // The helper leaves the group before the tool exits: one still in it
    // would go with the group, or hold its id.
    test::FakeClaude claude("", 0,
                            "printf done\n"
                            "setsid sh -c 'echo > \"$0/left\"; exec sleep 300' \"$rec\" </dev/null 2>/dev/null &\n"
                            "while [ ! -e \"$rec/left\" ]; do sleep 0.01; done\n"
                            "exit 0\n");
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t outer = ::fork();
    ASSERT_GE(outer, 0);
    if (outer == 0) {
        // A copy of this test with one thread: the namespaces may be made.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) _exit(kNoNamespace);
        if (!write_text("/proc/self/setgroups", "deny") ||
            !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            _exit(kNoNamespace);
        const pid_t first = ::fork();
        if (first < 0) _exit(kNoNamespace);
        if (first == 0) first_process(claude);
        int status = 0;
        while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(outer, &status, 0), outer);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == kNoNamespace) GTEST_SKIP() << "no user and pid namespace can be made here";
    EXPECT_EQ(WEXITSTATUS(status), kStrangerLived)
        << "1: the stranger that took the tool's id was killed; 2: the tool never ran; 3: no stranger; 4: the "
           "run failed";
}

}  // namespace
}  // namespace tolvarin::pipeline::claude_code
