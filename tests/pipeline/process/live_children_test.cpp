// The writers' children end with the program: when it is killed, and when
// an end that cannot wait for the writers ends them all at once.
#include "pipeline/process/live_children.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "core/files/unique_fd.h"
#include "support/process_ended.h"
#include "support/temp_dir.h"

namespace tolvarin::process {
namespace {

using namespace std::chrono_literals;

SpawnOptions run_sh(std::string script) {
    SpawnOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", std::move(script)};
    return options;
}

bool running(pid_t pid) { return !test::process_ended(pid, 0ms); }

// A program of its own (a fork of the test) that starts a long child the
// way `how` says, tells its id, and waits to be killed.
enum class StartedOn { MainThread, ThreadEndedSince };

struct Program {
    pid_t pid = -1;
    pid_t child = -1;
};

Program start_program(StartedOn how) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only what ends in _exit here: this is a copy of the test program.
        auto children = new LiveChildren();  // the program is killed, never ended
        pid_t child = -1;
        auto start = [&] {
            auto spawned = children->spawn(run_sh("exec sleep 300"));
            if (spawned) {
                child = spawned->child.pid();
                new Child(std::move(spawned->child));  // kept for the program's life
            }
        };
        if (how == StartedOn::MainThread) {
            start();
        } else {
            std::thread(start).join();
        }
        (void)!::write(write_end.get(), &child, sizeof child);
        for (;;) pause();
    }
    Program program{pid, -1};
    (void)write_end.close();
    if (::read(read_end.get(), &program.child, sizeof program.child) != sizeof program.child) program.child = -1;
    return program;
}

TEST(LiveChildren, AChildLivesAsLongAsTheProgramAndDiesWithItWhenItIsKilled) {
    struct Case {
        const char* name;
        StartedOn how;
    };
    const Case cases[] = {
        {"started on the main thread", StartedOn::MainThread},
        // A job's thread that started the child ends before it.
        {"started on a thread that has ended since", StartedOn::ThreadEndedSince},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Program program = start_program(c.how);
        ASSERT_GT(program.pid, 0);
        ASSERT_GT(program.child, 0);
        // A child killed with its starting thread would be gone by now.
        std::this_thread::sleep_for(500ms);
        EXPECT_TRUE(running(program.child));

        ASSERT_EQ(::kill(program.pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(program.pid, &status, 0), program.pid);
        const bool ended = test::process_ended(program.child);
        EXPECT_TRUE(ended);
        if (!ended) ::kill(program.child, SIGKILL);
    }
}

// What the tool leaves running in its group goes with it; a file that only
// a child reads goes too, unless the name holds another file by then; and
// nothing starts afterwards.
TEST(LiveChildren, EndAllKillsEachChildWithItsGroupAndRemovesTheHeldFiles) {
    LiveChildren children;
    SpawnOptions tool = run_sh("sleep 300 & echo $!; wait");
    tool.own_group = true;
    tool.out = Stdio::Pipe;
    auto leader = children.spawn(tool);
    ASSERT_TRUE(leader.has_value()) << leader.error();
    std::string line;
    char c = 0;
    while (::read(leader->out.get(), &c, 1) == 1 && c != '\n') line += c;
    const pid_t helper = std::stoi(line);
    auto single = children.spawn(run_sh("exec sleep 300"));
    ASSERT_TRUE(single.has_value());

    test::TempDir dir;
    const auto hold = [&](const std::filesystem::path& path) {
        test::write_file(path, "key");
        struct stat st {};
        EXPECT_EQ(::lstat(path.c_str(), &st), 0);
        return children.hold_file(path, st.st_dev, st.st_ino);
    };
    const auto key = hold(dir / "key");
    const auto replaced = hold(dir / "replaced");
    test::write_file(dir / "other", "someone else's");
    std::filesystem::rename(dir / "other", dir / "replaced");

    children.end_all();

    EXPECT_FALSE(std::filesystem::exists(dir / "key"));
    EXPECT_EQ(test::read_file(dir / "replaced"), "someone else's");
    for (Child* child : {&leader->child, &single->child}) {
        auto status = child->wait();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->signal, SIGKILL);
    }
    EXPECT_TRUE(test::process_ended(helper));
    auto later = children.spawn(run_sh("exit 0"));
    ASSERT_FALSE(later.has_value());
    EXPECT_EQ(later.error(), ECANCELED);
}

}  // namespace
}  // namespace tolvarin::process
