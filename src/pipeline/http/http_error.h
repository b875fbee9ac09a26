#pragma once

#include <string>

namespace tolvarin::http {

// Why a request got no response.
struct HttpError {
    enum class Kind {
        Timeout,  // the request's time limit ran out
        Failed,   // any other transport failure; text is the library's one-line description
        Proxy,    // the proxy on the route is at fault; text says which and why
    };
    Kind kind = Kind::Failed;
    std::string text;  // empty for Timeout

    static HttpError timeout() { return {Kind::Timeout, {}}; }
    static HttpError failed(std::string text) { return {Kind::Failed, std::move(text)}; }
    static HttpError proxy(std::string text) { return {Kind::Proxy, std::move(text)}; }

    friend bool operator==(const HttpError&, const HttpError&) = default;
};

}  // namespace tolvarin::http
