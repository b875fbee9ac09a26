#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/json/wire_fields.h"

namespace tolvarin {

// The API keys the system keeps. The wire names are what the front-end and
// keys.json use.
enum class Provider { OpenAi, Anthropic, OpenAiWriting };

constexpr auto wire_variants(std::type_identity<Provider>) {
    return std::array<json::Variant<Provider>, 3>{{
        {Provider::OpenAi, "openai"},
        {Provider::Anthropic, "anthropic"},
        {Provider::OpenAiWriting, "openai_writing"},
    }};
}

// Every provider, in the order the key status asks for them.
inline constexpr std::array<Provider, 3> kProviders{Provider::OpenAi, Provider::Anthropic, Provider::OpenAiWriting};

constexpr std::string_view provider_wire_name(Provider p) {
    return json::wire_name(p);
}

// The provider a wire name stands for; any other text is refused.
constexpr std::optional<Provider> parse_provider(std::string_view name) {
    return json::wire_parse<Provider>(name);
}

}  // namespace tolvarin
