#pragma once

#include <optional>
#include <string>
#include <string_view>

// Character references as Markdown writes them ("&copy;", "&#169;",
// "&#xA9;"), turned into the UTF-8 text they stand for.
namespace tolvarin::share {

// The text of `reference`, which runs from "&" to ";". A numeric reference
// to no character (zero, a surrogate, past U+10FFFF) stands for U+FFFD; a
// name HTML does not define gives nothing, and the reference is then plain
// text.
std::optional<std::string> decode_entity(std::string_view reference);

// U+FFFD REPLACEMENT CHARACTER in UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

}  // namespace tolvarin::share
