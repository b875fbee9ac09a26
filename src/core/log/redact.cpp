#include "core/log/redact.h"

#include <cstddef>

namespace tolvarin::secrets {
namespace {

// OpenAI secret keys begin with this; what follows is the key's body.
constexpr std::string_view kKeyPrefix = "sk-";
// Shorter runs are too common in ordinary text ("sk-learn") to be keys.
constexpr std::size_t kMinKeyRun = 8;

// A secret this short (a proxy password of a few letters, say) is also a
// piece of ordinary words, so it is only hidden where it stands as a token of
// its own; API keys are never this short.
constexpr std::size_t kMinFreeSecret = 8;

bool is_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// What continues a word: the characters of a key's body, and every byte of a
// non-ASCII character (so a letter like "é" does not cut a word in two).
// Blanks, quotes and the separators of URLs and settings ("@", ":", "/",
// "=", ...) end one.
bool is_word_char(char c) { return is_key_char(c) || static_cast<unsigned char>(c) >= 0x80; }

bool stands_alone(std::string_view text, std::size_t at, std::size_t size) {
    const bool starts = at == 0 || !is_word_char(text[at - 1]);
    const bool ends = at + size == text.size() || !is_word_char(text[at + size]);
    return starts && ends;
}

// Left to right, never looking into what was just inserted, so a secret that
// occurs inside "[redacted]" cannot make the replacement run forever.
std::string replace_all(std::string_view text, std::string_view secret) {
    const bool whole_tokens_only = secret.size() < kMinFreeSecret;
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (std::size_t at = text.find(secret); at != std::string_view::npos; at = text.find(secret, at + 1)) {
        if (at < from) continue;
        if (whole_tokens_only && !stands_alone(text, at, secret.size())) continue;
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
