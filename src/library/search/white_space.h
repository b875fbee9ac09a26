#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// White space (the Unicode White_Space property) in UTF-8 text, looked at
// from either end so that trimming a long line does not decode all of it.
namespace tolvarin::search {

// The Unicode White_Space property, spelled out: asking ICU for every
// character of every document cost more than the rest of folding.
constexpr bool is_white_space(char32_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r') || c == 0x0085 || c == 0x00A0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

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
