/*
 * Builds the default configuration from the processor count and the environment; language and vad
 * keep their member initializers.
 */
#include "pipeline/whisper/whisper_config.h"

#include <algorithm>
#include <cstdlib>

#include "core/platform/usable_cores.h"

namespace tolvarin::pipeline::whisper {

WhisperConfig WhisperConfig::defaults() {
    WhisperConfig config;
    // 16 cores give 8, 6 stay 6.
    config.threads = std::min<std::int32_t>(platform::usable_cores().value_or(kFallbackThreads), kMaxThreads);
    config.use_gpu = std::getenv(kForceCpuVariable) == nullptr;
    return config;
}

}  // namespace tolvarin::pipeline::whisper
