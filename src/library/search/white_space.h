#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// White space (the Unicode White_Space property) in UTF-8 text, looked at
// from either end so that trimming a long line does not decode all of it.
namespace tolvarin::search {

// The byte length of the white-space character that starts at `offset`, or 0
// when the character there is not white space.
std::size_t space_at(std::string_view s, std::size_t offset);

// The byte length of the white-space character that ends just before `end`,
// or 0 when that character is not white space.
std::size_t space_before(std::string_view s, std::size_t end);

std::string_view trim_start(std::string_view s);
std::string_view trim(std::string_view s);

// The words between runs of white space, in order.
std::vector<std::string_view> words(std::string_view s);

// The words joined by single spaces.
std::string collapse(std::string_view s);

}  // namespace tolvarin::search
