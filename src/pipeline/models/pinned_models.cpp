// The published model files this build downloads: where each one lives, and
// the size and SHA-256 digest it must have. A download is always checked
// against these. Each address names a fixed file at its host; where the host
// keeps revisions, the address pins one, so that the digest stays true when
// the publisher uploads a new version under the same name. Each file also
// says what the licence list tells about it, so a new pin brings its licence.
#include <string_view>

#include "pipeline/models/model_notices.h"
#include "pipeline/models/model_spec.h"

namespace tolvarin::whisper_model {
namespace {

struct PinnedFile {
    std::string_view name;
    std::string_view url;
    std::string_view sha256;
    std::uint64_t size;
    // For the licence list.
    std::string_view model;
    std::string_view variant;
    std::string_view license;
    std::string_view home;
    std::string_view license_text;
};

constexpr PinnedFile kWhisper{
    "ggml-large-v3-turbo-q8_0.bin",
    "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo-q8_0.bin",
    "317eb69c11673c9de1e1f0d459b253999804ec71ac4c23c17ecf5fbe24e259a1",
    874'188'075,
    "Whisper large-v3-turbo",
    "ggml q8_0",
    "MIT",
    "https://github.com/openai/whisper",
    "whisper-MIT.txt",
};
constexpr PinnedFile kSilero{
    "ggml-silero-v5.1.2.bin",
    "https://huggingface.co/ggml-org/whisper-vad/resolve/main/ggml-silero-v5.1.2.bin",
    "29940d98d42b91fbd05ce489f3ecf7c72f0a42f027e4875919a28fb4c04ea2cf",
    885'098,
    "Silero VAD",
    "5.1.2 (ggml)",
    "MIT",
    "https://github.com/snakers4/silero-vad",
    "silero-vad-MIT.txt",
};
constexpr PinnedFile kWriter{
    "Qwen3.5-2B-Q4_K_M.gguf",
    "https://huggingface.co/unsloth/Qwen3.5-2B-GGUF/resolve/f6d5376be1edb4d416d56da11e5397a961aca8ae/"
    "Qwen3.5-2B-Q4_K_M.gguf",
    "aaf42c8b7c3cab2bf3d69c355048d4a0ee9973d48f16c731c0520ee914699223",
    1'280'835'840,
    "Qwen3.5 2B",
    "GGUF Q4_K_M",
    "Apache-2.0",
    "https://huggingface.co/Qwen/Qwen3.5-2B",
    "Apache-2.0.txt",
};

ModelSpec spec_of(const PinnedFile& file) {
    return ModelSpec{std::string(file.url), std::string(file.sha256), std::string(file.name), file.size};
}

ModelNotice notice_of(const PinnedFile& file) {
    return ModelNotice{std::string(file.model),   std::string(file.variant), std::string(file.license),
                       std::string(file.home),    std::string(file.url),     std::string(file.sha256),
                       std::string(file.license_text)};
}

}  // namespace

std::vector<ModelSpec> ModelSpec::pinned_set() { return {spec_of(kWhisper), spec_of(kSilero)}; }

ModelSpec ModelSpec::writer_model() { return spec_of(kWriter); }

std::vector<ModelNotice> pinned_model_notices() { return {notice_of(kWhisper), notice_of(kSilero), notice_of(kWriter)}; }

}  // namespace tolvarin::whisper_model
