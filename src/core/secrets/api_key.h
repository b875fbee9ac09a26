#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/json/wire_fields.h"
#include "core/secrets/provider.h"
#include "core/secrets/secret_store.h"

namespace tolvarin::secrets {

inline constexpr std::size_t kMinKeyBytes = 8;
inline constexpr std::size_t kMaxKeyBytes = 512;

// Where a key could not be read from: keys.json (it cannot be opened or is
// damaged), or the desktop's keyring (it did not answer).
enum class KeySource { File, Keyring };

constexpr auto wire_variants(std::type_identity<KeySource>) {
    return std::array<json::Variant<KeySource>, 2>{{
        {KeySource::File, "file"},
        {KeySource::Keyring, "keyring"},
    }};
}

// A key whose status could not be read: it may be stored or not.
struct UnreadableKey {
    Provider provider = Provider::OpenAi;
    KeySource source = KeySource::File;

    friend bool operator==(const UnreadableKey&, const UnreadableKey&) = default;
};

constexpr auto wire_fields(std::type_identity<UnreadableKey>) {
    return std::tuple{
        json::field("provider", &UnreadableKey::provider),
        json::field("source", &UnreadableKey::source),
    };
}

// Which API keys are stored. The member names are also the wire names.
struct ApiKeyStatus {
    bool openai = false;
    bool anthropic = false;
    bool openai_writing = false;
    // Of the stored keys, those that only a locked keyring holds: they are
    // there, and work that needs one asks to unlock the keyring first.
    std::vector<Provider> locked;
    // The user dismissed the keyring's unlock prompt in this run: work no
    // longer asks, so the locked keys stay out of reach until the keyring
    // is unlocked by other means or a key is saved again.
    bool unlock_dismissed = false;
    // The keys whose status could not be read; each counts as not stored.
    std::vector<UnreadableKey> unreadable;

    friend bool operator==(const ApiKeyStatus&, const ApiKeyStatus&) = default;
};

constexpr auto wire_fields(std::type_identity<ApiKeyStatus>) {
    return std::tuple{
        json::field("openai", &ApiKeyStatus::openai),
        json::field("anthropic", &ApiKeyStatus::anthropic),
        json::field("openai_writing", &ApiKeyStatus::openai_writing),
        json::field("locked", &ApiKeyStatus::locked),
        json::field("unlockDismissed", &ApiKeyStatus::unlock_dismissed),
        json::field("unreadable", &ApiKeyStatus::unreadable),
    };
}

// The key without white space at either end; refused (InvalidApiKey) unless
// the rest is 8 to 512 bytes of text without white space or control
// characters.
Result<std::string> validate_key(std::string_view text);

// Validates `text` and stores the trimmed key; nothing is written when the
// text is refused.
Result<void> store_key(SecretStore& store, Provider provider, std::string_view text);

// Asks the store for each provider in turn, never asking the user to unlock
// anything: a key that only a locked keyring holds counts as stored and is
// listed as locked; a key whose store could not be read (keys.json damaged
// or unreadable, a keyring that did not answer) is listed as unreadable,
// while the others still tell. Fails only for an error that is not the key
// store's.
Result<ApiKeyStatus> key_status(const SecretStore& store);

// What work the user started reads when it needs a secret now: the stored
// key (or proxy password), asking again a keyring that did not answer a
// while ago (SecretStore::ask_again); when only a locked keyring holds it,
// the keyring is asked to unlock (SecretStore::unlock) and the secret read
// again. Waits on the user: never on the main thread.
Result<std::optional<std::string>> key_for_use(const SecretStore& store, Provider provider);
Result<std::optional<std::string>> proxy_password_for_use(const SecretStore& store);

}  // namespace tolvarin::secrets
