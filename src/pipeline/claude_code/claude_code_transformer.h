#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/claude_code/cli_runner.h"
#include "pipeline/engines/transformer.h"

namespace tolvarin::pipeline {

namespace claude_code {

// Excerpts of the tool's output in error messages are at most this long.
inline constexpr std::size_t kExcerptChars = 160;

// The tool's fixed arguments: print mode with JSON output, our system prompt,
// no tools, no saved session, no setting sources and only our MCP
// configuration (none).
std::vector<std::string> arguments();

// Whitespace runs collapsed to one blank, OpenAI-style keys hidden, cut to
// 160 characters.
std::string short_excerpt(std::string_view text);

}  // namespace claude_code

// Writes the document with the Claude Code command-line tool that the user
// installed and logged in; it needs no key of ours.
class ClaudeCodeTransformer final : public Transformer {
public:
    ClaudeCodeTransformer(std::shared_ptr<claude_code::CliRunner> runner, std::chrono::nanoseconds timeout);

    Result<std::string> transform(std::string_view instructions, std::string_view transcript) override;

private:
    std::shared_ptr<claude_code::CliRunner> runner_;
    std::chrono::nanoseconds timeout_;
};

}  // namespace tolvarin::pipeline
