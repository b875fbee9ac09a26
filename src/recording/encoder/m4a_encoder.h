#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>

#include "core/error/result.h"

namespace tolvarin::recording::encoder {

// Writes mono float audio into an M4A file. Destroying an encoder that was
// not finished closes its file, ignoring any error; the file is then not a
// usable recording.
class M4aEncoder {
public:
    virtual ~M4aEncoder() = default;

    // Samples at the encoder's rate. An empty slice does nothing.
    virtual Result<void> write(std::span<const float> samples) = 0;
    // Closes the file and answers the number of sample frames written. Only
    // destruction may follow, whatever the answer.
    virtual Result<std::uint64_t> finish() = 0;
};

using M4aEncoderPtr = std::unique_ptr<M4aEncoder>;

// Makes an encoder that writes to `path` (replacing any file there) at
// `sample_rate` Hz.
using EncoderFactory = std::function<Result<M4aEncoderPtr>(const std::filesystem::path& path,
                                                           std::uint32_t sample_rate)>;

}  // namespace tolvarin::recording::encoder
