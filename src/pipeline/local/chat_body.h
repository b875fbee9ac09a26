#pragma once

#include <string_view>

#include "core/json/json.h"
#include "pipeline/local/local_config.h"

namespace tolvarin::pipeline::local {

// Bounds of the answer's length in tokens; in between it grows with the
// transcript, one token per 8 characters.
inline constexpr std::size_t kMinAnswerTokens = 2048;
inline constexpr std::size_t kMaxAnswerTokens = 6144;
inline constexpr std::size_t kCharsPerToken = 8;

// The chat completion request, members in byte order of their names. A
// retry adds DRY sampling, which keeps a small model from repeating itself.
// There is no model member: the server serves the one model it loaded.
json::Json build_body(std::string_view instructions, std::string_view transcript, const LocalConfig& config,
                      bool retry);

}  // namespace tolvarin::pipeline::local
