#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tolvarin::secrets {

// What a hidden secret is shown as.
inline constexpr std::string_view kRedacted = "[redacted]";

// Replaces every occurrence of each non-empty secret, in list order, by
// "[redacted]", then hides OpenAI-style keys with redact_pattern. A secret
// shorter than 8 bytes is replaced only where it is a whole token: neither
// preceded nor followed by an ASCII letter or digit, "-", "_" or a non-ASCII
// byte.
std::string redact(std::string_view text, std::span<const std::string> secrets);

// Replaces "sk-" followed by a run of 8 or more ASCII letters, digits, "-" or
// "_" (prefix and run together) by "[redacted]".
std::string redact_pattern(std::string_view text);

}  // namespace tolvarin::secrets
