/*
 * Checks OpenAiTransformer through real HTTP exchanges with a fake server: the exact request, the
 * reading of good and bad answers, the hiding of the API key and the wording of network failures.
 * The fake is created with the key it accepts, and a test queues an answer with push_chat() before
 * calling transform() when the default document is not wanted. Unlike the Ollama writer, this one
 * has separate codes for a rejected key, a rate limit and a refusal by the model. Errors are
 * compared as complete messages, which also shows that nothing extra, such as a key, has slipped
 * in.
 */
#include <gtest/gtest.h>

#include <string>

#include "pipeline/engines/engine_test_support.h"
#include "pipeline/writers/openai_transformer.h"
#include "pipeline/writers/writer_test_support.h"
#include "support/fake_openai_server.h"

namespace tolvarin::pipeline {
namespace {

using test::FakeOpenAiServer;

// Given to both the fake server and the writer, so requests are accepted unless a test passes
// another key on purpose. It has the shape of a real key because the redaction test needs text
// that the writer will recognise and hide.
constexpr const char* kWriterKey = "sk-proj-writertest0123456789";

// Starts from defaults() and replaces nothing but the timeout, so the tests run with the other
// settings that defaults() gives for this base URL.
OpenAiTransformConfig openai_config_for(std::string base_url,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    OpenAiTransformConfig config = OpenAiTransformConfig::defaults(std::move(base_url));
    config.timeout = timeout;
    return config;
}

TEST(OpenAiTransformer, SendsTheExactRequest) {
    FakeOpenAiServer server(kWriterKey);
    OpenAiTransformer writer(kWriterKey, openai_config_for(server.base_url()), engine_test::direct_client());
    auto document = writer.transform(writer_test::kInstructions, writer_test::kTranscript);
    ASSERT_TRUE(document.has_value()) << document.error().display();
    EXPECT_EQ(*document, FakeOpenAiServer::kDefaultDocument);

    const auto requests = server.requests();
    // Guards the requests[0] reads below and proves that one transform() makes a single HTTP
    // request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v1/chat/completions");
    // The key must travel as a Bearer token. x-api-key is in the list to show that it is not sent,
    // since a header that is asked for but absent does not appear in the result.
    EXPECT_EQ(writer_test::sent_headers(requests[0], {"Authorization", "Content-Type", "x-api-key"}),
              (test::HeaderList{{"Authorization", std::string("Bearer ") + kWriterKey},
                                {"Content-Type", "application/json"}}));
    // A byte-for-byte comparison with keys in alphabetical order, so max_completion_tokens comes
    // first. The instructions go out in the user message together with the transcript, and the
    // system message holds the fixed prompt.
    const std::string expected = std::string(R"({"max_completion_tokens":16000,"messages":[{"content":")") +
                                 std::string(writer_test::kSystemPromptJson) +
                                 R"(","role":"system"},{"content":")" + std::string(writer_test::kUserContentJson) +
                                 R"(","role":"user"}],"model":"gpt-5"})";
    EXPECT_EQ(requests[0].body, expected);
}

