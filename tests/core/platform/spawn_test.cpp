#include "core/platform/spawn.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "support/temp_dir.h"

namespace tolvarin::platform {
namespace {

// Waits for the child; its exit code, or -1 when it did not exit normally.
int exit_code(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SpawnProgram, LooksOnPathOnlyWhenAsked) {
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        bool search_path;
        int error;  // 0: started
    };
    const Case cases[] = {
        {"a bare name on PATH", {"true"}, true, 0},
        {"a bare name started as given", {"true"}, false, ENOENT},
        {"a full path without the search", {"/bin/true"}, false, 0},
        {"no argument vector", {}, true, EINVAL},
        {"an empty program name", {""}, true, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpawnPlan plan;
        plan.argv = c.argv;
        plan.search_path = c.search_path;
        auto pid = spawn_program(plan);
        if (c.error != 0) {
            ASSERT_FALSE(pid.has_value());
            EXPECT_EQ(pid.error(), c.error);
            continue;
        }
        ASSERT_TRUE(pid.has_value()) << pid.error();
        EXPECT_EQ(exit_code(*pid), 0);
    }
}

// The caller blocks a signal and ignores SIGPIPE, as the program's worker
// threads do; the child must start with neither, and in its own group when
// asked. The child reads its own status: a shell that started a reader
// would show the reader its mask of the moment, which some shells fill
// while they start a command.
TEST(SpawnProgram, ChildStartsWithCleanSignalsAndItsOwnGroupWhenAsked) {
    test::TempDir dir;
    sigset_t blocked, old_mask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &old_mask), 0);
    struct sigaction ignore{}, old_pipe{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &old_pipe), 0);

    const int out = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    SpawnPlan plan;
    plan.argv = {"grep", "-E", "^Sig(Blk|Ign):", "/proc/self/status"};
    plan.search_path = true;
    plan.stdio = {kNullDevice, out, kNullDevice};
    plan.own_group = true;
    auto pid = spawn_program(plan);
    ::close(out);
    sigaction(SIGPIPE, &old_pipe, nullptr);
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    ASSERT_TRUE(pid.has_value()) << pid.error();
    // Until it is reaped the ended child keeps its group.
    siginfo_t ended{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(*pid), &ended, WEXITED | WNOWAIT), 0);
    EXPECT_EQ(getpgid(*pid), *pid);
    EXPECT_EQ(exit_code(*pid), 0);

    const std::string seen = test::read_file(dir / "out");
    EXPECT_NE(seen.find("SigBlk:\t0000000000000000"), std::string::npos) << seen;
    // Bit 13 is SIGPIPE: not ignored in the child.
    const auto ign = seen.find("SigIgn:\t");
    ASSERT_NE(ign, std::string::npos) << seen;
    const unsigned long long ignored = std::stoull(seen.substr(ign + 8, 16), nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << seen;
}

}  // namespace
}  // namespace tolvarin::platform
