/*
 * Turns a spec, the description of the engine a job needs, into a new engine object. The
 * constructor fixes the configurations, time-outs and shared services once; the two factory
 * methods then visit the spec's variant, move the job's own values out of it and combine them with
 * those fixed members. Both methods are const and change no member.
 */
#include "pipeline/engines/default_providers.h"

#include <type_traits>

#include "core/settings/languages.h"
#include "pipeline/claude_code/claude_code_transformer.h"
#include "pipeline/claude_code/process_runner.h"
#include "pipeline/local/local_config.h"
#include "pipeline/local/local_transformer.h"
#include "pipeline/local/process_launcher.h"
#include "pipeline/whisper/whisper_config.h"
#include "pipeline/whisper/whisper_transcriber.h"
#include "pipeline/writers/ollama_transformer.h"

namespace tolvarin::pipeline {
namespace {

// Depends on the template parameter, so the assertions below are judged only for a spec type that
// reaches the last branch.
template <class>
inline constexpr bool kAlwaysFalse = false;

// A function, because the const member `claude` needs its finished value in the initialiser list.
ClaudeConfig claude_config(const ServiceEndpoints& endpoints) {
    ClaudeConfig config = ClaudeConfig::defaults();
    config.base_url = endpoints.anthropic;
    return config;
}

}  // namespace

// Members are initialised in the order the class declares them, so `children` is set before `cli`
// and `launcher` take it. Both must read the member: the parameter `children_` has been moved from
// by then and would be null.
DefaultProviders::DefaultProviders(std::shared_ptr<http::HttpClient> client_, const ServiceEndpoints& endpoints,
                                   std::shared_ptr<const proxy::Network> network,
                                   std::shared_ptr<process::LiveChildren> children_)
    : openai(OpenAiConfig::defaults(endpoints.openai)),
      claude(claude_config(endpoints)),
      openai_writer(OpenAiTransformConfig::defaults(endpoints.openai)),
      ollama_timeout(kOllamaTimeout),
      claude_code_timeout(kClaudeCodeTimeout),
      client(std::move(client_)),
      children(std::move(children_)),
      cli(std::make_shared<claude_code::ProcessRunner>(std::move(network), endpoints.anthropic, children)),
      launcher(std::make_shared<local::ProcessLauncher>(children)) {}

// The spec is held by value and visited as an rvalue, so its strings and paths can be moved into
// the engine.
Result<std::unique_ptr<Transcriber>> DefaultProviders::transcriber(TranscriberSpec spec) const {
    return std::visit(
        [&](auto&& s) -> Result<std::unique_ptr<Transcriber>> {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, transcriber_spec::OpenAi>) {
                // The service detects the language itself when it is given none.
                std::optional<std::string> language;
                // With "de" the optional holds "de"; with "auto" it stays empty.
                if (s.language != languages::kAuto) language = std::move(s.language);
                return std::make_unique<OpenAiTranscriber>(std::move(s.key), std::move(language), openai, client);
            } else if constexpr (std::is_same_v<S, transcriber_spec::Whisper>) {
                // The local engine detects the language itself on "auto".
                whisper::WhisperConfig config = whisper::WhisperConfig::defaults();
                config.language = std::move(s.language);
                config.vad = std::move(s.vad);
                // A model that cannot be loaded ends the visit here with its error.
                return TRY(WhisperTranscriber::create(std::move(s.model), std::move(config)));
            } else {
                static_assert(kAlwaysFalse<S>, "every transcriber spec is handled");
            }
        },
        std::move(spec));
}

std::unique_ptr<Transformer> DefaultProviders::transformer(TransformerSpec spec) const {
    return std::visit(
        [&](auto&& s) -> std::unique_ptr<Transformer> {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, transformer_spec::Claude>) {
                return std::make_unique<ClaudeTransformer>(std::move(s.key), claude, client);
            } else if constexpr (std::is_same_v<S, transformer_spec::OpenAi>) {
                return std::make_unique<OpenAiTransformer>(std::move(s.key), openai_writer, client);
            } else if constexpr (std::is_same_v<S, transformer_spec::Ollama>) {
                return std::make_unique<OllamaTransformer>(
                    OllamaConfig{std::move(s.base_url), std::move(s.model), ollama_timeout}, client);
            } else if constexpr (std::is_same_v<S, transformer_spec::ClaudeCode>) {
                // This spec has no fields: the shared runner and the limit of 600 seconds are all
                // the engine gets.
                return std::make_unique<ClaudeCodeTransformer>(cli, claude_code_timeout);
            } else if constexpr (std::is_same_v<S, transformer_spec::Local>) {
                // The launcher was built with the same `children` object that is passed beside it.
                return std::make_unique<LocalTransformer>(
                    LocalConfig::defaults(std::move(s.engine), std::move(s.model)), client, launcher, children);
            } else {
                static_assert(kAlwaysFalse<S>, "every transformer spec is handled");
            }
        },
        std::move(spec));
}

}  // namespace tolvarin::pipeline
