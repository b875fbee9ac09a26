/*
 * Ties the encoder interface to the libav implementation: each call of the returned factory
 * forwards its path and rate to LibavM4aEncoder::create.
 */
#include "recording/encoder/platform_default.h"

#include "recording/encoder/libav_m4a_encoder.h"

namespace tolvarin::recording::encoder {

EncoderFactory platform_default() {
    return [](const std::filesystem::path& path, std::uint32_t sample_rate) {
        return LibavM4aEncoder::create(path, sample_rate);
    };
}

}  // namespace tolvarin::recording::encoder
