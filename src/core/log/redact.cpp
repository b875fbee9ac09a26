#include "core/log/redact.h"

#include <cstddef>

namespace tolvarin::secrets {
namespace {

// OpenAI secret keys begin with this; what follows is the key's body.
constexpr std::string_view kKeyPrefix = "sk-";
// Shorter runs are too common in ordinary text ("sk-learn") to be keys.
constexpr std::size_t kMinKeyRun = 8;

bool is_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Left to right, never looking into what was just inserted, so a secret that
// occurs inside "[redacted]" cannot make the replacement run forever.
std::string replace_all(std::string_view text, std::string_view secret) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(secret); at != std::string_view::npos; at = text.find(secret, from)) {
        out.append(text.substr(from, at - from));
        out.append(kRedacted);
        from = at + secret.size();
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace

std::string redact(std::string_view text, std::span<const std::string> secrets) {
    std::string out(text);
    for (const std::string& secret : secrets) {
        if (secret.empty()) continue;
        out = replace_all(out, secret);
    }
    return redact_pattern(out);
}

std::string redact_pattern(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(kKeyPrefix); at != std::string_view::npos; at = text.find(kKeyPrefix, from)) {
        const std::size_t run_start = at + kKeyPrefix.size();
        std::size_t run_end = run_start;
        while (run_end < text.size() && is_key_char(text[run_end])) ++run_end;
        out.append(text.substr(from, at - from));
        if (run_end - run_start >= kMinKeyRun) {
            out.append(kRedacted);
            from = run_end;
        } else {
            // Keep scanning inside the short run: another prefix may start there.
            out.append(kKeyPrefix);
            from = run_start;
        }
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace tolvarin::secrets
