#include "pipeline/engines/response_json.h"

namespace tolvarin::pipeline {

std::optional<json::Json> parse_response(std::string_view body) {
    json::Json value = json::Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

const std::string* string_member(const json::Json& value, std::string_view name) {
    if (!value.is_object()) return nullptr;
    const auto it = value.find(name);
    if (it == value.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

}  // namespace tolvarin::pipeline
