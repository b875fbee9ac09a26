#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/event_sink.h"
#include "app/spawn.h"
#include "audio/audio_source.h"
#include "audio/system/system_audio_unavailable.h"
#include "core/error/result.h"
#include "core/log/known_secrets.h"
#include "core/log/logger.h"
#include "core/platform/clock.h"
#include "core/secrets/secret_store.h"
#include "pipeline/engines/providers.h"
#include "pipeline/models/download_source.h"
#include "pipeline/models/model_store.h"
#include "pipeline/proxy/network.h"
#include "pipeline/service_endpoints.h"
#include "recording/encoder/m4a_encoder.h"
#include "recording/permissions/mic_permission.h"
#include "recording/permissions/screen_permission.h"

namespace tolvarin {

// The longest audio chunk of a pipeline job, in milliseconds.
inline constexpr std::uint64_t kMaxChunkMs = 120'000;

// Opens the default microphone.
using MicSourceFactory = std::function<Result<audio::AudioSourcePtr>()>;
// Opens the computer's sound output; a failure says why it is not there.
using SystemSourceFactory =
    std::function<std::expected<audio::AudioSourcePtr, audio::system::SystemAudioUnavailable>()>;

// The services of the core, built once by the composition root and fixed
// from then on; tests pass fakes. Services are shared by reference counting
// and every one must be present.
struct Deps {
    std::shared_ptr<Clock> clock;
    std::shared_ptr<MicPermission> mic_permission;
    // Where the desktop keeps a screen permission; without one, screen
    // recording follows the kind of session.
    std::shared_ptr<ScreenPermission> screen_permission;
    MicSourceFactory mic_source;
    SystemSourceFactory system_source;
    recording::encoder::EncoderFactory encoder;
    std::shared_ptr<EventSink> sink;
    std::shared_ptr<pipeline::Providers> providers;
    std::shared_ptr<secrets::SecretStore> secrets;
    // What the core reads of `secrets` while it is built, on the main
    // thread, when a read of `secrets` may wait (on the desktop's keyring
    // and its prompts): keys.json alone. The composition root then has the
    // rest read off the main thread (AppCore::apply_proxy). Absent: `secrets`.
    std::shared_ptr<const secrets::SecretStore> start_secrets;
    std::shared_ptr<logging::Logger> logger;
    // Every secret the process has handled; the logger hides the same set.
    // The composition root shares one between the logger and the key store.
    std::shared_ptr<logging::KnownSecrets> known_secrets;
    Spawn spawn;
    // The core's own short tasks, each on a thread of its own: the look over
    // the library at start (which may remux interrupted recordings, holding
    // the core) and the reports of a lost microphone or system sound (which
    // stop the recording). The program's end waits for them, so none runs
    // beside it. Without one they run on detached threads.
    Spawn tasks;
    std::shared_ptr<whisper_model::ModelStore> whisper_models;
    std::shared_ptr<whisper_model::DownloadSource> download_source;
    std::shared_ptr<whisper_model::ModelStore> writer_models;
    // The local writing engine program beside the executable; absent when it
    // is not there.
    std::optional<std::filesystem::path> writer_engine;
    std::shared_ptr<proxy::Network> network;
    std::uint64_t max_chunk_ms = kMaxChunkMs;
    // Local transcription is part of this build.
    bool whisper_available = true;
    // The online services that Settings › Network's connection test reaches.
    ServiceEndpoints endpoints = ServiceEndpoints::product();
};

}  // namespace tolvarin
