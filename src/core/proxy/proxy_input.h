#pragma once

#include <optional>
#include <string>

#include "core/json/json.h"
#include "core/json/wire_fields.h"
#include "core/proxy/proxy_mode.h"

namespace tolvarin::proxy {

// What Settings › Network saves.
struct ProxyInput {
    ProxyMode mode = kDefaultProxyMode;
    std::string url;       // may be empty unless the mode is manual
    std::string username;  // possibly empty
    // None keeps the saved password; an empty one removes it.
    std::optional<std::string> password;
    std::string bypass;  // entries separated by commas, semicolons, blanks or line breaks

    friend bool operator==(const ProxyInput&, const ProxyInput&) = default;
};

constexpr auto wire_fields(std::type_identity<ProxyInput>) {
    return std::tuple{
        json::field("mode", &ProxyInput::mode),
        json::field("url", &ProxyInput::url),
        json::field("username", &ProxyInput::username),
        json::field("password", &ProxyInput::password),
        json::field("bypass", &ProxyInput::bypass),
    };
}

// Reads the JSON object {"mode","url","username","password"?,"bypass"}. A
// missing or null password keeps the saved one; unknown members are ignored.
// Nothing when a required member is missing or has the wrong type.
std::optional<ProxyInput> proxy_input_from_json(const json::Json& value);

}  // namespace tolvarin::proxy
