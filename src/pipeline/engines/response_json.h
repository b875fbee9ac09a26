#pragma once

#include <optional>
#include <string_view>

#include "core/json/json.h"

namespace tolvarin::pipeline {

// A service's answer read as one JSON value; nothing when it is not JSON or
// nests deeper than any answer we use.
// Services are not held to our own file rules: a key twice keeps the last.
std::optional<json::Json> parse_response(std::string_view body);

// The member `name` of an object when it is a string; nothing otherwise
// (also when `value` is not an object).
const std::string* string_member(const json::Json& value, std::string_view name);

}  // namespace tolvarin::pipeline
