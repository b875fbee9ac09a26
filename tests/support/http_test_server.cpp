/*
 * Answers HTTP/1.1 requests on loopback with whatever a handler returns, and can misbehave on
 * demand: stall, trickle, lie about the length or drop the connection midway. For each connection
 * serve() reads a request, records it, asks handler_ for the answer and lets answer() send it,
 * until one side wants the connection closed. The recorded requests are shared with the test under
 * mutex_. Waits and transfers take the stop flag, so a stalled answer does not outlive the server.
 */
#include "support/http_test_server.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tolvarin::test {
namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
    // The casts matter, as tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string_view reason_of(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 301: return "Moved Permanently";
        case 302: return "Found";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 407: return "Proxy Authentication Required";
        case 500: return "Internal Server Error";
        case 502: return "Bad Gateway";
        default: return "Status";
    }
}

// Parses "METHOD target HTTP/1.1\r\nName: value\r\n...\r\n\r\n".
std::optional<CapturedRequest> parse_head(std::string_view head) {
    CapturedRequest request;
    std::size_t line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    // The target is all that lies between the first and the last space: in "GET /a HTTP/1.1" these
    // are at 3 and 6, which gives "/a". A line with fewer than two spaces is refused.
    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) return std::nullopt;
    request.method = line.substr(0, sp1);
    request.target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    // From here the loop relies on `head` still having its closing blank line, which is what ends
    // it.
    std::size_t at = line_end + 2;
    while (at < head.size()) {
        line_end = head.find("\r\n", at);
        line = head.substr(at, line_end - at);
        at = line_end + 2;
        if (line.empty()) break;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        request.headers.emplace_back(line.substr(0, colon), trim(line.substr(colon + 1)));
    }
    return request;
}

// Reads a chunked request body.
std::optional<std::string> read_chunked(int fd, std::string& buffer, const StopFlag& stop) {
    std::string body;
    for (;;) {
        auto size_line = read_until(fd, buffer, "\r\n", stop);
        if (!size_line) return std::nullopt;
        // The size is hexadecimal, so "1a" means 26. Parsing stops at the first character that is
        // not a digit, which skips a chunk extension.
        const std::size_t size = std::stoul(*size_line, nullptr, 16);
        if (size == 0) {
            if (!read_until(fd, buffer, "\r\n", stop)) return std::nullopt;
            return body;
        }
        // The two extra bytes are the line break after the data, cut off again below.
        auto data = read_exact(fd, buffer, size + 2, stop);
        if (!data) return std::nullopt;
        body += data->substr(0, size);
    }
}

// Sends the body bytes [from, to) of a response, repeating its pattern for
// generated bodies.
bool send_body_range(int fd, const TestResponse& r, std::uint64_t from, std::uint64_t to, bool chunked,
                     const StopFlag& stop) {
    constexpr std::uint64_t kChunk = 1 << 20;
    if (!r.generated_size) {
        const std::string_view part = std::string_view(r.body).substr(from, to - from);
        // An empty chunk would read "0", which marks the end of a chunked body.
        if (part.empty()) return true;
        if (chunked) {
            char size_line[32];
            std::snprintf(size_line, sizeof size_line, "%zx\r\n", part.size());
            return send_all(fd, size_line, stop) && send_all(fd, part, stop) && send_all(fd, "\r\n", stop);
        }
        return send_all(fd, part, stop);
    }
    // One buffer of the pattern a chunk longer than needed, so that every
    // chunk is a slice starting at its offset within the pattern.
    const std::size_t p = r.pattern.size();
    // With a pattern of 3 bytes, the chunk at 1048576 starts at 1048576 % 3 = 1 within the
    // pattern, so the body comes out the same however it is cut into pieces. The pattern must not
    // be empty here.
    const std::string block = pattern_body(r.pattern, kChunk + p);
    for (std::uint64_t at = from; at < to;) {
        const std::size_t n = static_cast<std::size_t>(std::min(kChunk, to - at));
        const std::string_view slice(block.data() + at % p, n);
        if (chunked) {
            char size_line[32];
            std::snprintf(size_line, sizeof size_line, "%zx\r\n", n);
            if (!send_all(fd, size_line, stop) || !send_all(fd, slice, stop) || !send_all(fd, "\r\n", stop)) {
                return false;
            }
        } else if (!send_all(fd, slice, stop)) {
            return false;
        }
        at += n;
    }
    return true;
}

}  // namespace

// The first header of that name wins, whatever its case. A missing header and an empty one both
// give an empty string.
std::string CapturedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (equal_ignoring_case(key, name)) return value;
    }
    return {};
}

