#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvarin::audio::mp4 {

// The leading fields of an MPEG-4 AudioSpecificConfig. Each is absent when
// the bytes end before it.
struct AacParams {
    std::optional<std::uint8_t> object_type;  // the AAC profile; 2 is AAC-LC
    std::optional<std::uint8_t> freq_index;   // 15 announces an explicit rate
    std::optional<std::uint8_t> channel_config;
};

AacParams read_aac_params(std::string_view audio_specific_config);

// What makes a configuration unusable, in the order it is checked: no
// object type, a frequency index outside the table (0 to 12), a channel
// configuration other than 1 to 7 (0 would need a program config element).
enum class AacProblem { Profile, SampleRate, ChannelLayout };

std::optional<AacProblem> aac_problem(const AacParams& params);

// The MPEG-4 sampling frequencies by index.
inline constexpr std::array<std::uint32_t, 13> kSamplingFrequencies = {
    96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};

}  // namespace tolvarin::audio::mp4
