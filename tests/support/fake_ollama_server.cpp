/*
 * Plays the chat endpoint for HttpTestServer: handle() checks path, method, body and model in that
 * order, and what passes gets the next answer from routes_. The static builders make those answers
 * in the server's JSON shape.
 */
#include "support/fake_ollama_server.h"

#include <algorithm>

namespace tolvarin::test {
namespace {

using Json = nlohmann::ordered_json;

}  // namespace

FakeOllamaServer::FakeOllamaServer(std::vector<std::string> models)
    : models_(std::move(models)), server_([this](const CapturedRequest& r) { return handle(r); }) {
    routes_.set_default(kChat, reply(kDefaultDocument));
}

TestResponse FakeOllamaServer::handle(const CapturedRequest& request) {
    if (request.target != kChat) return TestResponse::text(404, "404 page not found");
    if (request.method != "POST") return TestResponse::text(405, "405 method not allowed");
    // With exceptions turned off, a body that does not parse gives a discarded value instead of
    // throwing.
    const Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return error(400, "invalid character in request body");
    if (!body.contains("model") || !body["model"].is_string()) return error(400, "model is required");
    if (!body.contains("messages") || !body["messages"].is_array()) return error(400, "messages are required");
    const std::string model = body["model"].get<std::string>();
    // Names must match exactly: with "llama3.2" in the list, "llama3.2:latest" gets the 404. A
    // refused request does not reach routes_, so it takes no scripted answer.
    if (!models_.empty() && std::ranges::find(models_, model) == models_.end()) {
        return error(404, "model \"" + model + "\" not found, try pulling it first");
    }
    return *routes_.next(kChat, request);
}

// Refused requests are included too; a body that was not JSON appears as a discarded value.
std::vector<nlohmann::ordered_json> FakeOllamaServer::bodies() const {
    std::vector<Json> out;
    for (const CapturedRequest& r : server_.requests()) {
        if (r.target == kChat) out.push_back(Json::parse(r.body, nullptr, false));
    }
    return out;
}

// The model named in the answer is fixed, whatever the request asked for.
TestResponse FakeOllamaServer::reply(std::string_view content, std::string_view done_reason) {
    Json body = {{"model", "llama3.2"}, {"created_at", "2026-01-01T00:00:00.000000Z"}};
    body["message"] = {{"role", "assistant"}, {"content", content}};
    body["done_reason"] = done_reason;
    body["done"] = true;
    body["total_duration"] = 1000000;
    return answers::json(200, body.dump());
}

TestResponse FakeOllamaServer::error(int status, std::string_view text) {
    return answers::json(status, Json{{"error", text}}.dump());
}

}  // namespace tolvarin::test
