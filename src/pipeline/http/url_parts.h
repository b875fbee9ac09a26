#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvarin::http {

// What routing needs of a URL.
struct UrlParts {
    std::string scheme;  // lower-case
    std::string host;    // as the URL writes it; an IPv6 host keeps its brackets
    std::string port;    // as written, else the scheme's default; empty when neither is known
};

// Reads an absolute URL with the same parser that carries out the request,
// so the host a route is chosen for is the host that is connected to.
// Nothing for a text that is not an absolute URL; an empty host when the URL
// has none.
std::optional<UrlParts> parse_url(std::string_view url);

}  // namespace tolvarin::http
