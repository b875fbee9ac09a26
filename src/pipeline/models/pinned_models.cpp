// The published model files this build downloads, with the size and SHA-256
// digest each file must have. A download is always checked against these.
#include <string_view>

#include "pipeline/models/model_spec.h"

namespace tolvarin::whisper_model {
namespace {

struct PinnedFile {
    std::string_view name;
    std::string_view sha256;
    std::uint64_t size;
};

// PLACEHOLDER digests: the published files' digests are not known yet. An
// empty digest matches no download, so until the real values are filled in
// every model download ends in model_checksum_mismatch.
constexpr std::string_view kWhisperDigestPlaceholder = "";
constexpr std::string_view kSileroDigestPlaceholder = "";
constexpr std::string_view kWriterDigestPlaceholder = "";

constexpr PinnedFile kWhisper{"ggml-large-v3-turbo-q8_0.bin", kWhisperDigestPlaceholder, 874'188'075};
constexpr PinnedFile kSilero{"ggml-silero-v5.1.2.bin", kSileroDigestPlaceholder, 885'098};
constexpr PinnedFile kWriter{"Qwen3.5-2B-Q4_K_M.gguf", kWriterDigestPlaceholder, 1'280'835'840};

ModelSpec spec_of(std::string_view models_base, const PinnedFile& file) {
    return ModelSpec::hosted(models_base, file.name, file.sha256, file.size);
}

}  // namespace

std::vector<ModelSpec> ModelSpec::pinned_set(std::string_view models_base) {
    return {spec_of(models_base, kWhisper), spec_of(models_base, kSilero)};
}

ModelSpec ModelSpec::writer_model(std::string_view models_base) { return spec_of(models_base, kWriter); }

}  // namespace tolvarin::whisper_model
