#include "pipeline/process/child.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <pthread.h>

#include <chrono>
#include <cerrno>
#include <string>

#include "pipeline/process/environment.h"
#include "pipeline/process/live_children.h"
#include "pipeline/process/pipe_reader.h"
#include "pipeline/process/pipe_writer.h"
#include "support/temp_dir.h"

namespace tolvarin::process {
namespace {

using namespace std::chrono_literals;

SpawnOptions shell(std::string script, std::vector<std::string> extra = {}) {
    SpawnOptions options;
    options.program = "/bin/sh";
    options.args = {"-c", std::move(script), "sh"};
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    return options;
}

// How a test starts its child: directly, or bound to the program's life
// through LiveChildren, which starts it otherwise (fork and exec on a
// thread of its own).
enum class Start { Plain, Bound };

std::expected<Spawned, int> start(Start how, const SpawnOptions& options) {
    static LiveChildren children;
    return how == Start::Bound ? children.spawn(options) : spawn(options);
}

class Spawn : public ::testing::TestWithParam<Start> {};

INSTANTIATE_TEST_SUITE_P(BothWays, Spawn, ::testing::Values(Start::Plain, Start::Bound),
                         [](const ::testing::TestParamInfo<Start>& info) {
                             return info.param == Start::Bound ? "Bound" : "Plain";
                         });

// Runs to the end and answers standard output.
std::string output_of(SpawnOptions options, Start how = Start::Plain) {
    options.out = Stdio::Pipe;
    auto spawned = start(how, options);
    EXPECT_TRUE(spawned.has_value()) << spawned.error();
    if (!spawned) return {};
    auto out = PipeReader::collect(std::move(spawned->out));
    EXPECT_TRUE(out.has_value());
    std::string text = (*out)->finish();
    auto status = spawned->child.wait();
    EXPECT_TRUE(status.has_value());
    return text;
}

bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

TEST_P(Spawn, ArgumentsReachTheProgramUntouched) {
    const std::string printed = output_of(shell(R"sh(for a in "$@"; do printf '[%s]' "$a"; done)sh",
                                                {"a b", "", "$HOME", "*", "; rm -rf x", "'q'"}),
                                          GetParam());
    EXPECT_EQ(printed, "[a b][][$HOME][*][; rm -rf x]['q']");
}

TEST_P(Spawn, EnvironmentAndWorkingFolderAreTheGivenOnes) {
    test::TempDir dir;
    SpawnOptions options = shell(R"sh(printf '%s|%s|%s' "$(pwd)" "$ONLY" "${HOME-unset}")sh");
    options.env = std::vector<std::string>{"ONLY=one value"};
    options.cwd = dir.path();
    EXPECT_EQ(output_of(options, GetParam()), dir.path().string() + "|one value|unset");
}

TEST_P(Spawn, NullStreamsGiveAnEmptyInputAndDropOutput) {
    // `cat` on the null device ends at once instead of waiting for input.
    SpawnOptions options = shell("cat; echo lost >&2; echo done");
    EXPECT_EQ(output_of(options, GetParam()), "done\n");
}

// Only the three standard streams reach the program, not a descriptor of
// ours that a library opened without close-on-exec; and it starts with no
// blocked signal and SIGPIPE at its default, whatever ours are.
TEST_P(Spawn, TheProgramGetsOnlyItsStreamsAndPlainSignals) {
    test::TempDir dir;
    test::write_file(dir / "open.txt", "x");
    const int leaked = ::open((dir / "open.txt").c_str(), O_RDONLY);
    ASSERT_GE(leaked, 0);
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigset_t saved;
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &saved), 0);
    const auto pipe_action = ::signal(SIGPIPE, SIG_IGN);
    // The shell reads its own status with its own `read`: a program it
    // started to read it would meet the shell while it forks, when it
    // blocks every signal for a moment.
    const std::string seen = output_of(
        shell(R"sh(if [ -e /proc/$$/fd/$1 ]; then echo leaked; else echo clean; fi
while IFS= read -r line; do case $line in SigBlk:*|SigIgn:*) printf '%s\n' "$line";; esac; done < /proc/$$/status)sh",
              {std::to_string(leaked)}),
        GetParam());
    ::signal(SIGPIPE, pipe_action);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    ::close(leaked);
    EXPECT_TRUE(seen.starts_with("clean\nSigBlk:\t0000000000000000\n")) << seen;
    const std::size_t ignored = seen.find("SigIgn:\t");
    ASSERT_NE(ignored, std::string::npos) << seen;
    const unsigned long long mask = std::stoull(seen.substr(ignored + 8, 16), nullptr, 16);
    EXPECT_EQ(mask & (1ULL << (SIGPIPE - 1)), 0u) << seen;
}

