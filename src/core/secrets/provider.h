#pragma once

#include <string_view>

namespace tolvarin {

// The API keys the system keeps. The wire names are what the front-end and
// keys.json use.
enum class Provider { OpenAi, Anthropic, OpenAiWriting };

constexpr std::string_view provider_wire_name(Provider p) {
    switch (p) {
        case Provider::OpenAi: return "openai";
        case Provider::Anthropic: return "anthropic";
        case Provider::OpenAiWriting: return "openai_writing";
    }
    return "openai";
}

}  // namespace tolvarin
