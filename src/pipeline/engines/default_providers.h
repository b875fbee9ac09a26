#pragma once

#include <chrono>
#include <memory>

#include "pipeline/claude_code/cli_runner.h"
#include "pipeline/engines/providers.h"
#include "pipeline/http/http_client.h"
#include "pipeline/local/server_launcher.h"
#include "pipeline/openai/openai_transcriber.h"
#include "pipeline/process/live_children.h"
#include "pipeline/proxy/network.h"
#include "pipeline/service_endpoints.h"
#include "pipeline/writers/claude_transformer.h"
#include "pipeline/writers/openai_transformer.h"

namespace tolvarin::pipeline {

inline constexpr std::chrono::seconds kClaudeCodeTimeout{600};

// The production Providers: the fixed configuration of every engine and the
// services they share. Built once by the composition root and read-only from
// then on, so any job thread may call it; every call builds a fresh engine
// for one job.
class DefaultProviders final : public Providers {
public:
    // The cloud engines talk to `endpoints` (tests point them at loopback);
    // the Claude Code tool is started with the proxy environment that
    // `network` gives the Anthropic API. The writers' child processes start
    // through `children`, when given, which ends them with the program.
    DefaultProviders(std::shared_ptr<http::HttpClient> client, const ServiceEndpoints& endpoints,
                     std::shared_ptr<const proxy::Network> network,
                     std::shared_ptr<process::LiveChildren> children = nullptr);

    // Fails only when the local model cannot be loaded.
    Result<std::unique_ptr<Transcriber>> transcriber(TranscriberSpec spec) const override;
    std::unique_ptr<Transformer> transformer(TransformerSpec spec) const override;

    const OpenAiConfig openai;
    const ClaudeConfig claude;
    const OpenAiTransformConfig openai_writer;
    const std::chrono::nanoseconds ollama_timeout;
    const std::chrono::nanoseconds claude_code_timeout;
    const std::shared_ptr<http::HttpClient> client;
    const std::shared_ptr<process::LiveChildren> children;
    const std::shared_ptr<claude_code::CliRunner> cli;
    const std::shared_ptr<local::ServerLauncher> launcher;
};

}  // namespace tolvarin::pipeline
