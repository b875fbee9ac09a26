/*
 * Keeps a table of scripted answers by path and picks one for each request, with a few ready-made
 * responses beside it. The setters and next() share the table under one mutex, and a path becomes
 * known the first time a setter names it.
 */
#include "support/scripted_routes.h"

namespace tolvarin::test {

ScriptedRoutes::Route& ScriptedRoutes::route(std::string_view path) {
    // The map's transparent comparator lets this search without building a string; only a new path
    // is copied into a key.
    auto it = routes_.find(path);
    if (it == routes_.end()) it = routes_.emplace(std::string(path), Route{}).first;
    return it->second;
}

void ScriptedRoutes::set_default(std::string_view path, TestResponse response) {
    std::lock_guard lock(mutex_);
    route(path).fallback = std::move(response);
}

void ScriptedRoutes::push(std::string_view path, TestResponse response) {
    std::lock_guard lock(mutex_);
    route(path).queued.push_back(std::move(response));
}

void ScriptedRoutes::set_responder(std::string_view path, Responder responder) {
    std::lock_guard lock(mutex_);
    route(path).responder = std::move(responder);
}

std::optional<TestResponse> ScriptedRoutes::next(std::string_view path, const CapturedRequest& request) {
    Responder responder;
    {
        std::lock_guard lock(mutex_);
        const auto it = routes_.find(path);
        // Looked up with find rather than route(), which would add the unknown path and give it an
        // empty default answer.
        if (it == routes_.end()) return std::nullopt;
        Route& r = it->second;
        if (!r.queued.empty()) {
            TestResponse response = std::move(r.queued.front());
            r.queued.pop_front();
            return response;
        }
        if (!r.responder) return r.fallback;
        // A copy, so set_responder() may replace the stored one while this call runs. Two requests
        // may be inside the same responder at once.
        responder = r.responder;
    }
    // Outside the lock: a responder may script the routes itself.
    return responder(request);
}

namespace answers {

TestResponse json(int status, std::string body) {
    TestResponse r = TestResponse::text(status, std::move(body));
    r.headers.emplace_back("Content-Type", "application/json");
    return r;
}

TestResponse html(int status) {
    const std::string code = std::to_string(status);
    TestResponse r = TestResponse::text(status, "<html>\r\n<head><title>" + code + " Bad Gateway</title></head>\r\n"
                                                "<body>\r\n<center><h1>" + code +
                                                    " Bad Gateway</h1></center>\r\n</body>\r\n</html>\r\n");
    r.headers.emplace_back("Content-Type", "text/html");
    return r;
}

TestResponse hang() {
    TestResponse r;
    r.hang = true;
    return r;
}

}  // namespace answers

}  // namespace tolvarin::test
