#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/loopback_listener.h"

namespace tolvarin::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the server received it.
struct CapturedRequest {
    std::string method;
    std::string target;  // as sent: origin form, or absolute form through a proxy
    HeaderList headers;
    std::string body;

    // The first header of that name (any case); empty when absent.
    std::string header(std::string_view name) const;
};

// A scripted answer.
struct TestResponse {
    enum class Framing {
        Length,   // Content-Length (keeps the connection open for the next request)
        Chunked,  // Transfer-Encoding: chunked
        Close,    // no length; the end of the body is the end of the connection
    };

    int status = 200;
    HeaderList headers;
    std::string body;
    // A large body made on the fly: `generated_size` bytes repeating
    // `pattern` (see pattern_body). Replaces `body` when set.
    std::optional<std::uint64_t> generated_size;
    std::string pattern;
    Framing framing = Framing::Length;
    // Sent as Content-Length in place of the real length.
    std::optional<std::uint64_t> declared_length;
    // The connection is cut after this many body bytes.
    std::optional<std::uint64_t> drop_after;
    // Waits this long before the head.
    std::chrono::milliseconds head_delay{0};
    // A slow line: the body goes out in pieces of `piece_bytes` with
    // `piece_pause` after each but the last (0: all at once).
    std::uint64_t piece_bytes = 0;
    std::chrono::milliseconds piece_pause{0};
    // Never answers; the connection stays open until the server stops.
    bool hang = false;
    // Sends the head, then stays silent until the server stops.
    bool hang_after_head = false;

    static TestResponse text(int status, std::string body);
};

// The bytes a generated body holds: `pattern` repeated, cut at `size`.
std::string pattern_body(std::string_view pattern, std::uint64_t size);

// A real HTTP/1.1 server on 127.0.0.1: keeps connections alive, answers
// "Expect: 100-continue", reads Content-Length and chunked request bodies,
// records every request and answers what the handler scripts.
class HttpTestServer {
public:
    using Handler = std::function<TestResponse(const CapturedRequest&)>;

    explicit HttpTestServer(Handler handler);
    // Always the same answer.
    explicit HttpTestServer(TestResponse response);

    std::uint16_t port() const { return listener_.port(); }
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path = "") const;
    // The same URL under another host name (which only a proxy can resolve).
    std::string url_as(std::string_view host, std::string_view path = "") const;

    std::vector<CapturedRequest> requests() const;
    std::size_t connections() const { return listener_.connections(); }

private:
    void serve(int fd, const StopFlag& stop);
    bool answer(int fd, const TestResponse& response, const StopFlag& stop);

    Handler handler_;
    mutable std::mutex mutex_;
    std::vector<CapturedRequest> requests_;  // guarded by mutex_
    LoopbackListener listener_;              // last: its threads end before the rest goes
};

}  // namespace tolvarin::test
