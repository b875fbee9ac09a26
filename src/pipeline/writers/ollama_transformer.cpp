/*
 * Sends one chat request to an Ollama server, without a key, and returns the message content of
 * the reply. A request that gets no response is reported with the server's host and port, a 404 as
 * a missing model, and other failing statuses with a short excerpt of the server's error. Only a
 * success status leads to the reply being parsed, checked for a cut answer and returned.
 */
#include "pipeline/writers/ollama_transformer.h"

#include "core/log/redact.h"
#include "pipeline/engines/response_json.h"
#include "pipeline/engines/text_cut.h"
#include "pipeline/job/user_content.h"
#include "pipeline/writers/request_body.h"
#include "pipeline/writers/writer_errors.h"

namespace tolvarin::pipeline {
namespace {

constexpr std::string_view kPath = "/api/chat";
// The server's own error text is shown; this much of it says what went wrong.
constexpr std::size_t kMaxDetailChars = 64;

AppError network(std::string text) { return AppError(AppError::Kind::Network, std::move(text)); }

std::string error_detail(std::string_view body) {
    // Stays when the body is not JSON or has no string "error". Redaction has to come before the
    // cut: a key cut in half might no longer match the pattern.
    std::string detail = "unknown";
    if (const auto value = parse_response(body)) {
        if (const std::string* error = string_member(*value, "error")) detail = *error;
    }
    // An Ollama server behind a proxy of the user's may echo anything; keys
    // that look like OpenAI keys are hidden before the cut.
    return std::string(first_chars(secrets::redact_pattern(detail), kMaxDetailChars));
}

}  // namespace

namespace ollama {

json::Json build_body(std::string_view instructions, std::string_view transcript, const OllamaConfig& config) {
    json::Json body = json::Json::object();
    body["messages"] = chat_messages(user_content(instructions, transcript));
    body["model"] = config.model;
    // Ollama streams by default, as a series of JSON objects; transform() parses the body as one
    // document.
    body["stream"] = false;
    return body;
}

}  // namespace ollama

OllamaTransformer::OllamaTransformer(OllamaConfig config, std::shared_ptr<http::HttpClient> client)
    : config_(std::move(config)), client_(std::move(client)) {}

// The library's own text is left out: it means nothing to the user, who
// knows the server by its address.
AppError OllamaTransformer::transport_failure(const http::HttpError& error) const {
    // Names the port even when base_url has none: plain http to a host "box" reads "box:80".
    const std::string server = host_port(config_.base_url);
    switch (error.kind) {
        case http::HttpError::Kind::Timeout: {
            // The cast drops fractions: 90500 ms would read as 90 s.
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(config_.timeout).count();
            return network("Ollama: no response from " + server + " within " + std::to_string(seconds) + " s");
        }
        // The exception to leaving the library's text out: here the proxy failed, so the server's
        // address would not explain it.
        case http::HttpError::Kind::Proxy: return network("Ollama: " + error.text);
        case http::HttpError::Kind::Failed: break;
    }
    return network("Ollama: could not reach " + server);
}

Result<std::string> OllamaTransformer::transform(std::string_view instructions, std::string_view transcript) {
    auto body = serialize_body(ollama::build_body(instructions, transcript, config_));
    if (!body) return fail(writer_errors::request());

    http::HttpRequest request;
    request.method = http::HttpMethod::Post;
    request.url = config_.base_url + std::string(kPath);
    request.headers = {{"Content-Type", "application/json"}};
    request.body = *std::move(body);
    request.timeout = config_.timeout;

    auto response = client_->send(request);
    if (!response) return fail(transport_failure(response.error()));
    const std::uint16_t status = response->status;
    // Tested before the general status check, which would otherwise report it as a plain failure.
    if (status == 404) {
        return fail(AppError::transform("Ollama model \"" + config_.model + "\" not found; run ollama pull " +
                                        config_.model));
    }
    if (!writer_errors::is_success(status)) return fail(writer_errors::failed(status, error_detail(response->body)));

    const auto answer = parse_response(response->body);
    if (!answer) return fail(writer_errors::malformed(status));
    // "length" means generation stopped at a token limit, so the text is incomplete even when
    // content is present.
    if (const std::string* done = string_member(*answer, "done_reason"); done && *done == "length") {
        return fail(AppError(AppError::Kind::TransformTruncated));
    }
    const auto message = answer->find("message");  // end() for a non-object
    // Null when either the message or its string content is absent. An empty string is not null
    // and is reported below as empty, not malformed.
    const std::string* document = message != answer->end() ? string_member(*message, "content") : nullptr;
    if (!document) return fail(writer_errors::malformed(status));
    if (writer_errors::is_blank(*document)) return fail(writer_errors::empty(status));
    return *document;
}

}  // namespace tolvarin::pipeline
