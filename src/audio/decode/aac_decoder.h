#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "audio/libav/libav_handles.h"
#include "core/error/result.h"

namespace tolvarin::audio::decode {

// libavcodec's AAC decoder for bare access units (no ADTS or ADIF headers),
// configured with a track's AudioSpecificConfig. It decodes AAC-LC and
// HE-AAC, with SBR signalled in the config or found in the stream, and puts
// out every frame it decodes from the first one on: nothing is skipped for
// the encoder's priming, as the pieces' times count from their first frame.
class AacDecoder {
public:
    // What one access unit gave.
    struct Unit {
        // The frame's sample rate (an implicitly signalled SBR layer shows
        // here, as twice the config's rate), or 0 when nothing came out.
        std::uint32_t rate = 0;
        // Why the decoder refused the unit (a damaged frame); empty when it
        // did not. A refused unit gives nothing, and the decoder goes on
        // with the next one.
        std::string refused;
    };

    // Fails with the loader's error when FFmpeg cannot be loaded, and with
    // "AAC decode failed" when the decoder refuses the config.
    static Result<AacDecoder> open(std::string_view config);

    // Decodes one access unit and appends the mean of its channels, one
    // value per sample frame, to `mono`.
    // Each channel keeps the range of 16-bit PCM, -1 to 32767/32768, as a
    // 16-bit decoder's output would. Fails with "AAC decode failed" only when
    // the decoder hands out a frame it cannot be asked for.
    Result<Unit> decode(std::string_view access_unit, std::vector<float>& mono);

private:
    AacDecoder(const libav::LibAv& api, libav::CodecContext codec, libav::Frame frame, libav::Packet packet);

    const libav::LibAv* api_;
    libav::CodecContext codec_;
    libav::Frame frame_;
    libav::Packet packet_;
};

}  // namespace tolvarin::audio::decode
