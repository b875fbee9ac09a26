/*
 * Sends a transcript and its instructions to the chat completions endpoint and returns the text of
 * the first choice. The body is serialized before the request is set up, so text that cannot be
 * encoded fails without touching the network. The response then passes a row of checks (transport,
 * status, JSON shape, finish reason, text), and the first one it fails decides the error.
 */
#include "pipeline/writers/openai_transformer.h"

#include "pipeline/engines/map_status.h"
#include "pipeline/engines/network_failure.h"
#include "pipeline/engines/response_json.h"
#include "pipeline/job/user_content.h"
#include "pipeline/writers/request_body.h"
#include "pipeline/writers/writer_errors.h"

namespace tolvarin::pipeline {
namespace {

constexpr std::string_view kPath = "/v1/chat/completions";

}  // namespace

OpenAiTransformConfig OpenAiTransformConfig::defaults(std::string base_url) {
    return {std::move(base_url), std::string(kOpenAiWriterModel), kOpenAiWriterTimeout, kOpenAiWriterMaxTokens};
}

namespace openai_transform {

json::Json build_body(std::string_view instructions, std::string_view transcript,
                      const OpenAiTransformConfig& config) {
    json::Json body = json::Json::object();
    // Assigned in byte order, "max" before "mes" before "mod", so the order holds even for an
    // object type that keeps insertion order.
    body["max_completion_tokens"] = config.max_tokens;
    body["messages"] = chat_messages(user_content(instructions, transcript));
    body["model"] = config.model;
    return body;
}

}  // namespace openai_transform

OpenAiTransformer::OpenAiTransformer(std::string api_key, OpenAiTransformConfig config,
                                     std::shared_ptr<http::HttpClient> client)
    : api_key_(std::move(api_key)), config_(std::move(config)), client_(std::move(client)) {}

Result<std::string> OpenAiTransformer::transform(std::string_view instructions, std::string_view transcript) {
    auto body = serialize_body(openai_transform::build_body(instructions, transcript, config_));
    if (!body) return fail(writer_errors::request());

    http::HttpRequest request;
    request.method = http::HttpMethod::Post;
    request.url = config_.base_url + std::string(kPath);
    request.headers = {{"Authorization", "Bearer " + api_key_}, {"Content-Type", "application/json"}};
    request.body = *std::move(body);
    request.timeout = config_.timeout;

    auto response = client_->send(request);
    if (!response) return fail(network_failure(provider_word(Provider::OpenAi), response.error()));
    const std::uint16_t status = response->status;
    if (!writer_errors::is_success(status)) {
        return fail(
            map_status(Provider::OpenAi, status, response->body, api_key_, &AppError::transform, "Transform"));
    }

    const auto answer = parse_response(response->body);
    // The error carries the status although it is a success, as in "Transform failed:
    // 200/malformed_response".
    if (!answer) return fail(writer_errors::malformed(status));
    const auto choices = answer->find("choices");  // end() for a non-object
    // The end iterator has to be ruled out before it is dereferenced, and the empty array before
    // front() is taken below.
    if (choices == answer->end() || !choices->is_array() || choices->empty()) {
        return fail(writer_errors::malformed(status));
    }
    const json::Json& choice = choices->front();
    // A refused or cut answer may still carry text; it is never passed off as
    // the document.
    if (const std::string* finish = string_member(choice, "finish_reason")) {
        if (*finish == "content_filter") return fail(AppError(AppError::Kind::TransformRefused));
        if (*finish == "length") return fail(AppError(AppError::Kind::TransformTruncated));
    }
    // A choice that is no object and one without a message both end up as choice.end(), so the
    // next line needs one comparison for the two.
    const auto message = choice.is_object() ? choice.find("message") : choice.end();
    const std::string* document = message != choice.end() ? string_member(*message, "content") : nullptr;
    // Missing content and content of white space alone give the same error. Text that passes is
    // returned as received, not trimmed.
    if (!document || writer_errors::is_blank(*document)) return fail(writer_errors::empty(status));
    return *document;
}

}  // namespace tolvarin::pipeline
