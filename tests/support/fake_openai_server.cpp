/*
 * Plays two endpoints, transcription uploads and chat completions, behind one handler. handle()
 * checks path, method, key and body in that order, then takes the answer scripted for the path.
 * The same read_upload() that validates an upload there also serves uploads(), which parses the
 * recorded requests again for the test.
 */
#include "support/fake_openai_server.h"

namespace tolvarin::test {
namespace {

using Json = nlohmann::ordered_json;

TestResponse invalid_request(std::string_view message) {
    return FakeOpenAiServer::error(400, "invalid_request_error", message);
}

}  // namespace

FakeOpenAiServer::FakeOpenAiServer(std::string key)
    : key_(std::move(key)), server_([this](const CapturedRequest& r) { return handle(r); }) {
    routes_.set_default(kTranscriptions, transcript(kDefaultTranscript));
    routes_.set_default(kChat, chat(kDefaultDocument));
}

// None when the Content-Type gives no boundary or the body does not parse as a form. The result
// carries its own copy of the request, boundary and fields.
std::optional<TranscriptionUpload> FakeOpenAiServer::read_upload(const CapturedRequest& request) {
    auto boundary = form_boundary(request.header("Content-Type"));
    if (!boundary) return std::nullopt;
    auto fields = parse_form(*boundary, request.body);
    if (!fields) return std::nullopt;
    return TranscriptionUpload{request, *std::move(boundary), *std::move(fields)};
}

TestResponse FakeOpenAiServer::handle(const CapturedRequest& request) {
    // Drops a query: "/a?b=1" becomes "/a". Without a '?', find() gives npos and substr() keeps
    // the whole target.
    const std::string path = request.target.substr(0, request.target.find('?'));
    if (path != kTranscriptions && path != kChat) return error(404, "invalid_request_error", "Unknown path");
    if (request.method != "POST") return invalid_request("Only POST is supported");
    // Checked before the body, so a wrong key with a broken body gets 401, while a wrong path gets
    // 404 whatever the key.
    if (!key_.empty() && request.header("Authorization") != "Bearer " + key_) {
        return error(401, "invalid_request_error", "Incorrect API key provided");
    }
    if (path == kTranscriptions) {
        auto upload = read_upload(request);
        if (!upload) return invalid_request("Could not parse multipart form");
        if (!upload->field("file") || !upload->field("model")) return invalid_request("file and model are required");
    } else {
        const Json body = Json::parse(request.body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) return invalid_request("We could not parse the JSON body");
        // The model merely has to be present, with a value of any type; messages must be an array.
        if (!body.contains("model") || !body.contains("messages") || !body["messages"].is_array()) {
            return invalid_request("model and messages are required");
        }
    }
    // The script is looked up by the path without its query. Refused requests have returned by now
    // and take no scripted answer.
    return *routes_.next(path, request);
}

std::vector<TranscriptionUpload> FakeOpenAiServer::uploads() const {
    std::vector<TranscriptionUpload> out;
    for (const CapturedRequest& r : server_.requests()) {
        if (r.target != kTranscriptions) continue;
        // Uploads that cannot be parsed are left out, so this list can be shorter than the
        // requests received.
        if (auto upload = read_upload(r)) out.push_back(*std::move(upload));
    }
    return out;
}

std::vector<nlohmann::ordered_json> FakeOpenAiServer::chats() const {
    std::vector<Json> out;
    for (const CapturedRequest& r : server_.requests()) {
        // Unlike uploads(), this keeps a body that does not parse, as a discarded value, so
        // entries line up with the chat requests received.
        if (r.target == kChat) out.push_back(Json::parse(r.body, nullptr, false));
    }
    return out;
}

TestResponse FakeOpenAiServer::transcript(std::string_view text, std::optional<std::vector<double>> logprobs) {
    Json body = Json::object();
    body["text"] = text;
    // No logprobs leaves the field out, while an empty list gives an empty array. Two values, say
    // -0.1 and -0.5, give two tokens, both with the text "t", whose one byte is 116.
    if (logprobs) {
        Json tokens = Json::array();
        for (double value : *logprobs) tokens.push_back({{"token", "t"}, {"logprob", value}, {"bytes", {116}}});
        body["logprobs"] = std::move(tokens);
    }
    body["usage"] = {{"type", "tokens"}, {"input_tokens", 14}, {"output_tokens", 45}, {"total_tokens", 59}};
    return answers::json(200, body.dump());
}

TestResponse FakeOpenAiServer::chat(std::optional<std::string_view> content, std::string_view finish_reason) {
    Json message = {{"role", "assistant"}};
    // Missing content is sent as an explicit null, not left out. Both branches are wrapped in Json
    // because the conditional needs one common type.
    message["content"] = content ? Json(*content) : Json(nullptr);
    message["refusal"] = nullptr;
    Json choice = {{"index", 0}};
    choice["message"] = std::move(message);
    choice["finish_reason"] = finish_reason;
    Json body = {{"id", "chatcmpl-fake"}, {"object", "chat.completion"}, {"created", 1767225600}, {"model", "gpt-5"}};
    // Json::array keeps choices a list even though it has one entry.
    body["choices"] = Json::array({std::move(choice)});
    body["usage"] = {{"prompt_tokens", 120}, {"completion_tokens", 30}, {"total_tokens", 150}};
    return answers::json(200, body.dump());
}

// param and code are sent as null, so a client finds all four fields present.
TestResponse FakeOpenAiServer::error(int status, std::string_view type, std::string_view message) {
    Json error = {{"message", message}, {"type", type}, {"param", nullptr}, {"code", nullptr}};
    return answers::json(status, Json{{"error", std::move(error)}}.dump());
}

}  // namespace tolvarin::test
