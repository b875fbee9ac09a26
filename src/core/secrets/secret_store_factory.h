#pragma once

#include <chrono>
#include <filesystem>
#include <memory>

#include "core/log/known_secrets.h"
#include "core/log/logger.h"
#include "core/secrets/secret_store.h"

namespace tolvarin::secrets {

// Long enough for the bus to start a keyring daemon, short enough not to hold
// up start-up noticeably when there is none.
inline constexpr std::chrono::milliseconds kSecretServiceProbeTimeout{2000};
// How long a keyring that did not answer is left alone before it is asked
// again.
inline constexpr std::chrono::seconds kSecretServiceRetryAfter{30};

// The key store of this process: the desktop's Secret Service together with
// keys.json at `keys_file` (KeyringWithFileStore), each probe of the service
// bounded by `timeout`. When no service answers now, one log line says so.
// The secrets stored now, and every secret that goes through the store
// later, become known to `known`, so that log lines hide them.
std::shared_ptr<SecretStore> open_secret_store(const std::filesystem::path& keys_file, logging::Logger& logger,
                                               std::shared_ptr<logging::KnownSecrets> known,
                                               std::chrono::milliseconds timeout = kSecretServiceProbeTimeout);

}  // namespace tolvarin::secrets
