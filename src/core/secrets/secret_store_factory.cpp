#include "core/secrets/secret_store_factory.h"

#include <string>
#include <utility>

#include "core/secrets/file_secret_store.h"
#include "core/secrets/registering_secret_store.h"
#include "core/secrets/secret_service_probe.h"
#include "core/secrets/secret_service_store.h"

namespace tolvarin::secrets {

std::shared_ptr<SecretStore> open_secret_store(const std::filesystem::path& keys_file, logging::Logger& logger,
                                               std::shared_ptr<logging::KnownSecrets> known,
                                               std::chrono::milliseconds timeout) {
    std::shared_ptr<SecretStore> inner;
    if (auto answered = probe_secret_service(timeout)) {
        inner = std::make_shared<SecretServiceStore>();
    } else {
        logger.line("No Secret Service answered (" + answered.error() +
                    "); API keys and the proxy password are kept in " + keys_file.string());
        inner = std::make_shared<FileSecretStore>(keys_file);
    }
    return std::make_shared<RegisteringSecretStore>(std::move(inner), std::move(known));
}

}  // namespace tolvarin::secrets
