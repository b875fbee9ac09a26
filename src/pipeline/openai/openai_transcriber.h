#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/chunk/audio_chunk.h"
#include "core/error/result.h"
#include "pipeline/engines/transcriber.h"
#include "pipeline/http/http_client.h"
#include "pipeline/openai/best_of.h"

namespace tolvarin::pipeline {

// The OpenAI audio transcription service.
struct OpenAiConfig {
    std::string base_url;  // scheme and host, no trailing "/"
    std::string model;
    std::chrono::nanoseconds timeout{};  // of each request
    // Answers asked for every piece; the best one is kept.
    std::uint32_t candidates = 0;

    // The service's address with the model and limits we use in production.
    static OpenAiConfig defaults(std::string base_url);
};

inline constexpr std::string_view kOpenAiTranscriptionModel = "gpt-transcribe";
inline constexpr std::chrono::seconds kOpenAiTranscriptionTimeout{300};
inline constexpr std::uint32_t kOpenAiCandidates = 3;

// Sends every piece of a recording to the service several times and keeps
// the answer that agrees best with the others. The end of each piece's text
// goes along with the next piece as a prompt, so names and spelling carry
// over.
class OpenAiTranscriber final : public Transcriber {
public:
    // `language`: a language code, or nothing to let the service detect it.
    OpenAiTranscriber(std::string api_key, std::optional<std::string> language, OpenAiConfig config,
                      std::shared_ptr<http::HttpClient> client);

    Result<std::vector<std::string>> transcribe_chunks(std::span<const audio::chunk::AudioChunk> chunks,
                                                       const Progress& progress) override;

private:
    // One request for one piece: a candidate, or why there is none.
    Result<best_of::Candidate> attempt(const audio::chunk::AudioChunk& chunk,
                                       const std::optional<std::string>& prompt) const;

    std::string api_key_;
    std::optional<std::string> language_;
    OpenAiConfig config_;
    std::shared_ptr<http::HttpClient> client_;
};

}  // namespace tolvarin::pipeline
