#include "core/proxy/proxy_input.h"

namespace tolvarin::proxy {
namespace {

const json::Json* member(const json::Json& object, const char* key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text_member(const json::Json& object, const char* key) {
    const json::Json* v = member(object, key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

}  // namespace

std::optional<ProxyInput> proxy_input_from_json(const json::Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto mode_text = text_member(value, "mode");
    if (!mode_text) return std::nullopt;
    auto mode = parse_proxy_mode(*mode_text);
    auto url = text_member(value, "url");
    auto username = text_member(value, "username");
    auto bypass = text_member(value, "bypass");
    if (!mode || !url || !username || !bypass) return std::nullopt;

    ProxyInput input{*mode, std::move(*url), std::move(*username), std::nullopt, std::move(*bypass)};
    if (const json::Json* pw = member(value, "password"); pw != nullptr && !pw->is_null()) {
        if (!pw->is_string()) return std::nullopt;
        input.password = pw->get<std::string>();
    }
    return input;
}

}  // namespace tolvarin::proxy
