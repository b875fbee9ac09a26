/*
 * Runs OllamaTransformer against HTTP servers started inside the test and checks both ends of the
 * exchange: the request that goes out and the document or error that comes back. A test sets up
 * its server first, because the server's base URL goes into the writer's config, then calls
 * transform() and looks at the result. Answers from a server end in a transform error or a
 * document, while failures to get any answer end in network_error with the server or proxy named.
 * Expected messages are compared as whole strings, so a change of wording in the writer shows up
 * here.
 */
#include <gtest/gtest.h>

#include <string>

#include "pipeline/engines/engine_test_support.h"
#include "pipeline/writers/ollama_transformer.h"
#include "pipeline/writers/writer_test_support.h"
#include "support/fake_ollama_server.h"

namespace tolvarin::pipeline {
namespace {

using test::FakeOllamaServer;

// The model name is fixed here, and the request body and the missing-model message below both
// expect it. The ten-second default leaves room for a slow machine; the network failure test
// passes a shorter timeout because it has to wait it out.
OllamaConfig ollama_config_for(std::string base_url, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return OllamaConfig{std::move(base_url), "llama3.2", timeout};
}

// The fake server is given the model that the config asks for, so its default document comes back
// and the recorded request can be compared piece by piece.
TEST(OllamaTransformer, SendsTheExactRequestWithoutAKey) {
    FakeOllamaServer server({"llama3.2"});
    OllamaTransformer writer(ollama_config_for(server.base_url()), engine_test::direct_client());
    auto document = writer.transform(writer_test::kInstructions, writer_test::kTranscript);
    ASSERT_TRUE(document.has_value()) << document.error().display();
    EXPECT_EQ(*document, FakeOllamaServer::kDefaultDocument);

    const auto requests = server.requests();
    // Stops the test before requests[0] is read if nothing arrived, and also catches a second
    // request, such as a retry or a separate model check.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/api/chat");
    // The list names the headers to look for, not the ones expected. Authorization and x-api-key
    // are asked for and missing from the result, which is how the test proves that no key header
    // was sent.
    EXPECT_EQ(writer_test::sent_headers(requests[0], {"Content-Type", "Authorization", "x-api-key"}),
              (test::HeaderList{{"Content-Type", "application/json"}}));
    // The body is compared byte for byte, so member order matters: keys stand in alphabetical
    // order at each level, content before role and messages before model. "stream":false is part
    // of the contract, since the writer expects one complete JSON answer and not a series of
    // chunks.
    const std::string expected = std::string(R"({"messages":[{"content":")") +
                                 std::string(writer_test::kSystemPromptJson) +
                                 R"(","role":"system"},{"content":")" + std::string(writer_test::kUserContentJson) +
                                 R"(","role":"user"}],"model":"llama3.2","stream":false})";
    EXPECT_EQ(requests[0].body, expected);
}

