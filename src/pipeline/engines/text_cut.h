#pragma once

#include <cstddef>
#include <string_view>

// Cutting texts by characters (Unicode scalar values), never inside one: the
// cut parts of error texts and prompts stay valid UTF-8.
namespace tolvarin::pipeline {

// The first `n` characters of `s` (all of it when it is shorter).
std::string_view first_chars(std::string_view s, std::size_t n);

// The last `n` characters of `s` (all of it when it is shorter).
std::string_view last_chars(std::string_view s, std::size_t n);

}  // namespace tolvarin::pipeline
