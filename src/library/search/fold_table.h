#pragma once

#include <optional>
#include <string_view>

namespace tolvarin::search {

// What folding writes for a character with a fixed replacement: Latin
// letters with marks and Cyrillic letters as plain Latin letters, typographic
// quotes and dashes as their ASCII forms, and an empty text for characters
// that are dropped (soft hyphen, hard and soft signs, byte order mark).
// Nothing for every other character. Upper and lower case alike.
std::optional<std::string_view> replacement(char32_t c);

}  // namespace tolvarin::search
