#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/chunk/audio_chunk.h"
#include "core/error/result.h"
#include "core/text/unicode.h"

namespace tolvarin::pipeline {

// Turns the audio chunks of one recording into text. An engine belongs to
// one job and is used by that job's thread only.
class Transcriber {
public:
    // Called on the caller's thread after each finished chunk with the number
    // of finished chunks (from 1) and the number of chunks.
    using Progress = std::function<void(std::size_t done, std::size_t total)>;

    virtual ~Transcriber() = default;

    // One text per chunk, in chunk order.
    virtual Result<std::vector<std::string>> transcribe_chunks(std::span<const audio::chunk::AudioChunk> chunks,
                                                               const Progress& progress) = 0;

    // The chunks' texts trimmed, the empty ones dropped, the rest joined by
    // one empty line.
    Result<std::string> transcribe(std::span<const audio::chunk::AudioChunk> chunks, const Progress& progress) {
        std::vector<std::string> texts = TRY(transcribe_chunks(chunks, progress));
        std::string joined;
        for (const std::string& t : texts) {
            const std::string_view trimmed = text::trim_white_space(t);
            if (trimmed.empty()) continue;
            if (!joined.empty()) joined += "\n\n";
            joined += trimmed;
        }
        return joined;
    }

    // The language of the last run, when the engine knows it.
    virtual std::optional<std::string> language() const { return std::nullopt; }
};

}  // namespace tolvarin::pipeline