TestResponse TestResponse::text(int status, std::string body) {
    TestResponse r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

// Repeats the pattern and cuts the last copy: "abc" at size 7 gives "abcabca". An empty pattern is
// only allowed with size 0, as the loop would otherwise add nothing and never end.
std::string pattern_body(std::string_view pattern, std::uint64_t size) {
    std::string out;
    out.reserve(size);
    while (out.size() < size) {
        out.append(pattern.substr(0, std::min<std::uint64_t>(pattern.size(), size - out.size())));
    }
    return out;
}

HttpTestServer::HttpTestServer(Handler handler)
    : handler_(std::move(handler)), listener_([this](int fd, const StopFlag& stop) { serve(fd, stop); }) {}

// The lambda keeps its own copy of the response and gives it to every request.
HttpTestServer::HttpTestServer(TestResponse response)
    : HttpTestServer([response](const CapturedRequest&) { return response; }) {}

std::string HttpTestServer::url(std::string_view path) const { return url_as("127.0.0.1", path); }

std::string HttpTestServer::url_as(std::string_view host, std::string_view path) const {
    return "http://" + std::string(host) + ":" + std::to_string(port()) + std::string(path);
}

std::vector<CapturedRequest> HttpTestServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void HttpTestServer::serve(int fd, const StopFlag& stop) {
    // Lives as long as the connection, so bytes left in it by one read are there for the next
    // request.
    std::string buffer;
    for (;;) {
        auto head = read_until(fd, buffer, "\r\n\r\n", stop);
        if (!head) return;
        auto request = parse_head(*head);
        if (!request) return;
        // Such a client holds its body back until it sees this line, so it must go out before the
        // body is read.
        if (equal_ignoring_case(request->header("Expect"), "100-continue")) {
            if (!send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n", stop)) return;
        }
        // Chunked framing takes precedence over a Content-Length. A request with neither has no
        // body.
        if (equal_ignoring_case(request->header("Transfer-Encoding"), "chunked")) {
            auto body = read_chunked(fd, buffer, stop);
            if (!body) return;
            request->body = *std::move(body);
        } else if (std::string length = request->header("Content-Length"); !length.empty()) {
            auto body = read_exact(fd, buffer, std::stoull(length), stop);
            if (!body) return;
            request->body = *std::move(body);
        }
        {
            // Recorded before the handler runs, so a client that has its answer can count on
            // finding the request in requests(). The lock ends before the handler is called, which
            // may therefore call requests() itself.
            std::lock_guard lock(mutex_);
            requests_.push_back(*request);
        }
        const TestResponse response = handler_(*request);
        if (!answer(fd, response, stop)) return;
        if (equal_ignoring_case(request->header("Connection"), "close")) return;
    }
}

// False when the connection is to end after this answer.
bool HttpTestServer::answer(int fd, const TestResponse& r, const StopFlag& stop) {
    if (r.hang) {
        // wait_for turns true once the server stops, which is the only way out of this loop.
        while (!stop.wait_for(std::chrono::milliseconds(100))) {
        }
        return false;
    }
    if (r.head_delay.count() > 0 && stop.wait_for(r.head_delay)) return false;

    const std::uint64_t size = r.generated_size ? *r.generated_size : r.body.size();
    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + std::string(reason_of(r.status)) + "\r\n";
    for (const auto& [name, value] : r.headers) head += name + ": " + value + "\r\n";
    switch (r.framing) {
        case TestResponse::Framing::Length:
            // A declared length replaces the true one, so a test can promise more or fewer bytes
            // than it sends.
            head += "Content-Length: " + std::to_string(r.declared_length ? *r.declared_length : size) + "\r\n";
            break;
        case TestResponse::Framing::Chunked: head += "Transfer-Encoding: chunked\r\n"; break;
        case TestResponse::Framing::Close:
            if (r.declared_length) head += "Content-Length: " + std::to_string(*r.declared_length) + "\r\n";
            head += "Connection: close\r\n";
            break;
    }
    head += "\r\n";
    if (!send_all(fd, head, stop)) return false;
    if (r.hang_after_head) {
        while (!stop.wait_for(std::chrono::milliseconds(100))) {
        }
        return false;
    }

    const bool chunked = r.framing == TestResponse::Framing::Chunked;
    // With a body of 100 bytes and drop_after 40, the head still promises 100 but 40 are sent.
    const std::uint64_t end = r.drop_after ? std::min(*r.drop_after, size) : size;
    // A body of 10 in pieces of 4 goes out as 0-4, 4-8 and 8-10, with a pause before the second
    // and the third. Without piece_bytes it is one step.
    const std::uint64_t step = r.piece_bytes > 0 ? r.piece_bytes : std::max<std::uint64_t>(end, 1);
    for (std::uint64_t at = 0; at < end; at += step) {
        if (at > 0 && r.piece_pause.count() > 0 && stop.wait_for(r.piece_pause)) return false;
        if (!send_body_range(fd, r, at, std::min(end, at + step), chunked, stop)) return false;
    }
    // Comes before the final chunk, so a dropped chunked body lacks its end mark and the client
    // can tell it was cut.
    if (r.drop_after) return false;
    if (chunked && !send_all(fd, "0\r\n\r\n", stop)) return false;
    // The connection is kept only when the client can tell where the body ended: not when closing
    // marks the end, nor after a declared length, which may not match what was sent.
    return r.framing != TestResponse::Framing::Close && !r.declared_length;
}

}  // namespace tolvarin::test
