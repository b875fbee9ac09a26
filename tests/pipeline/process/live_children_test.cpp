// The writers' children end with the program: when it is killed, and when
// an end that cannot wait for the writers ends them all at once.
#include "pipeline/process/live_children.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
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
// way `how` says, tells the ids to watch, and waits to be killed.
enum class StartedOn { MainThread, ThreadEndedSince };
enum class Shape {
    Single,
    // The child leads a group of its own and starts a helper in it, as the
    // command-line writer's tool may.
    GroupWithHelper,
};

struct Program {
    pid_t pid = -1;
    std::array<pid_t, 2> watched{-1, -1};  // the child, and its helper if any
    std::string problem;
};

// Reads exactly `size` bytes within `limit`; false on the pipe's end, an
// error or the limit.
bool read_within(int fd, void* into, std::size_t size, std::chrono::milliseconds limit) {
    auto* at = static_cast<char*>(into);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (size > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        const ssize_t got = ::read(fd, at, size);
        if (got == 0 || (got < 0 && errno != EINTR)) return false;
        if (got > 0) {
            at += got;
            size -= static_cast<std::size_t>(got);
        }
    }
    return true;
}

Program start_program(StartedOn how, Shape shape) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only what ends in _exit here: this is a copy of the test program.
        auto children = new LiveChildren();  // the program is killed, never ended
        std::array<pid_t, 2> watched{-1, -1};
        auto start = [&] {
            SpawnOptions options = run_sh("exec sleep 300");
            if (shape == Shape::GroupWithHelper) {
                options = run_sh("sleep 300 & echo $!; exec sleep 300");
                options.own_group = true;
                options.out = Stdio::Pipe;
            }
            auto spawned = children->spawn(options);
            if (!spawned) return;
            watched[0] = spawned->child.pid();
            if (shape == Shape::GroupWithHelper) {
                std::string line;
                char c = 0;
                while (::read(spawned->out.get(), &c, 1) == 1 && c != '\n') line += c;
                watched[1] = line.empty() ? -1 : std::stoi(line);
            }
            new Spawned(std::move(*spawned));  // kept for the program's life
        };
        if (how == StartedOn::MainThread) {
            start();
        } else {
            std::thread(start).join();
        }
        (void)!::write(write_end.get(), watched.data(), sizeof watched);
        for (;;) pause();
    }
    Program program{pid, {-1, -1}, {}};
    (void)write_end.close();
    if (pid < 0) return program;
    // A program that hangs before it answers fails this test, not the run.
    if (!read_within(read_end.get(), program.watched.data(), sizeof program.watched, std::chrono::seconds(30))) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        program.pid = -1;
        program.problem = "the program told no ids within 30 s";
    }
    return program;
}

TEST(LiveChildren, AChildLivesAsLongAsTheProgramAndDiesWithItWhenItIsKilled) {
    struct Case {
        const char* name;
        StartedOn how;
        Shape shape;
    };
    const Case cases[] = {
        {"started on the main thread", StartedOn::MainThread, Shape::Single},
        // A job's thread that started the child ends before it.
        {"started on a thread that has ended since", StartedOn::ThreadEndedSince, Shape::Single},
        // The kernel's signal reaches the child only; its helper goes too.
        {"leading a group with a helper in it", StartedOn::ThreadEndedSince, Shape::GroupWithHelper},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Program program = start_program(c.how, c.shape);
        ASSERT_GT(program.pid, 0) << program.problem;
        ASSERT_GT(program.watched[0], 0);
        if (c.shape == Shape::GroupWithHelper) ASSERT_GT(program.watched[1], 0);
        // A child killed with its starting thread would be gone by now.
        std::this_thread::sleep_for(500ms);
        for (pid_t watched : program.watched)
            if (watched > 0) EXPECT_TRUE(running(watched)) << watched;

        ASSERT_EQ(::kill(program.pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(program.pid, &status, 0), program.pid);
        for (pid_t watched : program.watched) {
            if (watched <= 0) continue;
            const bool ended = test::process_ended(watched, 10s);
            EXPECT_TRUE(ended) << watched << " outlived the program";
            if (!ended) ::kill(watched, SIGKILL);
        }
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
