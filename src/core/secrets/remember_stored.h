#pragma once

#include "core/log/known_secrets.h"
#include "core/secrets/secret_store.h"

namespace tolvarin::secrets {

// Makes every secret the store holds now (the API keys that are valid keys,
// and the proxy password) known to `known`, so that a log line hides them
// before anything else has asked the store for them. A secret that cannot be
// read is skipped: there is nothing to hide then, and the store reports the
// failure to whoever asks next.
void remember_stored(const SecretStore& store, logging::KnownSecrets& known);

}  // namespace tolvarin::secrets
