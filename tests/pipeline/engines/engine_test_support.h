#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/chunk/audio_chunk.h"
#include "audio/chunk/split_m4a.h"
#include "audio/resample/linear_resampler.h"
#include "pipeline/http/curl_http_client.h"
#include "pipeline/net/net_test_helpers.h"
#include "recording/m4a_test_support.h"
#include "support/loopback_listener.h"

// What the engine tests share: real HTTP clients and real audio pieces.
namespace tolvarin::pipeline::engine_test {

inline std::shared_ptr<http::HttpClient> direct_client() {
    return std::make_shared<http::BlockingHttpClient>(test::direct_network());
}

// A port nothing listens on any more.
inline std::uint16_t closed_port() {
    test::LoopbackListener listener([](int, const test::StopFlag&) {});
    const std::uint16_t port = listener.port();
    listener.stop();
    return port;
}

// A client that sends everything not on this computer through a proxy that
// is not there; `proxy_address` is "127.0.0.1:<port>".
inline std::shared_ptr<http::HttpClient> dead_proxy_client(std::string& proxy_address) {
    const std::uint16_t port = closed_port();
    proxy_address = "127.0.0.1:" + std::to_string(port);
    return std::make_shared<http::BlockingHttpClient>(test::manual_network(test::loopback_proxy("http", port)));
}

// A base address that only a proxy could reach.
inline constexpr const char* kRemoteBase = "http://api.example.test";

// A short sentence spoken by espeak-ng, recorded at the mixer's 48 kHz with
// the recorder's encoder and split into pieces of at most `max_ms`. Empty
// when espeak-ng did not speak.
inline std::vector<audio::chunk::AudioChunk> spoken_pieces(const std::filesystem::path& dir, std::uint64_t max_ms) {
    auto speech = test::m4a::speak("Tolvarin sends every piece of this sentence to the service.", dir);
    if (!speech) return {};
    auto resampler = audio::resample::LinearResampler::create(speech->rate, 48000);
    if (!resampler) return {};
    std::vector<float> recorded;
    resampler->process(speech->samples, recorded);
    resampler->flush(recorded);
    test::m4a::encode_file(dir / "audio.m4a", 48000, recorded);
    auto pieces = audio::chunk::split_m4a_at(dir / "audio.m4a", max_ms, {});
    if (!pieces) return {};
    return *std::move(pieces);
}

}  // namespace tolvarin::pipeline::engine_test
