#pragma once

#include <optional>
#include <string_view>

namespace tolvarin {

// Who transcribes a recording.
enum class TranscriptionEngine { OpenAi, Whisper };

constexpr std::string_view transcription_engine_wire(TranscriptionEngine e) {
    switch (e) {
        case TranscriptionEngine::OpenAi: return "openai";
        case TranscriptionEngine::Whisper: return "whisper";
    }
    return "openai";
}

constexpr std::optional<TranscriptionEngine> parse_transcription_engine(std::string_view s) {
    if (s == "openai") return TranscriptionEngine::OpenAi;
    if (s == "whisper") return TranscriptionEngine::Whisper;
    return std::nullopt;
}

// Who writes the summary or prompt from a transcript.
enum class TransformProvider { Claude, OpenAi, Ollama, ClaudeCode, Local };

constexpr std::string_view transform_provider_wire(TransformProvider p) {
    switch (p) {
        case TransformProvider::Claude: return "claude";
        case TransformProvider::OpenAi: return "openai";
        case TransformProvider::Ollama: return "ollama";
        case TransformProvider::ClaudeCode: return "claude_code";
        case TransformProvider::Local: return "local";
    }
    return "claude";
}

constexpr std::optional<TransformProvider> parse_transform_provider(std::string_view s) {
    if (s == "claude") return TransformProvider::Claude;
    if (s == "openai") return TransformProvider::OpenAi;
    if (s == "ollama") return TransformProvider::Ollama;
    if (s == "claude_code") return TransformProvider::ClaudeCode;
    if (s == "local") return TransformProvider::Local;
    return std::nullopt;
}

// Descriptions the front-end's type registry shows with the variants.
namespace docs {
inline constexpr std::string_view kTransformProviderClaudeCode =
    "The Claude Code CLI logged in on this machine (`claude -p`); no API key.";
inline constexpr std::string_view kTransformProviderLocal =
    "Writing on this computer: the bundled engine with the downloaded writing model.";
}  // namespace docs

}  // namespace tolvarin
