/*
 * Turns a recording's chunks into one text each, in order. transcribe_chunks goes through them one
 * after another, because the prompt for a chunk is cut from the text chosen for the chunk before
 * it. For each chunk it calls attempt several times with the same prompt; an attempt posts one
 * multipart form and reads the JSON answer into a candidate. best_of::select then picks the
 * candidate whose text is kept. If no candidate is chosen for a chunk, the whole run fails.
 */
#include "pipeline/openai/openai_transcriber.h"

#include <algorithm>

#include "core/text/unicode.h"
#include "pipeline/engines/map_status.h"
#include "pipeline/engines/network_failure.h"
#include "pipeline/engines/response_json.h"
#include "pipeline/engines/text_cut.h"
#include "pipeline/http/multipart.h"

namespace tolvarin::pipeline {
namespace {

constexpr std::string_view kPath = "/v1/audio/transcriptions";
// Enough of the previous text to carry names and spelling over; the service
// reads only the end of a longer prompt anyway.
constexpr std::size_t kPromptChars = 200;

// Answers nothing for the first chunk and for a blank tail, so that the prompt field is left out
// rather than sent empty. Only the latest text counts: after "Anna spoke" and then "", the third
// chunk gets no prompt.
std::optional<std::string> prompt_after(const std::vector<std::string>& texts) {
    if (texts.empty()) return std::nullopt;
    const std::string_view tail = last_chars(texts.back(), kPromptChars);
    if (text::trim_white_space(tail).empty()) return std::nullopt;
    // The tail is only a view into the last text, so the caller gets a copy of its own.
    return std::string(tail);
}

// Entries without a numeric logprob are skipped, so the list can be shorter than the token list:
// -0.1, null, -0.3 gives two values. An empty list counts as none.
std::optional<std::vector<double>> logprobs_of(const json::Json& answer) {
    const auto it = answer.find("logprobs");
    if (it == answer.end() || !it->is_array()) return std::nullopt;
    std::vector<double> values;
    for (const json::Json& token : *it) {
        if (!token.is_object()) continue;
        const auto logprob = token.find("logprob");
        if (logprob != token.end() && logprob->is_number()) values.push_back(logprob->get<double>());
    }
    if (values.empty()) return std::nullopt;
    return values;
}

// For a success status whose body is no usable answer; a 200 gives a message ending in
// "200/malformed_response".
AppError malformed(std::uint16_t status) {
    return AppError::transcription("Transcription failed: " + std::to_string(status) + "/malformed_response");
}

}  // namespace

OpenAiConfig OpenAiConfig::defaults(std::string base_url) {
    return {std::move(base_url), std::string(kOpenAiTranscriptionModel), kOpenAiTranscriptionTimeout,
            kOpenAiCandidates};
}

OpenAiTranscriber::OpenAiTranscriber(std::string api_key, std::optional<std::string> language, OpenAiConfig config,
                                     std::shared_ptr<http::HttpClient> client)
    : api_key_(std::move(api_key)),
      language_(std::move(language)),
      config_(std::move(config)),
      client_(std::move(client)) {}

Result<best_of::Candidate> OpenAiTranscriber::attempt(const audio::chunk::AudioChunk& chunk,
                                                      const std::optional<std::string>& prompt) const {
    // A fresh boundary per attempt: the one before might occur in this body.
    const std::string boundary = http::boundary();
    std::vector<http::Part> parts;
    parts.push_back({"file", chunk.bytes, "chunk-" + std::to_string(chunk.index) + ".m4a", "audio/mp4"});
    parts.push_back({"model", config_.model, std::nullopt, std::nullopt});
    parts.push_back({"response_format", "json", std::nullopt, std::nullopt});
    if (language_) parts.push_back({"language", *language_, std::nullopt, std::nullopt});
    if (prompt) parts.push_back({"prompt", *prompt, std::nullopt, std::nullopt});
    auto body = http::multipart(boundary, parts);
    if (!body) return fail(AppError::transcription("Transcription failed: multipart"));

    http::HttpRequest request;
    request.method = http::HttpMethod::Post;
    request.url = config_.base_url + std::string(kPath);
    request.headers = {{"Authorization", "Bearer " + api_key_},
                       {"Content-Type", http::multipart_content_type(boundary)}};
    request.body = *std::move(body);
    request.timeout = config_.timeout;

    auto response = client_->send(request);
    if (!response) return fail(network_failure("OpenAI", response.error()));
    const std::uint16_t status = response->status;
    // Any status from 200 to 299 goes on to parsing, and a body that fails there is reported with
    // that status.
    if (status < 200 || status > 299) {
        return fail(map_status(Provider::OpenAi, status, response->body, api_key_, &AppError::transcription,
                               "Transcription"));
    }
    const auto answer = parse_response(response->body);
    if (!answer) return fail(malformed(status));
    const std::string* text = string_member(*answer, "text");
    if (!text) return fail(malformed(status));
    // The text is copied, since the parsed answer ends with this call. Missing log probabilities
    // do not fail the attempt.
    return best_of::Candidate{*text, logprobs_of(*answer)};
}

Result<std::vector<std::string>> OpenAiTranscriber::transcribe_chunks(std::span<const audio::chunk::AudioChunk> chunks,
                                                                      const Progress& progress) {
    // With 0 candidates no request would be made and every chunk would fail, so 0 becomes 1.
    const std::uint32_t attempts = std::max<std::uint32_t>(config_.candidates, 1);
    std::vector<std::string> texts;
    texts.reserve(chunks.size());
    for (const audio::chunk::AudioChunk& chunk : chunks) {
        const std::optional<std::string> prompt = prompt_after(texts);
        std::vector<best_of::Candidate> candidates;
        std::optional<AppError> first_error;
        // A failed attempt does not stop the others: with 3 attempts and 1 failure, the choice is
        // between 2. They run in turn, so at 300 seconds each a chunk can take about 900.
        for (std::uint32_t n = 0; n < attempts; ++n) {
            auto candidate = attempt(chunk, prompt);
            if (candidate) {
                candidates.push_back(*std::move(candidate));
            } else if (!first_error) {
                first_error = std::move(candidate).error();
            }
        }
        const std::optional<std::size_t> chosen = best_of::select(candidates);
        if (!chosen) {
            // The first error is the one reported, and only when nothing was chosen. The texts of
            // earlier chunks are dropped with it.
            if (first_error) return fail(*std::move(first_error));
            return fail(AppError::transcription("Transcription failed: no candidates"));
        }
        texts.push_back(std::move(candidates[*chosen].text));
        // The text is already added, so the first of 4 chunks reports 1 of 4.
        if (progress) progress(texts.size(), chunks.size());
    }
    return texts;
}

}  // namespace tolvarin::pipeline
