#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvarin::proxy {

// How a proxy is spoken to.
enum class ProxyScheme { Http, Https, Socks4, Socks4a, Socks5, Socks5h };

// The name written in URLs ("socks" is read as socks5 but never written).
constexpr std::string_view scheme_name(ProxyScheme s) {
    switch (s) {
        case ProxyScheme::Http: return "http";
        case ProxyScheme::Https: return "https";
        case ProxyScheme::Socks4: return "socks4";
        case ProxyScheme::Socks4a: return "socks4a";
        case ProxyScheme::Socks5: return "socks5";
        case ProxyScheme::Socks5h: return "socks5h";
    }
    return "http";
}

// The port used when an address names none.
constexpr std::uint16_t default_port(ProxyScheme s) {
    switch (s) {
        case ProxyScheme::Http: return 80;
        case ProxyScheme::Https: return 443;
        case ProxyScheme::Socks4:
        case ProxyScheme::Socks4a:
        case ProxyScheme::Socks5:
        case ProxyScheme::Socks5h: return 1080;
    }
    return 80;
}

// Whether the proxy, rather than this computer, resolves the target's host
// name.
constexpr bool resolves_on_proxy(ProxyScheme s) {
    return s != ProxyScheme::Socks4 && s != ProxyScheme::Socks5;
}

// A scheme name already lower-cased.
constexpr std::optional<ProxyScheme> parse_scheme_name(std::string_view lower) {
    if (lower == "http") return ProxyScheme::Http;
    if (lower == "https") return ProxyScheme::Https;
    if (lower == "socks4") return ProxyScheme::Socks4;
    if (lower == "socks4a") return ProxyScheme::Socks4a;
    if (lower == "socks5" || lower == "socks") return ProxyScheme::Socks5;
    if (lower == "socks5h") return ProxyScheme::Socks5h;
    return std::nullopt;
}

}  // namespace tolvarin::proxy
