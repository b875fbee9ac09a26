#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/json/wire_fields.h"
#include "core/secrets/provider.h"
#include "core/secrets/secret_store.h"

namespace tolvarin::secrets {

inline constexpr std::size_t kMinKeyBytes = 8;
inline constexpr std::size_t kMaxKeyBytes = 512;

// Which API keys are stored. The member names are also the wire names.
struct ApiKeyStatus {
    bool openai = false;
    bool anthropic = false;
    bool openai_writing = false;

    friend bool operator==(const ApiKeyStatus&, const ApiKeyStatus&) = default;
};

constexpr auto wire_fields(std::type_identity<ApiKeyStatus>) {
    return std::tuple{
        json::field("openai", &ApiKeyStatus::openai),
        json::field("anthropic", &ApiKeyStatus::anthropic),
        json::field("openai_writing", &ApiKeyStatus::openai_writing),
    };
}

// The key without white space at either end; refused (InvalidApiKey) unless
// the rest is 8 to 512 bytes of text without white space or control
// characters.
Result<std::string> validate_key(std::string_view text);

// Validates `text` and stores the trimmed key; nothing is written when the
// text is refused.
Result<void> store_key(SecretStore& store, Provider provider, std::string_view text);

// Asks the store for each provider in turn; the first failure is the answer.
Result<ApiKeyStatus> key_status(const SecretStore& store);

}  // namespace tolvarin::secrets
