/*
 * Posts the instructions and transcript as one user message to the Anthropic Messages API and
 * returns the text of the answer. The JSON body is built from the config, serialised and sent in a
 * single request. The reply then passes checks in a fixed order: transport, HTTP status, JSON,
 * stop reason, content. Each check relies on the ones before it, and the first that fails decides
 * the error the caller gets.
 */
#include "pipeline/writers/claude_transformer.h"

#include "pipeline/engines/map_status.h"
#include "pipeline/engines/network_failure.h"
#include "pipeline/engines/response_json.h"
#include "pipeline/job/user_content.h"
#include "pipeline/service_endpoints.h"
#include "pipeline/writers/request_body.h"
#include "pipeline/writers/system_prompt.h"
#include "pipeline/writers/writer_errors.h"

namespace tolvarin::pipeline {
namespace {

constexpr std::string_view kPath = "/v1/messages";

}  // namespace

ClaudeConfig ClaudeConfig::defaults() {
    return {ServiceEndpoints::product().anthropic, std::string(kClaudeModel), std::string(kClaudeEffort),
            kClaudeTimeout, kClaudeMaxTokens};
}

namespace claude {

// An answer that reaches config.max_tokens comes back with the stop reason "max_tokens", which
// transform() turns into TransformTruncated, so this value also bounds the longest document that
// can be returned.
json::Json build_body(std::string_view instructions, std::string_view transcript, const ClaudeConfig& config) {
    json::Json message = json::Json::object();
    message["content"] = user_content(instructions, transcript);
    message["role"] = "user";
    json::Json output_config = json::Json::object();
    output_config["effort"] = config.effort;

    json::Json body = json::Json::object();
    body["fallbacks"] = "default";
    body["max_tokens"] = config.max_tokens;
    body["messages"] = json::Json::array({std::move(message)});
    body["model"] = config.model;
    body["output_config"] = std::move(output_config);
    body["system"] = std::string(SYSTEM_PROMPT);
    return body;
}

}  // namespace claude

ClaudeTransformer::ClaudeTransformer(std::string api_key, ClaudeConfig config,
                                     std::shared_ptr<http::HttpClient> client)
    : api_key_(std::move(api_key)), config_(std::move(config)), client_(std::move(client)) {}

Result<std::string> ClaudeTransformer::transform(std::string_view instructions, std::string_view transcript) {
    auto body = serialize_body(claude::build_body(instructions, transcript, config_));
    if (!body) return fail(writer_errors::request());

    http::HttpRequest request;
    request.method = http::HttpMethod::Post;
    // Joined as plain text, and kPath brings its own leading slash: a base_url ending in a slash
    // would give "//v1/messages".
    request.url = config_.base_url + std::string(kPath);
    request.headers = {{"x-api-key", api_key_},
                       {"anthropic-version", std::string(kAnthropicVersion)},
                       {"anthropic-beta", std::string(kAnthropicBeta)},
                       {"content-type", "application/json"}};
    request.body = *std::move(body);
    request.timeout = config_.timeout;

    auto response = client_->send(request);
    if (!response) return fail(network_failure(provider_word(Provider::Anthropic), response.error()));
    const std::uint16_t status = response->status;
    if (!writer_errors::is_success(status)) {
        return fail(
            map_status(Provider::Anthropic, status, response->body, api_key_, &AppError::transform, "Transform"));
    }

    const auto answer = parse_response(response->body);
    if (!answer) return fail(writer_errors::malformed(status));
    // A refusal or a cut answer may still carry text; it is never passed off
    // as the document.
    if (const std::string* stop = string_member(*answer, "stop_reason")) {
        // Both cases arrive with a success status, so the status check above cannot catch them.
        // Other stop reasons, or none, go on to the content.
        if (*stop == "refusal") return fail(AppError(AppError::Kind::TransformRefused));
        if (*stop == "max_tokens") return fail(AppError(AppError::Kind::TransformTruncated));
    }
    const auto content = answer->find("content");  // end() for a non-object
    if (content == answer->end() || !content->is_array()) return fail(writer_errors::malformed(status));

    std::string document;
    // Text blocks are joined with nothing between them: "Ab" and "cd" give "Abcd". Blocks of
    // another type, or without a string "text", are skipped.
    for (const json::Json& block : *content) {
        const std::string* type = string_member(block, "type");
        const std::string* text = string_member(block, "text");
        if (type && *type == "text" && text) document += *text;
    }
    // Also reached when the array is empty or holds no text block, as document is then still
    // empty.
    if (writer_errors::is_blank(document)) return fail(writer_errors::empty(status));
    return document;
}

}  // namespace tolvarin::pipeline
