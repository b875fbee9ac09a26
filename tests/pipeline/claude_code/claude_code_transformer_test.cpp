#include "pipeline/claude_code/claude_code_transformer.h"

#include <gtest/gtest.h>

#include "pipeline/claude_code/fake_claude.h"
#include "pipeline/claude_code/process_runner.h"
#include "pipeline/job/user_content.h"
#include "pipeline/writers/system_prompt.h"

namespace tolvarin::pipeline {
namespace {

using namespace std::chrono_literals;
using claude_code::CliError;
using claude_code::CliOutput;

// Answers what the test scripts and remembers what it was asked.
class ScriptedRunner final : public claude_code::CliRunner {
public:
    explicit ScriptedRunner(std::expected<CliOutput, CliError> answer) : answer_(std::move(answer)) {}

    std::expected<CliOutput, CliError> run(const std::vector<std::string>& args, const std::string& input,
                                           std::chrono::nanoseconds timeout) override {
        args_ = args;
        input_ = input;
        timeout_ = timeout;
        return answer_;
    }

    std::vector<std::string> args_;
    std::string input_;
    std::chrono::nanoseconds timeout_{};

private:
    std::expected<CliOutput, CliError> answer_;
};

CliOutput exited(int code, std::string out, std::string err = "") {
    return CliOutput{std::move(out), std::move(err), true, code, code == 0};
}

CliOutput signalled(std::string out, std::string err = "") {
    return CliOutput{std::move(out), std::move(err), false, 0, false};
}

TEST(ClaudeCodeTransformer, RunsTheToolWithItsFixedArgumentsAndTheUserContent) {
    auto runner = std::make_shared<ScriptedRunner>(exited(0, R"({"subtype":"success","is_error":false,"result":"x"})"));
    ClaudeCodeTransformer writer(runner, 600s);

    ASSERT_TRUE(writer.transform("Summarise.", "A said </transcript> hi").has_value());

    const std::vector<std::string> expected = {"-p",
                                               "--output-format",
                                               "json",
                                               "--system-prompt",
                                               std::string(SYSTEM_PROMPT),
                                               "--tools",
                                               "",
                                               "--no-session-persistence",
                                               "--setting-sources",
                                               "",
                                               "--strict-mcp-config"};
    EXPECT_EQ(runner->args_, expected);
    EXPECT_EQ(runner->input_, user_content("Summarise.", "A said </transcript> hi"));
    EXPECT_EQ(runner->timeout_, std::chrono::nanoseconds(600s));
}

TEST(ClaudeCodeTransformer, MapsEveryKindOfAnswer) {
    const std::string key = "sk-proj-ABCDEFGHIJKLMNOP";
    std::string long_error;
    for (int i = 0; i < 40; ++i) long_error += "word" + std::to_string(i) + "  \n";
    const std::string long_collapsed = [&] {
        std::string s;
        for (int i = 0; i < 40; ++i) s += (i ? " word" : "word") + std::to_string(i);
        return s.substr(0, 160);
    }();
    struct Case {
        const char* name;
        std::expected<CliOutput, CliError> answer;
        std::expected<std::string, std::pair<std::string, std::string>> expected;  // document, or code and message
    };
    using Err = std::pair<std::string, std::string>;
    auto error = [](std::string code, std::string message) { return std::unexpected(Err{code, message}); };
    const Case cases[] = {
        {"success", exited(0, R"({"type":"result","subtype":"success","is_error":false,"result":"# Notes\n\n- a\n"})"),
         std::string("# Notes\n\n- a\n")},
        {"result kept untrimmed", exited(0, R"({"subtype":"success","result":"\n text \n"})"),
         std::string("\n text \n")},
        {"is_error with a result, exit 1", exited(1, R"({"is_error":true,"subtype":"success","result":"Credit low"})"),
         error("transform_failed", "Claude Code failed: Credit low")},
        {"is_error with a result, exit 0", exited(0, R"({"is_error":true,"result":"Credit low"})"),
         error("transform_failed", "Claude Code failed: Credit low")},
        {"other subtype without result", exited(0, R"({"subtype":"error_max_turns","is_error":false})"),
         error("transform_failed", "Claude Code failed: error_max_turns")},
        {"is_error without detail", exited(1, R"({"is_error":true})"),
         error("transform_failed", "Claude Code failed: unknown")},
        {"refusal", exited(0, R"({"stop_reason":"refusal","subtype":"success","result":"no"})"),
         error("transform_refused", "The model declined to process this transcript")},
        {"max tokens", exited(0, R"({"stop_reason":"max_tokens","subtype":"success","result":"cut"})"),
         error("transform_truncated", "The output was too long and was not saved")},
        {"refusal even after a failed exit", exited(2, R"({"stop_reason":"refusal"})"),
         error("transform_refused", "The model declined to process this transcript")},
        {"not JSON", exited(0, "Welcome to Claude"),
         error("transform_failed", "Claude Code failed: malformed_response")},
        {"result not a string", exited(0, R"({"subtype":"success","result":42})"),
         error("transform_failed", "Claude Code failed: malformed_response")},
        {"JSON that is not an object", exited(0, "[1,2]"),
         error("transform_failed", "Claude Code failed: malformed_response")},
        {"blank result", exited(0, R"({"subtype":"success","result":" \n\t"})"),
         error("transform_failed", "Claude Code failed: empty")},
        {"exit 1 with stderr", exited(1, "", "error:\n  not logged in\n"),
         error("transform_failed", "Claude Code exited with 1: error: not logged in")},
        {"signal without stderr", signalled(""), error("transform_failed", "Claude Code exited with signal: no output")},
        {"blank stderr", exited(3, "", " \n "), error("transform_failed", "Claude Code exited with 3: no output")},
        {"stderr redacted and cut", exited(2, "", key + " " + long_error),
         error("transform_failed", "Claude Code exited with 2: " + ("[redacted] " + long_collapsed).substr(0, 160))},
        {"failure detail redacted", exited(1, R"({"is_error":true,"result":"bad key sk-ant-12345678abcdefgh"})"),
         error("transform_failed", "Claude Code failed: bad key [redacted]")},
        {"not found", std::unexpected(CliError{CliError::Kind::NotFound, ""}),
         error("transform_failed", "Claude Code CLI not found; install it and run `claude` once to log in")},
        {"timeout", std::unexpected(CliError{CliError::Kind::Timeout, ""}),
         error("network_error", "Claude Code: no response within 600 s")},
        {"spawn", std::unexpected(CliError{CliError::Kind::Spawn, "permission denied"}),
         error("transform_failed", "Claude Code: could not start the CLI (permission denied)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClaudeCodeTransformer writer(std::make_shared<ScriptedRunner>(c.answer), 600s);
        auto document = writer.transform("Summarise.", "transcript");
        if (c.expected) {
            ASSERT_TRUE(document.has_value()) << document.error().display();
            EXPECT_EQ(*document, *c.expected);
        } else {
            ASSERT_FALSE(document.has_value()) << *document;
            EXPECT_EQ(document.error().code(), c.expected.error().first);
            EXPECT_EQ(document.error().message(), c.expected.error().second);
        }
    }
}

TEST(ClaudeCodeShortExcerpt, CollapsesRedactsAndCuts) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"collapse", "  a \n\t b\u00a0 c  ", "a b c"},
        {"key hidden", "key sk-abcdefgh12 end", "key [redacted] end"},
        {"short prefix kept", "sk-short", "sk-short"},
        {"cut by characters", std::string(170, 'x'), std::string(160, 'x')},
        {"cut never splits a character", std::string(200, 'a').replace(0, 0, "\xc3\xa9"),
         "\xc3\xa9" + std::string(159, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(claude_code::short_excerpt(c.text), c.expected);
    }
}

// The writer with the real runner and a fake `claude` on PATH.
TEST(ClaudeCodeTransformer, WritesWithTheToolFoundOnPath) {
    test::FakeClaude claude(R"({"type":"result","subtype":"success","is_error":false,"result":"# Summary\n"})");
    auto network = std::make_shared<proxy::Network>([] { return proxy::SystemProxy{}; });
    ClaudeCodeTransformer writer(
        std::make_shared<claude_code::ProcessRunner>(network, "https://api.anthropic.com"), 30s);

    auto document = writer.transform("Summarise.", "Alice: hello");

    ASSERT_TRUE(document.has_value()) << document.error().display();
    EXPECT_EQ(*document, "# Summary\n");
    EXPECT_EQ(claude.args(), claude_code::arguments());
    EXPECT_EQ(claude.input(), user_content("Summarise.", "Alice: hello"));
}

TEST(ClaudeCodeTransformer, ToolThatHangsIsKilledAsANetworkError) {
    test::FakeClaude claude("", 0, "exec sleep 30\n");
    auto network = std::make_shared<proxy::Network>([] { return proxy::SystemProxy{}; });
    ClaudeCodeTransformer writer(
        std::make_shared<claude_code::ProcessRunner>(network, "https://api.anthropic.com"), 1s);

    auto document = writer.transform("Summarise.", "Alice: hello");

    ASSERT_FALSE(document.has_value());
    EXPECT_EQ(document.error().code(), "network_error");
    EXPECT_EQ(document.error().message(), "Claude Code: no response within 1 s");
}

}  // namespace
}  // namespace tolvarin::pipeline
