/*
 * Reads service answers leniently and looks up string members without throwing on other types.
 */
#include "pipeline/engines/response_json.h"

namespace tolvarin::pipeline {

std::optional<json::Json> parse_response(std::string_view body) {
    return json::parse(body, json::DuplicateKeys::KeepLast);
}

const std::string* string_member(const json::Json& value, std::string_view name) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(name);
    if (it == value.end() || !it->is_string()) return nullptr;
    // Points into `value`, so it must not outlive it.
    return it->get_ptr<const std::string*>();
}

}  // namespace tolvarin::pipeline
