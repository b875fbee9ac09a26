#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>

#include "core/log/known_secrets.h"
#include "core/log/logger.h"
#include "core/secrets/secret_store.h"

namespace tolvarin::secrets {

class KeyringWithFileStore;
class SecretServiceStore;

// Long enough for the bus to start a keyring daemon, short enough not to hold
// up start-up noticeably when there is none.
inline constexpr std::chrono::milliseconds kSecretServiceProbeTimeout{2000};
// How long a keyring that did not answer is left alone before it is asked
// again.
inline constexpr std::chrono::seconds kSecretServiceRetryAfter{30};

// The key store of this process: the desktop's Secret Service together with
// keys.json (KeyringWithFileStore), each probe of the service bounded by a
// timeout. Every secret that goes through it becomes known to the log's
// redaction.
//
// The keyring may keep a call waiting on the user (a keyring to create or
// to unlock), so the start touches it only off the main thread: opening
// reads keys.json alone, and settle() does the rest later.
class ProcessSecretStore {
public:
    ProcessSecretStore(std::shared_ptr<KeyringWithFileStore> combined, std::shared_ptr<SecretServiceStore> keyring,
                       std::shared_ptr<SecretStore> file, std::filesystem::path keys_file,
                       std::shared_ptr<logging::KnownSecrets> known, std::chrono::milliseconds timeout);

    // Every secret, wherever it is kept. A call may wait on the keyring: not
    // for the main thread.
    std::shared_ptr<SecretStore> store() const { return store_; }
    // keys.json alone, for what the main thread reads at the start.
    std::shared_ptr<const SecretStore> file() const { return file_; }
    // What the log's redaction hides, shared with the logger.
    std::shared_ptr<logging::KnownSecrets> known() const { return known_; }

    // The keyring's part of the start: asks whether a Secret Service answers
    // (one log line when none does), makes the secrets stored there known
    // (not those of a locked keyring: nothing asks to unlock it here), calls
    // `secrets_read`, then moves the secrets that keys.json holds into the
    // keyring. Waits as long as a prompt to create the keyring stays open,
    // or until cancel().
    void settle(logging::Logger& logger, const std::function<void()>& secrets_read) const;
    // Ends a wait on the keyring now (see SecretServiceStore::cancel) and
    // keeps every later call from waiting on it: secrets go to and come from
    // keys.json from then on. For the program's end; any thread.
    void cancel() const;

private:
    std::shared_ptr<KeyringWithFileStore> combined_;
    std::shared_ptr<SecretServiceStore> keyring_;
    std::shared_ptr<SecretStore> store_;
    std::shared_ptr<const SecretStore> file_;
    std::filesystem::path keys_file_;
    std::shared_ptr<logging::KnownSecrets> known_;
    std::chrono::milliseconds timeout_;
};

// Opens the key store with keys.json at `keys_file`. Reads that file only;
// the secrets it holds become known to `known` at once, so that log lines
// hide them from the first one on. `run_apart` runs the move of the file's
// secrets into a keyring that answers again after a silence, on a thread
// that nothing waits on; without it they move at the next start.
ProcessSecretStore open_secret_store(const std::filesystem::path& keys_file,
                                     std::shared_ptr<logging::KnownSecrets> known,
                                     std::chrono::milliseconds timeout = kSecretServiceProbeTimeout,
                                     std::function<void(std::function<void()>)> run_apart = {});

}  // namespace tolvarin::secrets
