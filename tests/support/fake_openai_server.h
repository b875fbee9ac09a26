#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/http_test_server.h"
#include "support/multipart_form.h"
#include "support/scripted_routes.h"

namespace tolvarin::test {

// One upload to the audio transcription endpoint, its form read.
struct TranscriptionUpload {
    CapturedRequest request;
    std::string boundary;
    std::vector<FormField> fields;  // in body order

    // The field of that name; nullptr when absent.
    const FormField* field(std::string_view name) const { return find_field(fields, name); }
};

// The OpenAI API on loopback: audio transcriptions (multipart) and chat
// completions. Refuses what the real service refuses (another key, a body
// that is not a form or not JSON, missing members) and otherwise answers
// what the test scripts, by default a short transcript and a short document.
class FakeOpenAiServer {
public:
    static constexpr std::string_view kTranscriptions = "/v1/audio/transcriptions";
    static constexpr std::string_view kChat = "/v1/chat/completions";
    static constexpr std::string_view kDefaultTranscript = "Hello from the fake transcription service.";
    static constexpr std::string_view kDefaultDocument = "# Summary\n\nA document from the fake chat service.\n";

    // `key`: the only key accepted ("Bearer " + key); any key when empty.
    explicit FakeOpenAiServer(std::string key = "");

    std::string base_url() const { return server_.url(); }
    ScriptedRoutes& routes() { return routes_; }

    void push_transcription(TestResponse r) { routes_.push(kTranscriptions, std::move(r)); }
    void push_chat(TestResponse r) { routes_.push(kChat, std::move(r)); }

    // Every request in arrival order, refused ones included.
    std::vector<CapturedRequest> requests() const { return server_.requests(); }
    // The uploads to the transcription endpoint whose form could be read.
    std::vector<TranscriptionUpload> uploads() const;
    // The bodies of the requests to the chat endpoint.
    std::vector<nlohmann::ordered_json> chats() const;

    // A transcription answer; with log-probabilities, one token per value.
    static TestResponse transcript(std::string_view text, std::optional<std::vector<double>> logprobs = {});
    // A chat completion with one choice.
    static TestResponse chat(std::optional<std::string_view> content, std::string_view finish_reason = "stop");
    static TestResponse refusal() { return chat("I can't help with that.", "content_filter"); }
    static TestResponse truncated() { return chat("# Summary\n\nThe document goes on and", "length"); }
    // An error in the service's JSON shape: {"error":{"message","type","param","code"}}.
    static TestResponse error(int status, std::string_view type, std::string_view message = "scripted failure");

    static std::optional<TranscriptionUpload> read_upload(const CapturedRequest& request);

private:
    TestResponse handle(const CapturedRequest& request);

    std::string key_;
    ScriptedRoutes routes_;
    HttpTestServer server_;  // last: its threads end before the rest goes
};

}  // namespace tolvarin::test
