#pragma once

#include <memory>
#include <string>

#include "pipeline/claude_code/cli_runner.h"
#include "pipeline/process/live_children.h"
#include "pipeline/proxy/network.h"

namespace tolvarin::pipeline::claude_code {

// Variables that make the tool believe it runs inside another Claude Code
// session; the child never sees them.
inline constexpr const char* kNestedSessionVariables[] = {"CLAUDECODE", "CLAUDE_CODE_ENTRYPOINT"};

// The production CliRunner: finds the tool on PATH or in the usual install
// folders, starts it in the system's temporary folder with the proxy
// environment of the Anthropic API's route, feeds the input, collects both
// outputs and kills it at the time-out. Started through `children` when
// given, which ends it with the program.
class ProcessRunner final : public CliRunner {
public:
    // `network` routes the tool's requests to `anthropic_base_url` the same
    // way our own requests go.
    ProcessRunner(std::shared_ptr<const proxy::Network> network, std::string anthropic_base_url,
                  std::shared_ptr<process::LiveChildren> children = nullptr);

    std::expected<CliOutput, CliError> run(const std::vector<std::string>& args, const std::string& input,
                                           std::chrono::nanoseconds timeout) override;

private:
    std::shared_ptr<const proxy::Network> network_;
    std::string anthropic_base_url_;
    std::shared_ptr<process::LiveChildren> children_;
};

}  // namespace tolvarin::pipeline::claude_code
