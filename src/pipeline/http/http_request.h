#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tolvarin::http {

enum class HttpMethod { Get, Post };

using Header = std::pair<std::string, std::string>;

struct HttpRequest {
    HttpMethod method = HttpMethod::Get;
    std::string url;              // absolute http or https URL
    std::vector<Header> headers;  // sent in this order
    std::string body;             // bytes; ignored for Get
    // For the whole exchange: connecting (through the proxy if any), sending,
    // the response head and the whole body.
    std::chrono::nanoseconds timeout{std::chrono::seconds(60)};
};

// Every final status, success or not, is a response; what a 401 or a 500
// means is the caller's decision.
struct HttpResponse {
    std::uint16_t status = 0;
    std::string body;  // bytes
};

}  // namespace tolvarin::http
