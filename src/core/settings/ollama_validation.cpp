/*
 * Checks the Ollama address and model name that a user typed and returns them in the form to keep.
 * Both entry points trim white space first, then test the text byte by byte against ASCII sets,
 * and answer with an AppError when it does not fit. A URL is taken apart from left to right:
 * scheme, authority, then path, with the host and port checked by a helper.
 */
#include "core/settings/ollama_validation.h"

#include "core/text/unicode.h"

namespace tolvarin::settings {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_unreserved(char c) { return is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool is_sub_delim(char c) {
    switch (c) {
        case '!': case '$': case '&': case '\'': case '(': case ')':
        case '*': case '+': case ',': case ';': case '=':
            return true;
        default:
            return false;
    }
}

// Whether every character is allowed by `ok`, or is part of a %XX escape.
template <class Pred>
bool all_chars(std::string_view s, Pred ok) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            // Both hex digits must lie inside the text: in "a%2" the escape starts at 1 and 1 + 2
            // reaches the size 3, so it is refused.
            if (i + 2 >= s.size() || !is_hex(s[i + 1]) || !is_hex(s[i + 2])) return false;
            i += 2;
        } else if (!ok(s[i])) {
            return false;
        }
    }
    return true;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// host [ ":" port ], host a bracketed IP literal or a registered name. The
// authority has no "@" here (refused before).
bool valid_host_and_port(std::string_view authority) {
    std::string_view host, port;
    // Kept apart from `port` so that "host:" is refused for its empty port instead of passing as a
    // host without one.
    bool has_port = false;
    if (authority.starts_with('[')) {
        // The colons inside the brackets belong to the address: "[::1]:11434" gives the host
        // "[::1]" and the port "11434".
        auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        std::string_view literal = authority.substr(1, close - 1);
        if (literal.empty()) return false;
        for (char c : literal) {
            if (!is_hex(c) && c != ':' && c != '.') return false;
        }
        host = authority.substr(0, close + 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            has_port = true;
            port = rest.substr(1);
        }
    } else {
        // Splits at the first colon; a further one ends up in the port and fails its digit check.
        auto colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            has_port = true;
            port = authority.substr(colon + 1);
        }
        if (!all_chars(host, [](char c) { return is_unreserved(c) || is_sub_delim(c); })) return false;
    }
    if (host.empty()) return false;
    if (has_port) {
        // Five digits at most keep `value` at 99999 or less, so it cannot overflow; 65536 still
        // needs the range check below.
        if (port.empty() || port.size() > 5) return false;
        unsigned value = 0;
        for (char c : port) {
            if (!is_digit(c)) return false;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 65535) return false;
    }
    return true;
}

bool valid_ollama_url(std::string_view url) {
    if (url.empty() || url.size() > kMaxOllamaUrlBytes) return false;
    if (url.find_first_of("#?") != std::string_view::npos) return false;

    // Text without a scheme can get past this point: "localhost:11434" yields the scheme
    // "localhost", which the http/https comparison refuses.
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string_view scheme = url.substr(0, colon);
    if (!is_alpha(scheme[0])) return false;
    for (char c : scheme) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    if (!equals_ignoring_ascii_case(scheme, "http") && !equals_ignoring_ascii_case(scheme, "https")) return false;

    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return false;
    rest.remove_prefix(2);
    // Without a slash the authority is the whole rest and the path is empty, which passes.
    auto slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
    if (!valid_host_and_port(authority)) return false;

    std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    return all_chars(path, [](char c) {
        return is_unreserved(c) || is_sub_delim(c) || c == ':' || c == '@' || c == '/';
    });
}

}  // namespace

Result<std::string> validate_ollama_url(std::string_view text) {
    std::string_view url = text::trim_white_space(text);
    if (!valid_ollama_url(url)) return fail(AppError(AppError::Kind::InvalidOllamaUrl));
    while (url.ends_with('/')) url.remove_suffix(1);
    return std::string(url);
}

// Letters, digits and - . / : _ are allowed, so "library/llama3:8b" passes while an inner space or
// a non-ASCII byte fails. An empty or overlong name leaves the loop at once.
Result<std::string> validate_ollama_model(std::string_view text) {
    std::string_view name = text::trim_white_space(text);
    bool ok = !name.empty() && name.size() <= kMaxOllamaModelBytes;
    for (char c : name) {
        if (!ok) break;
        ok = is_alpha(c) || is_digit(c) || c == '-' || c == '.' || c == '/' || c == ':' || c == '_';
    }
    if (!ok) return fail(AppError(AppError::Kind::InvalidOllamaModel));
    return std::string(name);
}

}  // namespace tolvarin::settings
