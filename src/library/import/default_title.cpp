/*
 * Suggests a title from a file's stem, or none when the stem is a default word with a counter or
 * just digits and separators. Default words are matched on a lower-cased copy, while the title is
 * cut from the trimmed original and keeps its letter case.
 */
#include "library/import/default_title.h"

#include <array>

#include "core/text/unicode.h"

namespace tolvarin::import {
namespace {

// Words that recorders and phones put in front of a counter.
constexpr std::array<std::string_view, 6> kDefaultWords{
    "new recording", "recording", "audio", "voice memo", "memo", "untitled",
};

// True for an empty text too, which is why a bare "Memo" gives no title.
bool only_of(std::string_view s, std::string_view allowed) {
    for (char c : s) {
        if ((c < '0' || c > '9') && allowed.find(c) == std::string_view::npos) return false;
    }
    return true;
}

}  // namespace

std::string first_chars(std::string_view s, std::size_t n) {
    std::size_t offset = 0;
    for (std::size_t count = 0; count < n && offset < s.size(); ++count) {
        // Steps by code point, so the cut never falls inside a multi-byte character.
        if (!text::next_code_point(s, offset)) break;
    }
    return std::string(s.substr(0, offset));
}

std::optional<std::string> default_title(std::string_view stem) {
    const std::string_view trimmed = text::trim_white_space(stem);
    const std::string lower = text::to_lower(trimmed);
    for (std::string_view word : kDefaultWords) {
        if (!std::string_view(lower).starts_with(word)) continue;
        const std::string_view rest = text::trim_white_space(std::string_view(lower).substr(word.size()));
        // "Recording 12 (2)" leaves "12 (2)" and gives no title; "Audio guide" leaves "guide" and
        // goes on to be kept.
        if (only_of(rest, " ()-_")) return std::nullopt;
        break;
    }
    if (trimmed.empty() || only_of(trimmed, " -_.:T")) return std::nullopt;
    return first_chars(trimmed, kMaxTitleChars);
}

}  // namespace tolvarin::import
