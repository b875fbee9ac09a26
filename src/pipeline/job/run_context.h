#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/log/known_secrets.h"
#include "core/log/logger.h"
#include "core/platform/clock.h"
#include "core/secrets/secret_store.h"
#include "pipeline/engines/providers.h"
#include "pipeline/job/pipeline_status.h"
#include "pipeline/job/provider_choice.h"

namespace tolvarin::pipeline {

// Where a run reports its progress. The pipeline cannot see the core's event
// sink (the core depends on the pipeline), so the caller adapts it.
using StatusReport = std::function<void(const PipelineStatus&)>;

// What the caller lends to one run. The services are shared with other
// threads and outlive the run.
struct RunContext {
    const Providers& providers;
    const secrets::SecretStore& secrets;
    StatusReport sink;
    logging::Logger& logger;
    // Stamps the updatedAt of every pipeline.json the run writes.
    const Clock& clock;
    // The longest audio chunk in milliseconds.
    std::uint64_t max_chunk_ms = 120'000;
    ProviderChoice choice;
    // Secrets the process has handled besides the run's own keys (say, the
    // proxy password); hidden from stored and logged errors too. Optional.
    const logging::KnownSecrets* known_secrets = nullptr;
    // Whether the run may ask the user to unlock the keyring for a key that
    // only a locked keyring holds: for a job the user started just now, not
    // one the program started on its own (with no window to ask in).
    bool may_ask = true;
    // Called once, before the run fetches its keys and sends its first
    // request, with whether it transcribes (a run that reuses transcript.md
    // does not). Optional.
    std::function<void(bool transcribes)> before_requests;
};

// The API keys fetched once at the start of a run; only those the run needs.
struct RunKeys {
    std::optional<std::string> openai;
    // The writing key, or a copy of openai when no writing key is stored.
    std::optional<std::string> openai_writing;
    std::optional<std::string> anthropic;

    // Every fetched key, for redaction.
    std::vector<std::string> secrets() const;

    friend bool operator==(const RunKeys&, const RunKeys&) = default;
};

}  // namespace tolvarin::pipeline
