#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Real audio for the M4A tests: tones, speech, files from our encoder and
// from FDK's, and the measurements the tests make on decoded sound.
namespace tolvarin::test::m4a {

std::vector<float> sine(std::uint32_t rate, double seconds, double freq, float amplitude);

// Encodes with the recorder's encoder into `path`; fails the test on error.
void encode_file(const std::filesystem::path& path, std::uint32_t rate, std::span<const float> samples);
// The same, answering the file's bytes.
std::string encode_bytes(std::uint32_t rate, std::span<const float> samples);

struct Sound {
    std::vector<float> samples;
    std::uint32_t rate = 0;
};

// Speech spoken by espeak-ng into a WAV file in `dir`, read back as mono
// floats. Nothing when espeak-ng is missing or fails.
std::optional<Sound> speak(const std::string& text, const std::filesystem::path& dir);

// An M4A file of AAC encoded by FDK: `aot` 2 is AAC-LC, 5 HE-AAC; signalling
// 0 is implicit (the config says AAC-LC at the core rate), 1 explicit.
// `interleaved` holds `channels` values per frame.
std::string fdk_m4a(int aot, int signaling, std::uint32_t rate, int channels, std::span<const std::int16_t> interleaved);

std::vector<std::int16_t> to_pcm16(std::span<const float> samples);

// An M4A file whose `frames` samples are placeholder bytes of `frame_size`
// bytes, each lasting `frame_duration` in `timescale`: enough for the
// chunker, which never decodes.
std::string synthetic_m4a(std::size_t frames, std::uint32_t timescale, std::uint32_t frame_duration,
                          std::string_view config = std::string_view("\x11\x88", 2), std::uint32_t frame_size = 8);

// `file` with the bytes of its AAC track's frame `frame` (from 0) all set
// to 0xff, which libavcodec refuses as a frame; fails the test when the file
// has no such frame.
std::string damage_frame(std::string file, std::size_t frame);

// Power of the tone at `freq` relative to the signal's total power (0 to 1).
double tone_share(std::span<const float> samples, std::uint32_t rate, double freq);
double rms(std::span<const float> samples);

// The offset of the first box of `type` (its size field), searched as bytes.
std::size_t find_box(std::string_view file, std::string_view type);
void put_u32(std::string& bytes, std::size_t offset, std::uint32_t value);
std::uint32_t get_u32(std::string_view bytes, std::size_t offset);

}  // namespace tolvarin::test::m4a
