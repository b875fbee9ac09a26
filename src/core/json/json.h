#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tolvarin::json {

// Objects keep their members in insertion order: every record we write has a
// fixed member order.
using Json = nlohmann::ordered_json;

// The wire form: compact, no blanks or line breaks. Invalid UTF-8 in texts is
// replaced by U+FFFD rather than failing.
std::string dump_compact(const Json& value);

// The file form of our side files: two-blank indent, a blank after each colon,
// no line break after the closing brace.
std::string dump_pretty(const Json& value);

// Parses text that must be one JSON value. A key that appears twice in one
// object is refused, as is trailing content. Answers nothing on any fault.
std::optional<Json> parse_strict(std::string_view text);

// Whether an object holds the same key twice at any depth (nlohmann keeps the
// last one silently, which would hide a damaged file).
bool has_duplicate_keys(std::string_view text);

// A 32-bit float as a JSON number in its shortest form: 0.1f is written 0.1,
// not 0.10000000149011612.
Json float32(float value);

// An optional value, null when absent.
template <class T>
Json or_null(const std::optional<T>& value) {
    if (!value) return Json(nullptr);
    return Json(*value);
}

}  // namespace tolvarin::json
