#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/pipeline_state/pipeline_state.h"
#include "fakes/fake_clock.h"
#include "fakes/memory_secret_store.h"
#include "fakes/recording_logger.h"
#include "fakes/scripted_providers.h"
#include "pipeline/job/pipeline_job.h"
#include "pipeline/job/pipeline_status.h"
#include "pipeline/job/run.h"
#include "pipeline/job/run_context.h"
#include "support/temp_dir.h"

namespace tolvarin::test {

inline constexpr std::string_view kOpenAiKey = "sk-openai-test-0123456789";
inline constexpr std::string_view kAnthropicKey = "anthropic-test-key-0123456789";

// A library with one recording folder, Inbox/20240102-0304, whose
// pipeline.json the queue has just written (stage transcribing, language
// "fr"), and the services a run borrows: scripted engines, a key store with
// an OpenAI and an Anthropic key, a pinned clock and a logger that keeps its
// lines. Every report is kept with the pipeline.json it found on disk.
struct JobFixture {
    // One report of the run, with pipeline.json as it stood when it came.
    struct Event {
        pipeline::PipelineStatus status;
        std::optional<PipelineState> on_disk;
    };

    TempDir dir;
    pipeline::PipelineJob job;
    std::filesystem::path folder;
    ScriptedProviders providers;
    // The providers the run asks; a test may swap in the real ones.
    const pipeline::Providers* run_providers = &providers;
    MemorySecretStore secrets;
    // The store the run reads; a test may swap in another.
    const secrets::SecretStore* secret_store = &secrets;
    RecordingLogger logger;
    FakeClock clock{LocalDateTime{2024, 1, 2, 3, 4, 5, 0}};
    pipeline::ProviderChoice choice;
    std::uint64_t max_chunk_ms = 120'000;
    const logging::KnownSecrets* known_secrets = nullptr;
    bool may_ask = true;
    std::vector<Event> events;

    JobFixture();

    // audio.m4a of `frames` frames of 20 ms each (never decoded).
    void write_audio(std::size_t frames);
    // A screenshot taken `offset_ms` into the recording; answers its name.
    std::string add_shot(std::uint64_t offset_ms);
    void write(std::string_view name, std::string_view bytes);
    std::string read(std::string_view name) const;
    bool has(std::string_view name) const;

    Result<void> run();

    std::optional<PipelineState> state() const;
    std::vector<PipelineStage> stages() const;
};

}  // namespace tolvarin::test
