#include "core/secrets/api_key.h"

#include <optional>

#include "core/secrets/key_store_error.h"
#include "core/text/unicode.h"

namespace tolvarin::secrets {
namespace {

// General category Cc is closed by Unicode's stability policy: exactly these
// two ranges.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

template <class Read>
Result<std::optional<std::string>> read_for_use(const SecretStore& store, const Read& read) {
    // The user is waiting for this work: a keyring left alone after it did
    // not answer is asked again, not taken as silent still.
    store.ask_again();
    auto secret = read();
    if (secret || !is_locked(secret.error())) return secret;
    TRY(store.unlock());
    return read();
}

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
    for (Provider provider : kProviders) {
        bool stored = false;
        if (auto key = store.get(provider)) {
            stored = key->has_value();
        } else if (is_locked(key.error())) {
            stored = true;
            status.locked.push_back(provider);
        } else if (key.error().kind() == AppError::Kind::KeyStore) {
            // One store failing says nothing of the keys the other holds.
            const bool keyring = is_keyring_failed(key.error()) || is_cancelled(key.error());
            status.unreadable.push_back({provider, keyring ? KeySource::Keyring : KeySource::File});
        } else {
            return fail(std::move(key).error());
        }
        switch (provider) {
            case Provider::OpenAi: status.openai = stored; break;
            case Provider::Anthropic: status.anthropic = stored; break;
            case Provider::OpenAiWriting: status.openai_writing = stored; break;
        }
    }
    status.unlock_dismissed = !status.locked.empty() && store.unlock_dismissed();
    return status;
}

Result<std::optional<std::string>> key_for_use(const SecretStore& store, Provider provider) {
    return read_for_use(store, [&] { return store.get(provider); });
}

Result<std::optional<std::string>> proxy_password_for_use(const SecretStore& store) {
    return read_for_use(store, [&] { return store.proxy_password(); });
}

}  // namespace tolvarin::secrets
