#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/deps.h"
#include "audio/system/system_audio_unavailable.h"
#include "core/settings/settings.h"
#include "core/settings/settings_store.h"
#include "fakes/fake_clock.h"
#include "fakes/fake_mic_permission.h"
#include "fakes/fake_source_factory.h"
#include "fakes/fake_spawners.h"
#include "fakes/memory_secret_store.h"
#include "fakes/offline_download_source.h"
#include "fakes/recording_event_sink.h"
#include "fakes/recording_logger.h"
#include "fakes/scripted_providers.h"
#include "pipeline/models/model_spec.h"
#include "pipeline/models/model_store.h"
#include "pipeline/proxy/network.h"
#include "recording/fake_recording_parts.h"
#include "support/temp_dir.h"

namespace tolvarin::test {

using FakeMicFactory = FakeSourceFactory<AppError>;
using FakeSystemFactory = FakeSourceFactory<audio::system::SystemAudioUnavailable>;

// Small pinned files for the fake model stores: make_models_ready() writes
// them, and a store counts a file of the pinned size as ready.
inline whisper_model::ModelSpec fake_model_spec(std::string name, std::uint64_t size) {
    return whisper_model::ModelSpec{.url = "https://models.invalid/models/" + name,
                                    .sha256 = std::string(64, '0'),
                                    .name = std::move(name),
                                    .size = size};
}

// Writes every pinned file of the store with its pinned size.
inline void make_models_ready(const whisper_model::ModelStore& store) {
    std::filesystem::create_directories(store.dir());
    for (const whisper_model::ModelSpec& spec : store.specs()) {
        write_file(store.dir() / spec.name, std::string(spec.size, 'm'));
    }
}

// Every service of the core as a fake the test can reach, and the Deps over
// them. Change the members before calling deps(); the shared fakes can also
// be changed afterwards, the core sees the same objects.
//
//   test::TempDir dir;
//   test::FakeDeps fake(dir / "data");
//   auto core = AppCore::create(test::memory_settings(dir / "Library"), fake.deps());
//   fake.spawner.run_all();  // jobs run when the test says so
struct FakeDeps {
    // The model stores live in `data_dir` / "models" (and its "writer"
    // folder); nothing is created until a test makes the models ready.
    explicit FakeDeps(const std::filesystem::path& data_dir)
        : whisper_models(std::make_shared<whisper_model::ModelStore>(
              data_dir / "models",
              std::vector{fake_model_spec("ggml-fake.bin", 16), fake_model_spec("silero-fake.bin", 8)})),
          writer_models(std::make_shared<whisper_model::ModelStore>(
              data_dir / "models" / "writer", std::vector{fake_model_spec("writer-fake.gguf", 16)})) {}

    std::shared_ptr<FakeClock> clock =
        std::make_shared<FakeClock>(LocalDateTime{.year = 2025, .month = 3, .day = 14, .hour = 9, .minute = 30});
    std::shared_ptr<FakeMicPermission> mic_permission =
        std::make_shared<FakeMicPermission>(MicAuthorization::Authorized);
    std::shared_ptr<FakeMicFactory> mic = std::make_shared<FakeMicFactory>();
    std::shared_ptr<FakeSystemFactory> system = std::make_shared<FakeSystemFactory>();
    // What the encoders wrote; each encoder creates its partial file as a
    // real one would.
    std::shared_ptr<EncoderLog> encoder_log = std::make_shared<EncoderLog>();
    FakeEncoder::Faults encoder_faults;
    std::shared_ptr<RecordingEventSink> sink = std::make_shared<RecordingEventSink>();
    std::shared_ptr<ScriptedProviders> providers = std::make_shared<ScriptedProviders>();
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
    std::shared_ptr<logging::KnownSecrets> known_secrets = std::make_shared<logging::KnownSecrets>();
    // Jobs wait here until the test runs them. Set `spawn` to use another
    // spawner (a ThreadSpawner's, say).
    QueueSpawner spawner;
    Spawn spawn;
    // The core's own tasks; detached threads unless set.
    Spawn tasks;
    std::shared_ptr<whisper_model::ModelStore> whisper_models;
    std::shared_ptr<OfflineDownloadSource> download_source = std::make_shared<OfflineDownloadSource>();
    std::shared_ptr<whisper_model::ModelStore> writer_models;
    std::optional<std::filesystem::path> writer_engine;
    // Reads no system proxy: tests stay apart from the machine's environment.
    std::shared_ptr<proxy::Network> network =
        std::make_shared<proxy::Network>([] { return proxy::SystemProxy{}; });
    std::uint64_t max_chunk_ms = kMaxChunkMs;
    bool whisper_available = true;

    Deps deps() const {
        return Deps{
            .clock = clock,
            .mic_permission = mic_permission,
            .mic_source = [mic = mic] { return mic->open(); },
            .system_source = [system = system] { return system->open(); },
            .encoder = FakeEncoder::factory(encoder_faults, encoder_log),
            .sink = sink,
            .providers = providers,
            .secrets = secrets,
            .start_secrets = nullptr,
            .logger = logger,
            .known_secrets = known_secrets,
            .spawn = spawn ? spawn : spawner.spawn(),
            .tasks = tasks,
            .whisper_models = whisper_models,
            .download_source = download_source,
            .writer_models = writer_models,
            .writer_engine = writer_engine,
            .network = network,
            .max_chunk_ms = max_chunk_ms,
            .whisper_available = whisper_available,
        };
    }
};

// A settings store that lives in memory (it writes no file), with the
// default settings and the library root `root`.
inline SettingsStore memory_settings(const std::filesystem::path& root) {
    Settings settings;
    settings.root = root;
    return SettingsStore(std::move(settings));
}

}  // namespace tolvarin::test
