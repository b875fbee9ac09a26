/*
 * Runs ProcessRunner against real child processes and checks what reaches the tool and what comes
 * back. In most tests a FakeClaude first puts its script on PATH, then a runner is built and run,
 * and the script's recordings are compared with the returned output or error. PATH and HOME are
 * process-wide, so the fake has to stay alive until the run is over and its recordings are read.
 * The remaining tests set those variables themselves to steer the search for the tool.
 */
#include "pipeline/claude_code/process_runner.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cerrno>

#include "pipeline/claude_code/fake_claude.h"
#include "pipeline/claude_code/find_claude.h"
#include "support/process_ended.h"

namespace tolvarin::pipeline::claude_code {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAnthropic = "https://api.anthropic.com";

// The system proxy source returns a default-constructed value, so the proxy settings of the
// machine running the tests don't enter the result.
std::shared_ptr<proxy::Network> network_in(proxy::ProxyMode mode, std::string url = "") {
    auto network = std::make_shared<proxy::Network>([] { return proxy::SystemProxy{}; });
    proxy::ProxyConfig config;
    config.mode = mode;
    config.url = std::move(url);
    network->configure(config);
    return network;
}

ProcessRunner runner() { return ProcessRunner(network_in(proxy::ProxyMode::System), kAnthropic); }

// The newline put in front lets the first line match like the others, and the one after `line`
// demands a whole line: `A=1` matches neither `XA=1` nor `A=12`.
bool has_line(const std::string& env, const std::string& line) {
    return ("\n" + env).find("\n" + line + "\n") != std::string::npos;
}

// Ending the search at `=` keeps a longer name with the same start from matching.
bool has_variable(const std::string& env, const std::string& name) {
    return ("\n" + env).find("\n" + name + "=") != std::string::npos;
}

TEST(ProcessRunner, FeedsTheInputAndCollectsBothOutputs) {
    // The script's recording part has already read its input to the end, so the body prints the
    // recorded copy. Exit code 4 still gives a value: a failing tool is an outcome to report, not
    // an error of the run.
    test::FakeClaude claude("", 0, "cat \"$rec/stdin\"\necho to-stderr >&2\nexit 4\n");
    // The empty argument has to arrive as an argument of its own; the recorded count is 4, so a
    // dropped one would show.
    const std::vector<std::string> args = {"-p", "", "two words", "--flag"};

    auto output = runner().run(args, "the input\nwith lines", 10s);

    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(claude.args(), args);
    EXPECT_EQ(claude.input(), "the input\nwith lines");
    EXPECT_EQ(output->stdout_bytes, "the input\nwith lines");
    EXPECT_EQ(output->stderr_bytes, "to-stderr\n");
    EXPECT_TRUE(output->exited);
    EXPECT_EQ(output->code, 4);
    EXPECT_FALSE(output->success);
}

TEST(ProcessRunner, ReportsSuccessAndDeathBySignal) {
    {
        test::FakeClaude claude("{\"ok\":1}", 0);
        auto output = runner().run({}, "", 10s);
        ASSERT_TRUE(output.has_value());
        EXPECT_TRUE(output->exited);
        EXPECT_TRUE(output->success);
        EXPECT_EQ(output->stdout_bytes, "{\"ok\":1}");
    }
    {
        // The shell kills itself, so there is no exit code and `exited` has to be false, unlike
        // the plain failure with code 4 above.
        test::FakeClaude claude("", 0, "kill -9 $$\n");
        auto output = runner().run({}, "", 10s);
        ASSERT_TRUE(output.has_value());
        EXPECT_FALSE(output->exited);
        EXPECT_FALSE(output->success);
    }
}

TEST(ProcessRunner, LargeInputAndOutputDoNotDeadlock) {
    // The script takes in the whole input, then fills stdout, then stderr. Reading stdout to its
    // end before touching stderr would hang: the second cat blocks on a full pipe while the shell
    // still holds stdout open.
    test::FakeClaude claude("", 0, "cat \"$rec/stdin\"\ncat \"$rec/stdin\" >&2\n");
    // 2 << 20 is 2,097,152 bytes, far more than a pipe holds by default, so neither side can
    // finish unless the other keeps reading.
    std::string input(2 << 20, 'x');
    for (std::size_t i = 0; i < input.size(); i += 97) input[i] = '\n';

    auto output = runner().run({}, input, 30s);

    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->stdout_bytes, input);
    EXPECT_EQ(output->stderr_bytes, input);
}

TEST(ProcessRunner, ChildGetsTheProxyRouteAndNoNestedSessionMarkers) {
    test::ScopedEnv marker("CLAUDECODE", "1");
    test::ScopedEnv entry("CLAUDE_CODE_ENTRYPOINT", "cli");
    test::ScopedEnv kept("TOLVARIN_TEST_KEPT", "kept value");
    // An inherited proxy variable that the manual route must displace, or the tool would see two
    // competing routes.
    test::ScopedEnv all_proxy("ALL_PROXY", "socks5://old:1080");
    test::FakeClaude claude;
    ProcessRunner proxied(network_in(proxy::ProxyMode::Manual, "http://proxy.corp:3128"), kAnthropic);

    ASSERT_TRUE(proxied.run({}, "", 10s).has_value());

    const std::string env = claude.env();
    EXPECT_FALSE(has_variable(env, "CLAUDECODE")) << env;
    EXPECT_FALSE(has_variable(env, "CLAUDE_CODE_ENTRYPOINT")) << env;
    EXPECT_FALSE(has_variable(env, "ALL_PROXY")) << env;
    EXPECT_TRUE(has_line(env, "HTTPS_PROXY=http://proxy.corp:3128")) << env;
    EXPECT_TRUE(has_line(env, "https_proxy=http://proxy.corp:3128")) << env;
    EXPECT_TRUE(has_line(env, "TOLVARIN_TEST_KEPT=kept value")) << env;
    // The tool runs in the temporary folder, not in the folder of the calling process; `pwd` adds
    // the newline.
    EXPECT_EQ(claude.cwd(), std::filesystem::temp_directory_path().string() + "\n");
}

