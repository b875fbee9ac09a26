/*
 * Turns proxy address text into a ProxyServer and writes a ProxyServer back as a URL. Parsing
 * narrows one string step by step: trim, scheme, path check, user info, then host and port. Each
 * step works on what the one before left over, so their order matters. The pieces cut along the
 * way are views into the caller's text; the server's own strings are copies. The first step that
 * fails returns its own message.
 */
#include "core/proxy/proxy_server.h"

#include "core/proxy/ip_address.h"
#include "core/proxy/proxy_messages.h"
#include "core/proxy/proxy_text.h"
#include "core/proxy/userinfo.h"

namespace tolvarin::proxy {
namespace {

// Compared after trimming, so white space around the address does not count towards it.
constexpr std::size_t kMaxAddressBytes = 2048;

bool is_host_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

// Both views point into the text that was split, which must outlive them. A missing port differs
// from an empty one ("gateway:"), which parse_server refuses.
struct HostPort {
    std::string_view host;
    std::optional<std::string_view> port;
};

// Brackets keep the colons of an IPv6 address apart from the one before the port: "[::1]:1080" has
// its ']' at 4, which gives host "::1" and, from the remaining ":1080", port "1080".
Result<HostPort> split_host_port(std::string_view part) {
    if (part.starts_with('[')) {
        std::size_t close = part.find(']');
        if (close == std::string_view::npos) return fail(invalid_proxy(message::kAddressInvalid));
        HostPort hp{part.substr(1, close - 1), std::nullopt};
        std::string_view after = part.substr(close + 1);
        if (after.empty()) return hp;
        if (!after.starts_with(':')) return fail(invalid_proxy(message::kAddressInvalid));
        hp.port = after.substr(1);
        return hp;
    }
    std::size_t colon = part.rfind(':');
    if (colon == std::string_view::npos) return HostPort{part, std::nullopt};
    return HostPort{part.substr(0, colon), part.substr(colon + 1)};
}

}  // namespace

std::string ProxyServer::address() const {
    std::string out;
    if (host.find(':') != std::string::npos) {
        out = "[" + host + "]";
    } else {
        out = host;
    }
    out += ":" + std::to_string(port);
    return out;
}

std::string ProxyServer::url(Credentials credentials) const {
    std::string out(scheme_name(scheme));
    out += "://";
    if (credentials == Credentials::With && username) {
        out += encode_userinfo(*username);
        if (password) out += ":" + encode_userinfo(*password);
        out += "@";
    }
    out += address();
    return out;
}

Result<ProxyServer> parse_server(std::string_view text, ProxyScheme default_scheme) {
    std::string_view s = text::trim(text);
    if (s.empty() || s.size() > kMaxAddressBytes || text::has_white_space_or_control(s)) {
        return fail(invalid_proxy(message::kEnterAddress));
    }

    ProxyServer server;
    server.scheme = default_scheme;
    std::string_view rest = s;
    if (std::size_t sep = s.find("://"); sep != std::string_view::npos) {
        std::string_view name = s.substr(0, sep);
        auto scheme = parse_scheme_name(text::ascii_lower(name));
        if (!scheme) return fail(invalid_proxy(message::unknown_scheme(name)));
        server.scheme = *scheme;
        rest = s.substr(sep + 3);
    }

    if (rest.ends_with('/')) rest.remove_suffix(1);
    if (rest.find_first_of("/?#") != std::string_view::npos) return fail(invalid_proxy(message::kPath));

    std::optional<std::string_view> userinfo;
    std::string_view host_part = rest;
    // The last '@' ends the user info, so "a@b:pw@gateway" gives user name "a@b" and host
    // "gateway".
    if (std::size_t at = rest.rfind('@'); at != std::string_view::npos) {
        userinfo = rest.substr(0, at);
        host_part = rest.substr(at + 1);
    }

    HostPort hp = TRY(split_host_port(host_part));
    server.port = default_port(server.scheme);
    if (hp.port) {
        auto port = text::parse_decimal(*hp.port, 65535, true);
        if (!port || *port == 0) return fail(invalid_proxy(message::kPort));
        server.port = static_cast<std::uint16_t>(*port);
    }

    if (hp.host.empty()) return fail(invalid_proxy(message::kAddressInvalid));
    // A colon is not a host name character, so a host that holds one passes only as an IP address.
    if (!parse_ip_address(hp.host)) {
        for (char c : hp.host) {
            if (!is_host_name_char(c)) return fail(invalid_proxy(message::kAddressInvalid));
        }
    }

    if (userinfo) {
        // Split before decoding, so an encoded ':' stays inside the user name.
        std::size_t colon = userinfo->find(':');
        // Without a colon the length is npos, and substr then takes the whole text as the user
        // name.
        auto username = decode_userinfo(userinfo->substr(0, colon));
        if (!username) return fail(invalid_proxy(message::kUserInfo));
        if (colon != std::string_view::npos) {
            server.password = decode_userinfo(userinfo->substr(colon + 1));
            if (!server.password) return fail(invalid_proxy(message::kUserInfo));
        }
        if (!username->empty()) server.username = std::move(*username);
    }

    // Lower-casing makes "Gateway" and "gateway" compare as the same server.
    server.host = text::ascii_lower(hp.host);
    return server;
}

Result<std::string> validate_manual_url(std::string_view text) {
    if (text.find('@') != std::string_view::npos) return fail(invalid_proxy(message::kCredentialsInAddress));
    ProxyServer server = TRY(parse_server(text, ProxyScheme::Http));
    return server.url(Credentials::Without);
}

}  // namespace tolvarin::proxy
