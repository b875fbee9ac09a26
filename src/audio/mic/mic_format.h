#pragma once

#include <cstdint>
#include <optional>

namespace tolvarin::audio::mic {

// The sample formats the microphone path accepts, in preference order.
enum class MicFormat { F32, I16, U16 };

// Every sample format an audio device layer may report.
enum class DeviceSampleFormat { I8, I16, I24, I32, I64, U8, U16, U32, U64, F32, F64 };

// The formats we can convert from; nothing for the others.
constexpr std::optional<MicFormat> mic_format_of(DeviceSampleFormat format) {
    switch (format) {
        case DeviceSampleFormat::F32: return MicFormat::F32;
        case DeviceSampleFormat::I16: return MicFormat::I16;
        case DeviceSampleFormat::U16: return MicFormat::U16;
        default: return std::nullopt;
    }
}

// A set of input configurations a device supports.
template <class Format>
struct BasicConfigRange {
    std::uint32_t min_rate = 0;
    std::uint32_t max_rate = 0;
    std::uint16_t channels = 1;
    Format format{};

    friend bool operator==(const BasicConfigRange&, const BasicConfigRange&) = default;
};

// As the device layer reports it.
using DeviceConfigRange = BasicConfigRange<DeviceSampleFormat>;
// One whose format we can use.
using ConfigRange = BasicConfigRange<MicFormat>;

// The stream configuration chosen for a device.
struct MicConfig {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 1;
    MicFormat format = MicFormat::F32;

    friend bool operator==(const MicConfig&, const MicConfig&) = default;
};

}  // namespace tolvarin::audio::mic
