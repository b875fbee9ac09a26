/*
 * Builds the store that the process reads its secrets through, and finishes its start later.
 * open_secret_store() joins a keyring store and a keys.json store into a combined one and records
 * the file's secrets; settle() then probes the service, records what the keyring gives without a
 * prompt and moves the file's secrets over. Both steps feed the one KnownSecrets object that the
 * two registering wrappers share.
 */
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

// Members initialise in the order the class declares them: store_ wraps the member combined_, as
// the parameter is already moved from by then, and both wrappers copy `known` before known_ takes
// it.
ProcessSecretStore::ProcessSecretStore(std::shared_ptr<KeyringWithFileStore> combined,
                                       std::shared_ptr<SecretServiceStore> keyring, std::shared_ptr<SecretStore> file,
                                       std::filesystem::path keys_file, std::shared_ptr<logging::KnownSecrets> known,
                                       std::chrono::milliseconds timeout)
    : combined_(std::move(combined)),
      keyring_(std::move(keyring)),
      store_(std::make_shared<RegisteringSecretStore>(combined_, known)),
      file_(std::make_shared<RegisteringSecretStore>(std::move(file), known)),
      keys_file_(std::move(keys_file)),
      known_(std::move(known)),
      timeout_(timeout) {}

void ProcessSecretStore::settle(logging::Logger& logger, const std::function<void()>& secrets_read) const {
    // Asked once here for the log line; the store asks again while the
    // keyring stays silent, so a keyring that comes up late is still used.
    if (const ProbeOutcome probe = probe_secret_service(timeout_); probe.found != KeyringProbe::Answers) {
        logger.line("No Secret Service answered (" + probe.reason +
                    "); API keys and the proxy password are kept in " + keys_file_.string() +
                    " until one does");
    }
    // Only what can be read without a prompt: a locked keyring's secrets
    // become known when they are read for use.
    for (const std::string& secret : combined_->readable_secrets()) known_->add(secret);
    // Comes before the move, which may wait on a prompt, so the caller is not held up by it. An
    // empty function is skipped.
    if (secrets_read) secrets_read();
    combined_->move_file_secrets();
}

void ProcessSecretStore::cancel() const { keyring_->cancel(); }

ProcessSecretStore open_secret_store(const std::filesystem::path& keys_file,
                                     std::shared_ptr<logging::KnownSecrets> known, std::chrono::milliseconds timeout,
                                     std::function<void(std::function<void()>)> run_apart) {
    auto file = std::make_shared<FileSecretStore>(keys_file);
    auto keyring = std::make_shared<SecretServiceStore>();
    // The unlock callback holds its own reference to the keyring and passes `ask` on, which
    // SecretStore::unlock() has no parameter for.
    auto combined = std::make_shared<KeyringWithFileStore>(
        keyring, file, [timeout] { return probe_secret_service(timeout).found; }, kSecretServiceRetryAfter,
        [keyring](AskToUnlock ask) { return keyring->unlock(ask); }, std::move(run_apart));
    ProcessSecretStore opened(std::move(combined), std::move(keyring), std::move(file), keys_file, known, timeout);
    remember_stored(*opened.file(), *known);
    return opened;
}

}  // namespace tolvarin::secrets
