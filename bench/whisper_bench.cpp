// Local transcription of a minute of speech: the whole path of
// WhisperTranscriber (M4A decoding, voice activity, whisper.cpp) against
// whisper.cpp's own whisper_full on the same decoded samples, in the same
// process with the same model and threads. The tiny test model has random
// weights, so the text means nothing; the work per window is what counts.
#include <whisper.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "recording/m4a_test_support.h"
#include "audio/chunk/audio_chunk.h"
#include "audio/decode/decode_m4a.h"
#include "audio/resample/linear_resampler.h"
#include "pipeline/whisper/whisper_config.h"
#include "pipeline/whisper/whisper_transcriber.h"
#include "recording/encoder/libav_m4a_encoder.h"

namespace {

namespace fs = std::filesystem;
using namespace tolvarin;

constexpr std::uint32_t kRate = 48'000;
constexpr double kSeconds = 60.0;
constexpr int kRounds = 3;
constexpr double kAllowedOverhead = 0.10;

// Speech from espeak-ng, as 48 kHz mono.
std::optional<std::vector<float>> spoken(const fs::path& dir) {
    const auto sound = test::m4a::speak(
        "This is the weekly meeting about the quarterly numbers. We need to decide on the budget, the "
        "timeline and who takes the next steps. Does anyone have questions before we move on to the second item "
        "on the agenda? Then let us look at the customer feedback from last month.",
        dir);
    if (!sound) return std::nullopt;
    auto resampler = audio::resample::LinearResampler::create(sound->rate, kRate);
    if (!resampler) return std::nullopt;
    std::vector<float> out;
    resampler->process(sound->samples, out);
    resampler->flush(out);
    return out;
}

// The sentence again and again, with a short pause between, cut at a minute.
std::vector<float> one_minute(const std::vector<float>& sentence) {
    const std::size_t want = static_cast<std::size_t>(kSeconds * kRate);
    std::vector<float> out;
    out.reserve(want);
    while (out.size() < want) {
        out.insert(out.end(), sentence.begin(), sentence.end());
        out.insert(out.end(), kRate / 2, 0.0f);
    }
    out.resize(want);
    return out;
}

std::optional<std::string> encode_m4a(const fs::path& path, const std::vector<float>& audio) {
    auto encoder = recording::encoder::LibavM4aEncoder::create(path, kRate);
    if (!encoder) return std::nullopt;
    if (!(*encoder)->write(audio) || !(*encoder)->finish()) return std::nullopt;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string bytes;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

template <class F>
double timed(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The same decoding parameters the transcriber gives whisper.cpp.
whisper_full_params baseline_params(int threads) {
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.greedy.best_of = 1;
    params.language = "en";
    params.n_threads = threads;
    params.translate = false;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.suppress_blank = true;
    params.suppress_nst = true;
    return params;
}

void quiet(ggml_log_level, const char*, void*) {}

}  // namespace

int main() {
    whisper_log_set(quiet, nullptr);
    char pattern[] = "/tmp/whisper-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path dir = pattern;

    const std::optional<std::vector<float>> sentence = spoken(dir);
    if (!sentence) {
        std::fprintf(stderr, "espeak-ng could not speak\n");
        fs::remove_all(dir);
        return 1;
    }
    const std::vector<float> audio = one_minute(*sentence);
    const std::optional<std::string> m4a = encode_m4a(dir / "speech.m4a", audio);
    fs::remove_all(dir);
    if (!m4a) {
        std::fprintf(stderr, "encoding failed\n");
        return 1;
    }
    auto decoded = audio::decode::decode_m4a_mono_16k(*m4a);
    if (!decoded) {
        std::fprintf(stderr, "decoding failed: %s\n", decoded.error().display().c_str());
        return 1;
    }
    const std::vector<float> samples = std::move(*decoded);
    const std::vector<audio::chunk::AudioChunk> chunks{
        {.bytes = *m4a, .index = 0, .start_ms = 0, .duration_ms = static_cast<std::uint64_t>(kSeconds * 1000)}};

    pipeline::whisper::WhisperConfig config = pipeline::whisper::WhisperConfig::defaults();
    config.language = "en";
    config.vad = TOLVARIN_TINY_VAD_MODEL;
    config.use_gpu = false;
    auto transcriber = pipeline::WhisperTranscriber::create(TOLVARIN_TINY_WHISPER_MODEL, config);
    if (!transcriber) {
        std::fprintf(stderr, "model: %s\n", transcriber.error().display().c_str());
        return 1;
    }

    whisper_context_params context_params = whisper_context_default_params();
    context_params.use_gpu = false;
    context_params.flash_attn = false;
    whisper_context* context = whisper_init_from_file_with_params(TOLVARIN_TINY_WHISPER_MODEL, context_params);
    if (!context) {
        std::fprintf(stderr, "whisper.cpp could not load the model\n");
        return 1;
    }
    const whisper_full_params params = baseline_params(config.threads);

    // Rounds alternate so that warm caches and frequency changes fall on
    // both sides alike; the best round of each counts.
    double ours = 1e30, theirs = 1e30;
    bool failed = false;
    for (int round = 0; round < kRounds; ++round) {
        const double base = timed([&] {
            failed |= whisper_full(context, params, samples.data(), static_cast<int>(samples.size())) != 0;
        });
        const double full = timed([&] { failed |= !(*transcriber)->transcribe_chunks(chunks, {}); });
        std::printf("round %d: whisper_full %.3f s, WhisperTranscriber %.3f s\n", round + 1, base, full);
        theirs = std::min(theirs, base);
        ours = std::min(ours, full);
    }
    whisper_free(context);
    if (failed) {
        std::fprintf(stderr, "a transcription failed\n");
        return 1;
    }

    const double overhead = ours / theirs - 1.0;
    std::printf("audio: %.0f s of espeak-ng speech, %zu samples at 16 kHz, %d threads, tiny model\n", kSeconds,
                samples.size(), config.threads);
    std::printf("whisper_full on the decoded samples:        %.3f s\n", theirs);
    std::printf("WhisperTranscriber (decode, VAD, whisper):  %.3f s\n", ours);
    std::printf("overhead: %+.1f %% (limit %.0f %%): %s\n", overhead * 100, kAllowedOverhead * 100,
                overhead <= kAllowedOverhead ? "ok" : "too slow");
    return overhead <= kAllowedOverhead ? 0 : 1;
}
