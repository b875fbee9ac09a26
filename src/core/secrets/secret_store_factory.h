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

// The key store of this process: the desktop's Secret Service when one
// answers within `timeout`, else keys.json at `keys_file`, which one log line
// announces. Every secret that goes through the store becomes known to
// `known`, so that log lines hide it.
std::shared_ptr<SecretStore> open_secret_store(const std::filesystem::path& keys_file, logging::Logger& logger,
                                               std::shared_ptr<logging::KnownSecrets> known,
                                               std::chrono::milliseconds timeout = kSecretServiceProbeTimeout);

}  // namespace tolvarin::secrets
