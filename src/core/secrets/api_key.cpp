#include "core/secrets/api_key.h"

#include <optional>

#include "core/text/unicode.h"

namespace tolvarin::secrets {
namespace {

// General category Cc is closed by Unicode's stability policy: exactly these
// two ranges.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

Result<std::string> validate_key(std::string_view text) {
    const std::string_view key = text::trim_white_space(text);
    if (key.size() < kMinKeyBytes || key.size() > kMaxKeyBytes) return fail(AppError(AppError::Kind::InvalidApiKey));
    std::size_t offset = 0;
    while (offset < key.size()) {
        const std::optional<char32_t> c = text::next_code_point(key, offset);
        // A key is text; bytes that are not UTF-8 cannot be one.
        if (!c || text::is_white_space(*c) || is_control(*c)) return fail(AppError(AppError::Kind::InvalidApiKey));
    }
    return std::string(key);
}

Result<void> store_key(SecretStore& store, Provider provider, std::string_view text) {
    const std::string key = TRY(validate_key(text));
    return store.set(provider, key);
}

Result<ApiKeyStatus> key_status(const SecretStore& store) {
    ApiKeyStatus status;
    status.openai = TRY(store.get(Provider::OpenAi)).has_value();
    status.anthropic = TRY(store.get(Provider::Anthropic)).has_value();
    status.openai_writing = TRY(store.get(Provider::OpenAiWriting)).has_value();
    return status;
}

}  // namespace tolvarin::secrets
