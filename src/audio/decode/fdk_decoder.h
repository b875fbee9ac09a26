#pragma once

#include <memory>

#include <fdk-aac/aacdecoder_lib.h>

namespace tolvarin::audio::decode {

struct FdkDecoderClose {
    void operator()(AAC_DECODER_INSTANCE* decoder) const { aacDecoder_Close(decoder); }
};

// An FDK AAC decoder, closed when it goes.
using FdkDecoder = std::unique_ptr<AAC_DECODER_INSTANCE, FdkDecoderClose>;

}  // namespace tolvarin::audio::decode
