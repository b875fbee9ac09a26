/*
 * Defines the two pipeline choices and their text names, with one table for each enumeration
 * behind both the writing and the reading helper. The enumeration type selects the table, so the
 * two sets stay apart although both contain "openai".
 */
#pragma once

#include <optional>
#include <string_view>

#include "core/json/wire_fields.h"

namespace tolvarin {

// Who transcribes a recording.
enum class TranscriptionEngine { OpenAi, Whisper };

constexpr auto wire_variants(std::type_identity<TranscriptionEngine>) {
    return std::array<json::Variant<TranscriptionEngine>, 2>{{
        {TranscriptionEngine::OpenAi, "openai"},
        {TranscriptionEngine::Whisper, "whisper"},
    }};
}

constexpr std::string_view transcription_engine_wire(TranscriptionEngine e) {
    return json::wire_name(e);
}

constexpr std::optional<TranscriptionEngine> parse_transcription_engine(std::string_view s) {
    return json::wire_parse<TranscriptionEngine>(s);
}

// Who writes the summary or prompt from a transcript.
enum class TransformProvider { Claude, OpenAi, Ollama, ClaudeCode, Local };

// The settings decoder looks these strings up in a saved file, so after renaming an entry an old
// file's choice is dropped and the default taken. The array size has to grow with the list, since
// a sixth entry does not compile with 5.
constexpr auto wire_variants(std::type_identity<TransformProvider>) {
    return std::array<json::Variant<TransformProvider>, 5>{{
        {TransformProvider::Claude, "claude"},
        {TransformProvider::OpenAi, "openai"},
        {TransformProvider::Ollama, "ollama"},
        {TransformProvider::ClaudeCode, "claude_code"},
        {TransformProvider::Local, "local"},
    }};
}

constexpr std::string_view transform_provider_wire(TransformProvider p) {
    return json::wire_name(p);
}

constexpr std::optional<TransformProvider> parse_transform_provider(std::string_view s) {
    return json::wire_parse<TransformProvider>(s);
}

// Descriptions the front-end's type registry shows with the variants.
namespace docs {
inline constexpr std::string_view kTransformProviderClaudeCode =
    "The Claude Code CLI logged in on this machine (`claude -p`); no API key.";
inline constexpr std::string_view kTransformProviderLocal =
    "Writing on this computer: the bundled engine with the downloaded writing model.";
}  // namespace docs

}  // namespace tolvarin
