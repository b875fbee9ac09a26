#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error/result.h"

namespace tolvarin::settings {

inline constexpr std::size_t kMaxOllamaUrlBytes = 2048;
inline constexpr std::size_t kMaxOllamaModelBytes = 128;

// An http or https address with a host and without user information, query
// or fragment. Answers the trimmed text without its trailing slashes (a path
// stays), else InvalidOllamaUrl.
Result<std::string> validate_ollama_url(std::string_view text);

// A model name of ASCII letters, digits and - . / : _ ("llama3.2",
// "qwen2.5:7b", "owner/model"). Answers the trimmed text, else
// InvalidOllamaModel.
Result<std::string> validate_ollama_model(std::string_view text);

}  // namespace tolvarin::settings
