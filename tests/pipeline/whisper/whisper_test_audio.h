#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/chunk/audio_chunk.h"
#include "recording/m4a_test_support.h"

// Real M4A pieces for the transcriber: tones and silence at 16 kHz.
namespace tolvarin::test {

inline constexpr std::uint32_t kRate = 16000;

inline std::vector<float> tone(double seconds, float amplitude = 0.5f) {
    return m4a::sine(kRate, seconds, 440.0, amplitude);
}

inline std::vector<float> silence(double seconds) {
    return std::vector<float>(static_cast<std::size_t>(seconds * kRate), 0.0f);
}

inline std::vector<float> joined(std::vector<std::vector<float>> parts) {
    std::vector<float> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A piece with the given samples; its duration is what the test says it is.
inline audio::chunk::AudioChunk piece(const std::vector<float>& samples, std::size_t index,
                                      std::uint64_t duration_ms) {
    audio::chunk::AudioChunk chunk;
    chunk.bytes = m4a::encode_bytes(kRate, samples);
    chunk.index = index;
    chunk.duration_ms = duration_ms;
    return chunk;
}

inline audio::chunk::AudioChunk tone_piece(double seconds, std::size_t index = 0) {
    return piece(tone(seconds), index, static_cast<std::uint64_t>(seconds * 1000));
}

}  // namespace tolvarin::test