TEST(ProcessRunner, RunEndsWithinItsLimitWhateverTheToolLeavesBehind) {
    struct Case {
        const char* name;
        std::string body;
        std::chrono::milliseconds limit;
        bool times_out;
        std::string stdout_bytes;  // when it does not time out
    };
    // With `exec`, sleep takes over the shell's process id, so the recorded pid still names the
    // running tool. In the third case the tool has exited but its child keeps stdout open; the
    // output collected so far has to come back as a success, not as a timeout.
    const Case cases[] = {
        {"tool runs past the limit", "exec sleep 30\n", 300ms, true, ""},
        {"grandchild holds the pipes while the tool runs",
         "sleep 30 &\necho $! > \"$rec/grandchild\"\nexec sleep 30\n", 300ms, true, ""},
        {"tool exits and leaves a background child holding stdout",
         "printf done\nsleep 30 &\necho $! > \"$rec/grandchild\"\nexit 0\n", 1s, false, "done"},
        // Nothing holds the pipes: the run ends with the tool, its group too.
        {"tool exits and leaves a background child holding nothing",
         "printf done\nsleep 300 </dev/null >/dev/null 2>&1 &\necho $! > \"$rec/grandchild\"\nexit 0\n", 10s, false,
         "done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::FakeClaude claude("", 0, c.body);
        const auto started = std::chrono::steady_clock::now();

        auto output = runner().run({}, "", c.limit);

        EXPECT_LT(std::chrono::steady_clock::now() - started, c.limit + 2s);
        if (c.times_out) {
            ASSERT_FALSE(output.has_value());
            EXPECT_EQ(output.error().kind, CliError::Kind::Timeout);
        } else {
            ASSERT_TRUE(output.has_value());
            EXPECT_TRUE(output->success);
            EXPECT_EQ(output->stdout_bytes, c.stdout_bytes);
        }
        // Signal 0 only asks whether the id exists. An ended child that nobody has waited for
        // still counts as existing, so ESRCH shows that the runner reaped the tool too.
        EXPECT_EQ(::kill(claude.pid(), 0), -1);
        EXPECT_EQ(errno, ESRCH);
        const std::filesystem::path grandchild = claude.folder() / "record" / "grandchild";
        if (std::filesystem::exists(grandchild)) {
            const int pid = std::stoi(test::read_file(grandchild));
            // The grandchild is not a child of this process, so the test can't wait for it with
            // waitpid and allows it some time to disappear.
            EXPECT_TRUE(test::process_ended(pid, 5s)) << "the tool's process group outlived the run";
            ::kill(pid, SIGKILL);
        }
    }
}

TEST(ProcessRunner, MissingToolIsNotFound) {
    if (is_executable("/opt/homebrew/bin/claude") || is_executable("/usr/local/bin/claude"))
        GTEST_SKIP() << "a claude is installed in the shared folders";
    test::TempDir home;
    test::ScopedEnv path("PATH", "/usr/bin:/bin");
    test::ScopedEnv home_env("HOME", home.path().string());

    auto output = runner().run({}, "", 10s);

    ASSERT_FALSE(output.has_value());
    EXPECT_EQ(output.error().kind, CliError::Kind::NotFound);
}

TEST(ProcessRunner, HomeFallsBackToUserProfile) {
    test::TempDir profile;
    std::filesystem::create_directories(profile / ".local" / "bin");
    test::write_file(profile / ".local" / "bin" / "claude", "#!/bin/sh\nprintf profile\n");
    ::chmod((profile / ".local" / "bin" / "claude").c_str(), 0755);
    test::ScopedEnv path("PATH", "/usr/bin:/bin");
    // HOME has to be unset here, so that the stub can be reached only through USERPROFILE; its
    // output `profile` shows which tool ran.
    test::ScopedEnv home("HOME", std::nullopt);
    test::ScopedEnv user_profile("USERPROFILE", profile.path().string());

    auto output = runner().run({}, "", 10s);

    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->stdout_bytes, "profile");
}

TEST(ProcessRunner, ToolThatCannotStartIsASpawnError) {
    test::FakeClaude claude;
    // Executable, but its interpreter does not exist.
    test::write_file(claude.path(), "#!/no/such/interpreter\n");

    auto output = runner().run({}, "", 10s);

    ASSERT_FALSE(output.has_value());
    // The search succeeds because the script exists, and only starting it fails. A missing
    // interpreter gives the same system error as a missing file, yet the kind has to be Spawn and
    // not NotFound.
    EXPECT_EQ(output.error(), (CliError{CliError::Kind::Spawn, "entity not found"}));
}

}  // namespace
}  // namespace tolvarin::pipeline::claude_code
