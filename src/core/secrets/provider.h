#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tolvarin {

// The API keys the system keeps. The wire names are what the front-end and
// keys.json use.
enum class Provider { OpenAi, Anthropic, OpenAiWriting };

// Every provider, in the order the key status asks for them.
inline constexpr std::array<Provider, 3> kProviders{Provider::OpenAi, Provider::Anthropic, Provider::OpenAiWriting};

constexpr std::string_view provider_wire_name(Provider p) {
    switch (p) {
        case Provider::OpenAi: return "openai";
        case Provider::Anthropic: return "anthropic";
        case Provider::OpenAiWriting: return "openai_writing";
    }
    return "openai";
}

// The provider a wire name stands for; any other text is refused.
constexpr std::optional<Provider> parse_provider(std::string_view name) {
    for (Provider p : kProviders) {
        if (provider_wire_name(p) == name) return p;
    }
    return std::nullopt;
}

}  // namespace tolvarin
