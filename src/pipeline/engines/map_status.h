#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error/app_error.h"
#include "core/secrets/provider.h"

namespace tolvarin::pipeline {

// Builds the error of an engine from its text: AppError::transcription or
// AppError::transform.
using ErrorConstructor = AppError (*)(std::string);

// "Anthropic" for the anthropic key, "OpenAI" for both OpenAI keys: the name
// users know the service by.
std::string_view provider_word(Provider key);

// The one reading of an unsuccessful answer of a cloud API: a rejected key,
// the rate limit, or `make` with "{operation} failed: {status}/{detail}",
// where the detail is the error type the service names in its JSON body
// ("unknown" otherwise), with `api_key` hidden and cut to 64 characters.
AppError map_status(Provider key, std::uint16_t status, std::string_view body, std::string_view api_key,
                    ErrorConstructor make, std::string_view operation);

}  // namespace tolvarin::pipeline
