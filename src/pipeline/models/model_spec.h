#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvarin::whisper_model {

// One pinned file of a model store.
struct ModelSpec {
    std::string url;     // where it is downloaded from
    std::string sha256;  // 64 lower-case hexadecimal digits
    std::string name;    // file name inside the store folder
    std::uint64_t size = 0;  // exact size in bytes

    // A file published under `models_base` ("https://host/models") and the name.
    static ModelSpec hosted(std::string_view models_base, std::string_view name, std::string_view digest,
                            std::uint64_t size);

    // The transcription store's files: the Whisper model, then the
    // voice-activity model. These come from their publishers' own addresses,
    // not from `models_base`.
    static std::vector<ModelSpec> pinned_set();
    // The writing store's one file.
    static ModelSpec writer_model();

    friend bool operator==(const ModelSpec&, const ModelSpec&) = default;
};

}  // namespace tolvarin::whisper_model
