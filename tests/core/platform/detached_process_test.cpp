/*
 * Checks that programs started in the background get a clean start and leave no zombie.
 * start_quiet() gives a child object or an errno value; its pid is noted, and the child is then
 * either released to run_detached() or simply dropped. Both ways must end with the process being
 * reaped, which happens outside the test's control, so the tests poll for it.
 */
#include "core/platform/detached_process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace tolvarin::storage {
namespace {

namespace fs = std::filesystem;

// Polls up to 500 times with 10 ms between tries, about five seconds in all, and returns as soon
// as the condition holds. A slow machine thus costs time but does not fail the test.
template <class F>
bool eventually(F&& done) {
    for (int i = 0; i < 500; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// True once the pid is no child of ours any more: reaped by someone.
// WNOWAIT looks without reaping, so the test never takes the reaper's place.
bool reaped(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
}

TEST(DetachedProcess, RunsTheProgramFromPathAndLeavesNoZombie) {
    test::TempDir dir;
    // A shell would split this name at the blank and act on the semicolon and the $( ). The file
    // appears under this exact name only if the argument reaches touch unchanged.
    fs::path marker = dir / "with space; $(not a shell)";
    const std::vector<std::string> argv = {"touch", marker.string()};

    auto child = start_quiet(argv);
    ASSERT_TRUE(child.has_value()) << child.error();
    // Noted before release() hands the child over.
    pid_t pid = child->pid();
    run_detached(child->release());

    EXPECT_TRUE(eventually([&] { return fs::exists(marker); }));
    EXPECT_TRUE(eventually([&] { return reaped(pid); }));
}

TEST(DetachedProcess, DroppedChildIsReapedToo) {
    const std::vector<std::string> argv = {"true"};
    // Declared outside the block, as the pid must outlive the child object destroyed at its end.
    pid_t pid = -1;
    {
        auto child = start_quiet(argv);
        ASSERT_TRUE(child.has_value()) << child.error();
        pid = child->pid();
    }
    EXPECT_TRUE(eventually([&] { return reaped(pid); }));
}

TEST(DetachedProcess, ChildGetsNullStdioAndNoneOfOurDescriptors) {
    test::TempDir dir;
    // A descriptor of ours without close-on-exec, as some libraries leave them.
    int leaked = open((dir / "ours").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(leaked, 0);
    fs::path listing = dir / "fds";
    // find lists where each of the child's own descriptors leads.
    const std::vector<std::string> argv = {"find", "/proc/self/fd/", "-mindepth", "1", "-fprintf",
                                           listing.string(), "%f %l\\n"};
    auto child = start_quiet(argv);
    ASSERT_TRUE(child.has_value()) << child.error();
    pid_t pid = child->pid();
    run_detached(child->release());
    // Once the child is reaped, find has ended and its listing is complete; reading earlier could
    // see half a file.
    ASSERT_TRUE(eventually([&] { return reaped(pid); }));
    std::string fds = test::read_file(listing);
    close(leaked);

    EXPECT_NE(fds.find("0 /dev/null\n"), std::string::npos) << fds;
    EXPECT_NE(fds.find("1 /dev/null\n"), std::string::npos) << fds;
    EXPECT_NE(fds.find("2 /dev/null\n"), std::string::npos) << fds;
    EXPECT_EQ(fds.find((dir / "ours").string()), std::string::npos) << fds;
}

// A program that cannot be run is reported by the start call itself, not later through an exit
// status, and start_detached() passes on the same errno.
TEST(DetachedProcess, StartFailuresGiveTheErrno) {
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        int error;
    };
    const Case cases[] = {
        {"missing program", {"tolvarin-no-such-program"}, ENOENT},
        {"empty argument vector", {}, EINVAL},
        {"empty program name", {""}, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto child = start_quiet(c.argv);
        ASSERT_FALSE(child.has_value());
        EXPECT_EQ(child.error(), c.error);
        EXPECT_EQ(start_detached(c.argv).error(), c.error);
    }
}

}  // namespace
}  // namespace tolvarin::storage
