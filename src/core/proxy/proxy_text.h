#pragma once

#include <optional>
#include <string>
#include <string_view>

// Character rules shared by the proxy parsers. Texts are UTF-8; a byte that
// does not start a valid sequence reads as one character that is neither
// white space nor a control character.
namespace tolvarin::proxy::text {

// Unicode White_Space.
bool is_white_space(char32_t c);
// Unicode general category Cc (C0, DEL and C1).
bool is_control(char32_t c);

// The code point at byte `at`, and how many bytes it takes (at least 1).
struct Decoded {
    char32_t code_point;
    std::size_t length;
};
Decoded decode_at(std::string_view s, std::size_t at);

// Without leading and trailing Unicode white space.
std::string_view trim(std::string_view s);

bool has_white_space_or_control(std::string_view s);
// Any control character other than those in `allowed` (ASCII only).
bool has_control(std::string_view s, std::string_view allowed = {});

bool is_valid_utf8(std::string_view s);

std::string ascii_lower(std::string_view s);

// A decimal number of digits only (with one leading '+' when `plus_allowed`)
// no greater than `max`; leading zeros are fine.
std::optional<unsigned> parse_decimal(std::string_view s, unsigned max, bool plus_allowed);

}  // namespace tolvarin::proxy::text
