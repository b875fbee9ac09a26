/*
 * Asks the store for each of kProviders and then the proxy password, passing over failed and empty
 * answers alike.
 */
#include "core/secrets/remember_stored.h"

namespace tolvarin::secrets {

void remember_stored(const SecretStore& store, logging::KnownSecrets& known) {
    for (Provider provider : kProviders) {
        if (auto key = store.get(provider); key && *key) known.add(**key);
    }
    if (auto password = store.proxy_password(); password && *password) known.add(**password);
}

}  // namespace tolvarin::secrets
