#include "core/secrets/secret_store_factory.h"

#include <string>
#include <utility>

#include "core/secrets/file_secret_store.h"
#include "core/secrets/keyring_with_file_store.h"
#include "core/secrets/registering_secret_store.h"
#include "core/secrets/remember_stored.h"
#include "core/secrets/secret_service_probe.h"
#include "core/secrets/secret_service_store.h"

namespace tolvarin::secrets {

std::shared_ptr<SecretStore> open_secret_store(const std::filesystem::path& keys_file, logging::Logger& logger,
                                               std::shared_ptr<logging::KnownSecrets> known,
                                               std::chrono::milliseconds timeout) {
    // Asked once here for the log line; the store asks again while the
    // keyring stays silent, so a keyring that comes up late is still used.
    if (auto answered = probe_secret_service(timeout); !answered) {
        logger.line("No Secret Service answered (" + answered.error() +
                    "); API keys and the proxy password are kept in " + keys_file.string() +
                    " until one does");
    }
    auto combined = std::make_shared<KeyringWithFileStore>(
        std::make_shared<SecretServiceStore>(), std::make_shared<FileSecretStore>(keys_file),
        [timeout] { return probe_secret_service(timeout).has_value(); }, kSecretServiceRetryAfter);
    auto store = std::make_shared<RegisteringSecretStore>(std::move(combined), known);
    // The logger hides the stored secrets from the first line on, not only
    // once something has asked for them.
    remember_stored(*store, *known);
    return store;
}

}  // namespace tolvarin::secrets
