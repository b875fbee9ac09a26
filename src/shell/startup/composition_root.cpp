/*
 * Chooses the concrete class behind each of the core's services and wires them together. The setup
 * function loads the settings, makes the spawners, the list of child processes and the key store,
 * and passes them to the function that fills the dependencies. The caller gets the same shared
 * objects beside the dependencies, so it can later wait for or end the work that the core started
 * through them.
 */
#include "shell/startup/composition_root.h"

#include <cstdio>
#include <functional>

#include "app/joined_spawner.h"
#include "audio/mic/mic_source.h"
#include "audio/system/platform_system_audio.h"
#include "core/log/stderr_logger.h"
#include "core/platform/system_clock.h"
#include "core/secrets/secret_store_factory.h"
#include "core/settings/settings.h"
#include "pipeline/engines/default_providers.h"
#include "pipeline/http/curl_http_client.h"
#include "pipeline/local/find_engine.h"
#include "pipeline/models/http_download_source.h"
#include "pipeline/models/model_spec.h"
#include "pipeline/service_endpoints.h"
#include "recording/encoder/platform_default.h"
#include "recording/permissions/system_mic_permission.h"

namespace tolvarin::shell {

namespace {

// The settings file lies in the configuration folder, the keys file and the models in the data
// folder. The writer's folder sits inside the models folder.
constexpr const char* kSettingsFile = "settings.json";
constexpr const char* kKeysFile = "keys.json";
constexpr const char* kModelsFolder = "models";
constexpr const char* kWriterFolder = "writer";

}  // namespace

Deps system_deps(const platform::AppFolders& folders, std::shared_ptr<EventSink> sink,
                 std::shared_ptr<JoinedSpawner> jobs, std::shared_ptr<JoinedSpawner> tasks,
                 std::shared_ptr<process::LiveChildren> children, const secrets::ProcessSecretStore& key_store) {
    Deps deps;
    deps.clock = std::make_shared<SystemClock>();
    deps.mic_permission = std::make_shared<SystemMicPermission>();
    // A factory, not an open device: each call opens the default microphone at that moment, and a
    // failure goes to whoever asked for the source rather than failing the setup.
    deps.mic_source = []() -> Result<audio::AudioSourcePtr> {
        auto mic = TRY(audio::mic::MicSource::open_default());
        return std::make_unique<audio::mic::MicSource>(std::move(mic));
    };
    // Stores the function itself, so system audio is not opened here, while the encoder on the
    // next line is chosen at once.
    deps.system_source = audio::system::open_platform_default;
    deps.encoder = recording::encoder::platform_default();
    deps.sink = std::move(sink);

    // One network state for the whole process: the HTTP client, the model
    // downloads and the child processes all route by it.
    deps.network = std::make_shared<proxy::Network>();
    auto client = std::make_shared<http::BlockingHttpClient>(deps.network);
    deps.providers = std::make_shared<pipeline::DefaultProviders>(client, ServiceEndpoints::product(), deps.network,
                                                                  std::move(children));

    deps.known_secrets = key_store.known();
    // Built from the key store's own list of known secrets, so the key store has to exist before
    // the logger.
    deps.logger = std::make_shared<logging::StderrLogger>(deps.known_secrets);
    deps.secrets = key_store.store();
    // The core is built on the main thread, which must not wait on the
    // keyring.
    deps.start_secrets = key_store.file();
    // Moves only this function's share of the spawner; the setup function keeps its own to hand to
    // the caller.
    deps.spawn = JoinedSpawner::spawner(std::move(jobs));
    deps.tasks = JoinedSpawner::spawner(std::move(tasks));

    const auto models = folders.data / kModelsFolder;
    deps.whisper_models = std::make_shared<whisper_model::ModelStore>(models, whisper_model::ModelSpec::pinned_set());
    deps.download_source =
        std::make_shared<whisper_model::HttpDownloadSource>(deps.network, whisper_model::DownloadOptions{});
    // A second store with a single model, in a subfolder of the first: with a data folder of /d,
    // the whisper models go to /d/models and the writer's to /d/models/writer.
    deps.writer_models = std::make_shared<whisper_model::ModelStore>(
        models / kWriterFolder, std::vector{whisper_model::ModelSpec::writer_model()});
    deps.writer_engine = pipeline::local::find_engine();
    deps.max_chunk_ms = kMaxChunkMs;
    deps.whisper_available = true;
    return deps;
}

SystemParts system_setup(const platform::AppFolders& folders, std::shared_ptr<EventSink> sink,
                         std::shared_ptr<JoinedSpawner> keyring_tasks) {
    auto settings = SettingsStore::load(folders.config / kSettingsFile, settings::default_settings(folders.documents));
    auto jobs = std::make_shared<JoinedSpawner>("pipeline job");
    auto tasks = std::make_shared<JoinedSpawner>("core task");
    auto children = std::make_shared<process::LiveChildren>();
    // The callback returns nothing and the logger is not built yet, so a thread that cannot be
    // started is reported on stderr alone. Holding the spawner here keeps it alive as long as the
    // key store may use the callback.
    auto run_apart = [tasks = std::move(keyring_tasks)](std::function<void()> work) {
        if (auto spawned = tasks->spawn(std::move(work)); !spawned)
            std::fprintf(stderr, "moving keys into the keyring: %s\n", spawned.error().message().c_str());
    };
    // Opened before the dependencies, which take their secrets, their start secrets and the
    // logger's list from it.
    auto key_store = std::make_shared<const secrets::ProcessSecretStore>(
        secrets::open_secret_store(folders.data / kKeysFile, std::make_shared<logging::KnownSecrets>(),
                                   secrets::kSecretServiceProbeTimeout, std::move(run_apart)));
    // Jobs, tasks and children are passed as copies of the pointers, so what the core spawns is
    // counted in the very objects returned below.
    Deps deps = system_deps(folders, std::move(sink), jobs, tasks, children, *key_store);
    return SystemParts{std::move(settings), std::move(deps), jobs, std::move(tasks), std::move(children),
                       std::move(key_store)};
}

}  // namespace tolvarin::shell
