#include "pipeline/whisper/whisper_config.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>

namespace tolvarin::pipeline::whisper {
namespace {

std::int32_t available_threads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return kFallbackThreads;
    const int count = CPU_COUNT(&set);
    if (count <= 0) return kFallbackThreads;
    return std::min<std::int32_t>(count, kMaxThreads);
}

}  // namespace

WhisperConfig WhisperConfig::defaults() {
    WhisperConfig config;
    config.threads = available_threads();
    config.use_gpu = std::getenv(kForceCpuVariable) == nullptr;
    return config;
}

}  // namespace tolvarin::pipeline::whisper
