#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tolvarin::import {

// A suggested title is at most this many characters.
inline constexpr std::size_t kMaxTitleChars = 200;

// The title a file name suggests: none for the names that recorders and
// phones make up ("New Recording 41", "Audio_003", a bare time stamp), else
// the trimmed stem cut to 200 characters.
std::optional<std::string> default_title(std::string_view stem);

// The first `n` Unicode scalar values of a UTF-8 text.
std::string first_chars(std::string_view s, std::size_t n);

}  // namespace tolvarin::import