TEST_P(Spawn, ProgramsThatCannotRunFailWithTheirError) {
    test::TempDir dir;
    test::write_file(dir / "plain.txt", "#!/bin/sh\necho hi\n");
    test::write_file(dir / "bad-interpreter", "#!/no/such/shell\n");
    ::chmod((dir / "bad-interpreter").c_str(), 0755);
    struct Case {
        const char* name;
        std::filesystem::path program;
        int error;
    };
    const Case cases[] = {
        {"missing", dir / "missing", ENOENT},
        {"not executable", dir / "plain.txt", EACCES},
        {"folder", dir.path(), EACCES},
        {"interpreter missing", dir / "bad-interpreter", ENOENT},
        {"empty path", "", ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpawnOptions options;
        options.program = c.program;
        auto spawned = start(GetParam(), options);
        ASSERT_FALSE(spawned.has_value());
        EXPECT_EQ(spawned.error(), c.error);
    }
}

TEST(Child, ReportsHowItEnded) {
    struct Case {
        const char* name;
        std::string script;
        ExitStatus status;
    };
    const Case cases[] = {
        {"success", "exit 0", {true, 0, 0}},
        {"exit code", "exit 3", {true, 3, 0}},
        {"killed", "kill -9 $$", {false, 0, SIGKILL}},
        {"terminated", "kill -TERM $$", {false, 0, SIGTERM}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto spawned = spawn(shell(c.script));
        ASSERT_TRUE(spawned.has_value());
        std::optional<ExitStatus> status;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!status && std::chrono::steady_clock::now() < deadline) {
            auto polled = spawned->child.try_wait();
            ASSERT_TRUE(polled.has_value());
            status = *polled;
            if (!status) std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, c.status);
        EXPECT_EQ(status->success(), c.status.exited && c.status.code == 0);
        // Reaped: asking again is an error, and dropping it kills nothing.
        EXPECT_FALSE(spawned->child.try_wait().has_value());
    }
}

TEST(Child, DroppingARunningChildKillsAndReapsIt) {
    pid_t pid = -1;
    {
        auto spawned = spawn(shell("exec sleep 30"));
        ASSERT_TRUE(spawned.has_value());
        pid = spawned->child.pid();
        auto running = spawned->child.try_wait();
        ASSERT_TRUE(running.has_value());
        EXPECT_FALSE(running->has_value());
    }
    // Not a zombie either: a reaped process no longer exists.
    EXPECT_FALSE(process_exists(pid));
}

TEST(Child, MovedChildIsOwnedOnce) {
    auto spawned = spawn(shell("exec sleep 30"));
    ASSERT_TRUE(spawned.has_value());
    const pid_t pid = spawned->child.pid();
    Child moved = std::move(spawned->child);
    EXPECT_EQ(moved.pid(), pid);
    EXPECT_EQ(spawned->child.pid(), -1);
    moved = Child();
    EXPECT_FALSE(process_exists(pid));
}

TEST(PipeReader, DroppingStopsAReaderWhoseWriterNeverCloses) {
    // The background sleep keeps the pipe open after the shell has gone.
    SpawnOptions options = shell("sleep 30 & echo $!");
    options.out = Stdio::Pipe;
    auto spawned = spawn(options);
    ASSERT_TRUE(spawned.has_value());
    std::string first_line;
    std::mutex mutex;
    auto reader = PipeReader::start(std::move(spawned->out), [&](std::string_view bytes) {
        std::lock_guard lock(mutex);
        first_line.append(bytes);
    });
    ASSERT_TRUE(reader.has_value());
    ASSERT_TRUE(spawned->child.wait().has_value());
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (first_line.find('\n') != std::string::npos) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(10ms);
    }

    const auto before = std::chrono::steady_clock::now();
    reader->reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    ::kill(std::stoi(first_line), SIGKILL);
}

TEST(PipeWriter, ReaderThatLeavesEndsTheWritingWithoutASignal) {
    // The child never reads; writing into its closed input gives EPIPE, and
    // SIGPIPE (left at its default in this test program) must not end us.
    SpawnOptions options = shell("exec 0<&-; exit 0");
    options.in = Stdio::Pipe;
    auto spawned = spawn(options);
    ASSERT_TRUE(spawned.has_value());
    ASSERT_TRUE(spawned->child.wait().has_value());
    auto writer = PipeWriter::start(std::move(spawned->in), std::string(4 << 20, 'x'));
    ASSERT_TRUE(writer.has_value());
    std::this_thread::sleep_for(100ms);
    writer->reset();
    SUCCEED();
}

TEST(PipeWriterAndReader, LargeInputAndOutputFlowAtOnce) {
    // More than a pipe holds in both directions: neither side may wait for
    // the other to finish first.
    SpawnOptions options = shell("cat");
    options.in = Stdio::Pipe;
    options.out = Stdio::Pipe;
    auto spawned = spawn(options);
    ASSERT_TRUE(spawned.has_value());
    std::string input(3 << 20, '\0');
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<char>('a' + i % 26);
    auto out = PipeReader::collect(std::move(spawned->out));
    ASSERT_TRUE(out.has_value());
    auto writer = PipeWriter::start(std::move(spawned->in), input);
    ASSERT_TRUE(writer.has_value());

    EXPECT_EQ((*out)->finish(), input);
    auto status = spawned->child.wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->success());
}

TEST(Environment, SetRemoveAndApply) {
    Environment env({"A=1", "B=2", "AB=3", "A=again"});
    env.set("A", "x");
    EXPECT_EQ(env.entries(), (std::vector<std::string>{"B=2", "AB=3", "A=x"}));
    env.remove("B");
    env.remove("MISSING");
    EXPECT_EQ(env.entries(), (std::vector<std::string>{"AB=3", "A=x"}));
    env.apply("C", std::string("with=sign"));
    env.apply("AB", std::nullopt);
    EXPECT_EQ(env.entries(), (std::vector<std::string>{"A=x", "C=with=sign"}));
    EXPECT_EQ(env.get("C"), "with=sign");
    EXPECT_EQ(env.get("AB"), std::nullopt);
}

}  // namespace
}  // namespace tolvarin::process
