#pragma once

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "support/http_test_server.h"

namespace tolvarin::test {

// What a fake service answers on each of its paths: the answers queued for
// that path first, in order, then its responder when it has one, then its
// default answer. Safe to script from the test thread while the server's
// threads answer.
class ScriptedRoutes {
public:
    using Responder = std::function<TestResponse(const CapturedRequest&)>;

    // The answer once nothing is queued and no responder is set.
    void set_default(std::string_view path, TestResponse response);
    // Answers the next request to `path` (after the ones queued before it).
    void push(std::string_view path, TestResponse response);
    // Answers every request that finds the queue empty; replaces the default.
    void set_responder(std::string_view path, Responder responder);

    // The answer for a request to `path`; nothing when the path is unknown.
    std::optional<TestResponse> next(std::string_view path, const CapturedRequest& request);

private:
    struct Route {
        std::deque<TestResponse> queued;
        Responder responder;
        TestResponse fallback;
    };
    Route& route(std::string_view path);  // under mutex_

    std::mutex mutex_;
    std::map<std::string, Route, std::less<>> routes_;  // guarded by mutex_
};

// Common answers of the fakes.
namespace answers {

// A JSON body with its Content-Type.
TestResponse json(int status, std::string body);
// The HTML page a gateway in front of a service sends (for example 502).
TestResponse html(int status);
// Never answers: the request runs into its time-out.
TestResponse hang();

}  // namespace answers

}  // namespace tolvarin::test
