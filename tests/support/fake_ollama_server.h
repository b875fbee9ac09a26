#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/http_test_server.h"
#include "support/scripted_routes.h"

namespace tolvarin::test {

// An Ollama server's chat API on loopback. Refuses a body that is not JSON
// or lacks model or messages; answers 404 for a model it does not have
// (when it was given a list of models) and otherwise what the test scripts,
// by default a short document.
class FakeOllamaServer {
public:
    static constexpr std::string_view kChat = "/api/chat";
    static constexpr std::string_view kDefaultDocument = "# Summary\n\nA document from the fake Ollama server.\n";

    // `models`: the models it has; every model when empty.
    explicit FakeOllamaServer(std::vector<std::string> models = {});

    std::string base_url() const { return server_.url(); }
    ScriptedRoutes& routes() { return routes_; }
    void push(TestResponse r) { routes_.push(kChat, std::move(r)); }

    std::vector<CapturedRequest> requests() const { return server_.requests(); }
    std::vector<nlohmann::ordered_json> bodies() const;

    // A finished chat answer.
    static TestResponse reply(std::string_view content, std::string_view done_reason = "stop");
    static TestResponse truncated() { return reply("# Summary\n\nThe document goes on and", "length"); }
    // {"error": text}, as the server words its failures.
    static TestResponse error(int status, std::string_view text);

private:
    TestResponse handle(const CapturedRequest& request);

    std::vector<std::string> models_;
    ScriptedRoutes routes_;
    HttpTestServer server_;  // last: its threads end before the rest goes
};

}  // namespace tolvarin::test
