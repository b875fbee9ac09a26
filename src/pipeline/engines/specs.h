#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

// What a pipeline job asks the providers for. The job never names a concrete
// engine: it describes the one it needs here.
namespace tolvarin::pipeline {

namespace transcriber_spec {

// Local transcription with a Whisper model.
struct Whisper {
    std::filesystem::path model;
    std::string language;  // "auto" or a language code
    std::optional<std::filesystem::path> vad;  // the voice-activity model, when there is one

    friend bool operator==(const Whisper&, const Whisper&) = default;
};

// The cloud transcription service.
struct OpenAi {
    std::string key;
    std::string language;  // "auto" or a language code

    friend bool operator==(const OpenAi&, const OpenAi&) = default;
};

}  // namespace transcriber_spec

using TranscriberSpec = std::variant<transcriber_spec::Whisper, transcriber_spec::OpenAi>;

namespace transformer_spec {

struct Claude {
    std::string key;
    friend bool operator==(const Claude&, const Claude&) = default;
};

struct OpenAi {
    std::string key;
    friend bool operator==(const OpenAi&, const OpenAi&) = default;
};

struct Ollama {
    std::string base_url;
    std::string model;
    friend bool operator==(const Ollama&, const Ollama&) = default;
};

// The Claude Code command-line tool, logged in on this machine; no key.
struct ClaudeCode {
    friend bool operator==(const ClaudeCode&, const ClaudeCode&) = default;
};

// The local writing engine program with its model file.
struct Local {
    std::filesystem::path engine;
    std::filesystem::path model;
    friend bool operator==(const Local&, const Local&) = default;
};

}  // namespace transformer_spec

// The alternatives keep the writers' order: Claude, OpenAI, Ollama, Claude
// Code, local.
using TransformerSpec = std::variant<transformer_spec::Claude, transformer_spec::OpenAi, transformer_spec::Ollama,
                                     transformer_spec::ClaudeCode, transformer_spec::Local>;

}  // namespace tolvarin::pipeline