TEST(OpenAiTransformer, ReadsEveryKindOfAnswer) {
    // Here an empty code marks success, while the Ollama table uses an empty message for that. A
    // failure row has to fill in both code and message.
    struct Case {
        const char* name;
        test::TestResponse answer;
        std::string document;  // when it succeeds
        // Must not be null: the loop reads its first character to choose the branch, so success
        // rows use "".
        const char* code;      // when it fails
        std::string message;
    };
    // Two kinds of bad 200 answer are kept apart. If choices is absent, empty or not a list, or
    // the body is not JSON, the result is malformed_response; if there is a first choice but its
    // text is null, missing or blank, the result is empty. A refusal or a cut-off wins over any
    // text that came with it, so a partial document is never returned. An error body that is not
    // JSON, like the gateway page, gives unknown after the status.
    const Case cases[] = {
        {"a document", FakeOpenAiServer::chat("# Summary\n\nDone."), "# Summary\n\nDone.", "", ""},
        {"blank lines around the document stay", FakeOpenAiServer::chat("\n# Doc\n\n"), "\n# Doc\n\n", "", ""},
        {"filtered even with text", FakeOpenAiServer::refusal(), "", "transform_refused",
         "The model declined to process this transcript"},
        {"cut by the token limit even with text", FakeOpenAiServer::truncated(), "", "transform_truncated",
         "The output was too long and was not saved"},
        {"no choices", test::answers::json(200, R"({"choices":[]})"), "", "transform_failed",
         "Transform failed: 200/malformed_response"},
        {"choices is not a list", test::answers::json(200, R"({"choices":{"0":{}}})"), "", "transform_failed",
         "Transform failed: 200/malformed_response"},
        {"no choices member", test::answers::json(200, R"({"id":"x"})"), "", "transform_failed",
         "Transform failed: 200/malformed_response"},
        {"not JSON", test::TestResponse::text(200, "OK"), "", "transform_failed",
         "Transform failed: 200/malformed_response"},
        {"content null", FakeOpenAiServer::chat(std::nullopt), "", "transform_failed", "Transform failed: 200/empty"},
        {"content missing", test::answers::json(200, R"({"choices":[{"message":{"role":"assistant"}}]})"), "",
         "transform_failed", "Transform failed: 200/empty"},
        {"message missing", test::answers::json(200, R"({"choices":[{"finish_reason":"stop"}]})"), "",
         "transform_failed", "Transform failed: 200/empty"},
        {"blank content", FakeOpenAiServer::chat("  \n "), "", "transform_failed", "Transform failed: 200/empty"},
        {"rate limit", FakeOpenAiServer::error(429, "requests"), "", "rate_limited",
         "OpenAI rate limit reached; try Retry later"},
        {"forbidden", FakeOpenAiServer::error(403, "unsupported_country_region_territory"), "",
         "provider_auth_failed", "OpenAI rejected the API key (HTTP 403)"},
        {"server error", FakeOpenAiServer::error(500, "server_error"), "", "transform_failed",
         "Transform failed: 500/server_error"},
        {"a gateway's HTML page", test::answers::html(502), "", "transform_failed", "Transform failed: 502/unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row has its own server, so the queue holds just the answer pushed for that row.
        FakeOpenAiServer server(kWriterKey);
        server.push_chat(c.answer);
        OpenAiTransformer writer(kWriterKey, openai_config_for(server.base_url()), engine_test::direct_client());
        auto document = writer.transform("Write.", "words");
        // The success branch asserts has_value() before the document is read, and the other
        // asserts its absence before error() is read, because reading the wrong side of the result
        // is not valid.
        if (c.code[0] == '\0') {
            ASSERT_TRUE(document.has_value()) << document.error().display();
            EXPECT_EQ(*document, c.document);
        } else {
            ASSERT_FALSE(document.has_value());
            EXPECT_EQ(document.error().code(), c.code);
            EXPECT_EQ(document.error().message(), c.message);
        }
    }
}

// Covers two ways a key could leak into a message: a refusal of the key itself, and an error text
// from the server that repeats it.
TEST(OpenAiTransformer, NeverShowsTheKey) {
    struct Case {
        const char* name;
        std::string key;
        std::string message;
    };
    const Case cases[] = {
        {"a refused key", "sk-proj-wrongwriter000000", "OpenAI rejected the API key (HTTP 401)"},
        {"the key echoed in the error type", kWriterKey, "Transform failed: 400/bad key [redacted]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeOpenAiServer server(kWriterKey);
        // The same 400 answer is queued for both rows, but only the row with the accepted key sees
        // it. With the wrong key the fake refuses first, which is why that row expects HTTP 401
        // and not 400.
        server.push_chat(FakeOpenAiServer::error(400, std::string("bad key ") + kWriterKey));
        OpenAiTransformer writer(c.key, openai_config_for(server.base_url()), engine_test::direct_client());
        auto document = writer.transform("Write.", "words");
        ASSERT_FALSE(document.has_value());
        // Comparing the whole message leaves no place for the key: "bad key " stays, and the key
        // after it must have become [redacted].
        EXPECT_EQ(document.error().message(), c.message);
    }
}

TEST(OpenAiTransformer, NamesTheKindOfNetworkFailure) {
    std::string proxy;
    // Sets proxy as a side effect, so it has to run before the table builds the message that
    // contains the name.
    auto proxied = engine_test::dead_proxy_client(proxy);
    // Accepts the request but gives no answer, which separates a timeout from a refused
    // connection. It is declared outside the loop so that it is still running when its row is
    // reached.
    test::HttpTestServer silent(test::answers::hang());
    struct Case {
        const char* name;
        std::string base_url;
        std::shared_ptr<http::HttpClient> client;
        std::string message;
    };
    // These messages give the kind of failure, transport or timeout, and not the host as the
    // Ollama ones do. That is why the closed port can be requested inline: its number is not
    // needed again. A dead proxy is the exception and is named, because the user's own settings
    // are then the thing to look at.
    const Case cases[] = {
        {"nothing listens", "http://127.0.0.1:" + std::to_string(engine_test::closed_port()),
         engine_test::direct_client(), "OpenAI: network error (transport)"},
        {"no answer in time", silent.url(), engine_test::direct_client(), "OpenAI: network error (timeout)"},
        {"the proxy is not there", engine_test::kRemoteBase, proxied,
         "OpenAI: could not reach the proxy " + proxy + " (connection refused)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A short wait is enough because the timeout message does not print the duration; the
        // silent server row takes about this long.
        OpenAiTransformer writer(kWriterKey, openai_config_for(c.base_url, std::chrono::milliseconds(300)), c.client);
        auto document = writer.transform("Write.", "words");
        ASSERT_FALSE(document.has_value());
        EXPECT_EQ(document.error().code(), "network_error");
        EXPECT_EQ(document.error().message(), c.message);
    }
}

}  // namespace
}  // namespace tolvarin::pipeline
