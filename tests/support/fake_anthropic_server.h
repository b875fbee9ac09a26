#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/http_test_server.h"
#include "support/scripted_routes.h"

namespace tolvarin::test {

// The Anthropic Messages API on loopback. Refuses what the real service
// refuses (another key, no version header, a body that is not JSON or lacks
// model, messages or max_tokens) and otherwise answers what the test
// scripts, by default a short document.
class FakeAnthropicServer {
public:
    static constexpr std::string_view kMessages = "/v1/messages";
    static constexpr std::string_view kDefaultDocument = "# Summary\n\nA document from the fake messages service.\n";

    // `key`: the only x-api-key accepted; any key when empty.
    explicit FakeAnthropicServer(std::string key = "");

    std::string base_url() const { return server_.url(); }
    ScriptedRoutes& routes() { return routes_; }
    void push(TestResponse r) { routes_.push(kMessages, std::move(r)); }

    std::vector<CapturedRequest> requests() const { return server_.requests(); }
    // The bodies of the requests to the messages endpoint.
    std::vector<nlohmann::ordered_json> bodies() const;

    // A message whose content is one text block.
    static TestResponse message(std::string_view text, std::string_view stop_reason = "end_turn");
    // A message with the given content blocks (or any other JSON as content).
    static TestResponse message_with(nlohmann::ordered_json content, std::string_view stop_reason = "end_turn");
    static TestResponse refusal() { return message("I can't help with that.", "refusal"); }
    static TestResponse truncated() { return message("# Summary\n\nThe document goes on and", "max_tokens"); }
    // An error in the service's shape: {"type":"error","error":{"type","message"}}.
    static TestResponse error(int status, std::string_view type, std::string_view message = "scripted failure");

private:
    TestResponse handle(const CapturedRequest& request);

    std::string key_;
    ScriptedRoutes routes_;
    HttpTestServer server_;  // last: its threads end before the rest goes
};

}  // namespace tolvarin::test
