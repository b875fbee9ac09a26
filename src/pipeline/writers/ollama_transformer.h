#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "pipeline/engines/transformer.h"
#include "pipeline/http/http_client.h"

namespace tolvarin::pipeline {

// The chat API of an Ollama server that the user runs; made per job from the
// settings.
struct OllamaConfig {
    std::string base_url;  // validated, without a trailing "/"
    std::string model;
    std::chrono::nanoseconds timeout{};
};

inline constexpr std::chrono::seconds kOllamaTimeout{600};

namespace ollama {

// The request body, members in byte order of their names.
json::Json build_body(std::string_view instructions, std::string_view transcript, const OllamaConfig& config);

}  // namespace ollama

class OllamaTransformer final : public Transformer {
public:
    OllamaTransformer(OllamaConfig config, std::shared_ptr<http::HttpClient> client);

    Result<std::string> transform(std::string_view instructions, std::string_view transcript) override;

    // The server as error messages name it: "host:port", the port of the
    // scheme filled in (80, or 443 for https), or "the server" when the
    // address has no host.
    static std::string host_port(std::string_view base_url);

private:
    AppError transport_failure(const http::HttpError& error) const;

    OllamaConfig config_;
    std::shared_ptr<http::HttpClient> client_;
};

}  // namespace tolvarin::pipeline