TEST(OllamaTransformer, ReadsEveryKindOfAnswer) {
    // An empty message marks a row that must succeed; otherwise document is ignored and code and
    // message are checked. A new failure row therefore needs a message, or it will be tested as a
    // success.
    struct Case {
        const char* name;
        test::TestResponse answer;
        std::string document;  // when it succeeds
        std::string message;   // of transform_failed or the other failures
        // Default for the failure rows, so that a row names a code only when it differs, as the
        // token limit row does with transform_truncated.
        const char* code = "transform_failed";
    };
    // Blank text counts as empty, but a document with real text keeps its surrounding newlines.
    // Null content is malformed_response here, whereas the OpenAI writer reports it as empty. For
    // error texts, 100 letters must come back as 64, and a key-like word is replaced while the
    // words before it stay. Statuses 401 and 429 get no code of their own, since this writer has
    // no key to reject.
    const Case cases[] = {
        {"a document", FakeOllamaServer::reply("# Summary\n"), "# Summary\n", ""},
        {"blank lines around the document stay", FakeOllamaServer::reply("\n\n# Doc\n\n"), "\n\n# Doc\n\n", ""},
        {"cut by the token limit", FakeOllamaServer::truncated(), "", "The output was too long and was not saved",
         "transform_truncated"},
        {"a blank document", FakeOllamaServer::reply(" \n"), "", "Transform failed: 200/empty"},
        {"content is not text", test::answers::json(200, R"({"message":{"content":null},"done":true})"), "",
         "Transform failed: 200/malformed_response"},
        {"no message", test::answers::json(200, R"({"done":true})"), "", "Transform failed: 200/malformed_response"},
        {"not JSON", test::TestResponse::text(200, "hello"), "", "Transform failed: 200/malformed_response"},
        {"a server error that is not JSON", test::TestResponse::text(500, "Internal Server Error"), "",
         "Transform failed: 500/unknown"},
        {"the server's error text", FakeOllamaServer::error(500, "llama runner process has terminated"), "",
         "Transform failed: 500/llama runner process has terminated"},
        {"an error text is cut to 64 characters", FakeOllamaServer::error(500, std::string(100, 'e')), "",
         "Transform failed: 500/" + std::string(64, 'e')},
        {"a key-like text is hidden", FakeOllamaServer::error(502, "upstream said sk-abcdefghijklmnop"), "",
         "Transform failed: 502/upstream said [redacted]"},
        {"401 is only a failure here", FakeOllamaServer::error(401, "unauthorized"), "",
         "Transform failed: 401/unauthorized"},
        {"429 is only a failure here", FakeOllamaServer::error(429, "busy"), "", "Transform failed: 429/busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server for every row keeps an answer left unused by one row from reaching the
        // next.
        FakeOllamaServer server;
        server.push(c.answer);
        OllamaTransformer writer(ollama_config_for(server.base_url()), engine_test::direct_client());
        auto document = writer.transform("Write.", "words");
        if (c.message.empty()) {
            ASSERT_TRUE(document.has_value()) << document.error().display();
            EXPECT_EQ(*document, c.document);
        } else {
            ASSERT_FALSE(document.has_value());
            EXPECT_EQ(document.error().code(), c.code);
            EXPECT_EQ(document.error().message(), c.message);
        }
    }
}

// The server holds a different model from the one in the config, and no answer is queued, so the
// fake's own reply for an unknown model is what the writer has to recognise. The message repeats
// the configured name twice, the second time inside a command that the user can copy.
TEST(OllamaTransformer, AMissingModelTellsHowToGetIt) {
    FakeOllamaServer server({"qwen2.5:7b"});
    OllamaTransformer writer(ollama_config_for(server.base_url()), engine_test::direct_client());
    auto document = writer.transform("Write.", "words");
    ASSERT_FALSE(document.has_value());
    EXPECT_EQ(document.error().code(), "transform_failed");
    EXPECT_EQ(document.error().message(), "Ollama model \"llama3.2\" not found; run ollama pull llama3.2");
}

TEST(OllamaTransformer, NamesTheServerInNetworkFailures) {
    // Filled in by dead_proxy_client() with the proxy's name, so that call has to come before the
    // table below, which copies the string into an expected message.
    std::string proxy;
    auto proxied = engine_test::dead_proxy_client(proxy);
    test::HttpTestServer silent(test::answers::hang());
    // Kept in a variable because the port is needed twice, in the URL and in the expected message;
    // two calls could give different numbers.
    const std::uint16_t closed = engine_test::closed_port();
    struct Case {
        const char* name;
        std::string base_url;
        // The client differs by row because the proxy is a property of the client and not of
        // OllamaConfig.
        std::shared_ptr<http::HttpClient> client;
        std::string message;
    };
    const Case cases[] = {
        {"nothing listens", "http://127.0.0.1:" + std::to_string(closed), engine_test::direct_client(),
         "Ollama: could not reach 127.0.0.1:" + std::to_string(closed)},
        {"no answer in time", silent.url(), engine_test::direct_client(),
         "Ollama: no response from 127.0.0.1:" + std::to_string(silent.port()) + " within 1 s"},
        {"the proxy is not there", "http://ollama.example.test:11434", proxied,
         "Ollama: could not reach the proxy " + proxy + " (connection refused)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The timeout message prints this value, so one second here and "within 1 s" in the table
        // must change together.
        OllamaTransformer writer(ollama_config_for(c.base_url, std::chrono::seconds(1)), c.client);
        auto document = writer.transform("Write.", "words");
        ASSERT_FALSE(document.has_value());
        EXPECT_EQ(document.error().code(), "network_error");
        EXPECT_EQ(document.error().message(), c.message);
    }
}

// Calls the static helper directly, with no server or writer. Without an explicit port the scheme
// decides: https gives 443 and http gives 80. IPv6 brackets must survive, as the port could not be
// told from the address without them. Text that is no URL falls back to "the server", which still
// reads well inside a sentence.
TEST(OllamaTransformer, HostPortNamesTheServerWithItsPort) {
    struct Case {
        const char* name;
        const char* base_url;
        const char* named;
    };
    const Case cases[] = {
        {"explicit port", "http://localhost:11434", "localhost:11434"},
        {"secure without a port", "https://ollama.example.com", "ollama.example.com:443"},
        {"plain without a port", "http://ollama.example.com", "ollama.example.com:80"},
        {"a path is left out", "http://gpu-box:8080/ollama", "gpu-box:8080"},
        {"secure with a port", "https://gpu-box:8443", "gpu-box:8443"},
        {"an IPv6 address", "http://[::1]:11434", "[::1]:11434"},
        {"not a URL", "ollama on my laptop", "the server"},
        {"empty", "", "the server"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OllamaTransformer::host_port(c.base_url), c.named);
    }
}

// Follows the same fallback through transform(): an address that cannot be parsed must come back
// as an error value with a readable message.
TEST(OllamaTransformer, AnUnreadableAddressIsNamedTheServer) {
    OllamaTransformer writer(ollama_config_for("not a url"), engine_test::direct_client());
    auto document = writer.transform("Write.", "words");
    ASSERT_FALSE(document.has_value());
    EXPECT_EQ(document.error().message(), "Ollama: could not reach the server");
}

}  // namespace
}  // namespace tolvarin::pipeline
