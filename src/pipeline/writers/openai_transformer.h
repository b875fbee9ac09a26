#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "pipeline/engines/transformer.h"
#include "pipeline/http/http_client.h"

namespace tolvarin::pipeline {

// The OpenAI Chat Completions API.
struct OpenAiTransformConfig {
    std::string base_url;  // scheme and host, no trailing "/"
    std::string model;
    std::chrono::nanoseconds timeout{};
    std::uint32_t max_tokens = 0;

    // The service's address with the model and limits we use in production.
    static OpenAiTransformConfig defaults(std::string base_url);
};

inline constexpr std::string_view kOpenAiWriterModel = "gpt-5";
inline constexpr std::chrono::seconds kOpenAiWriterTimeout{600};
inline constexpr std::uint32_t kOpenAiWriterMaxTokens = 16000;

namespace openai_transform {

// The request body, members in byte order of their names.
json::Json build_body(std::string_view instructions, std::string_view transcript,
                      const OpenAiTransformConfig& config);

}  // namespace openai_transform

class OpenAiTransformer final : public Transformer {
public:
    OpenAiTransformer(std::string api_key, OpenAiTransformConfig config, std::shared_ptr<http::HttpClient> client);

    Result<std::string> transform(std::string_view instructions, std::string_view transcript) override;

private:
    std::string api_key_;
    OpenAiTransformConfig config_;
    std::shared_ptr<http::HttpClient> client_;
};

}  // namespace tolvarin::pipeline
