/*
 * Runs whisper.cpp's voice-activity detection on a small model file and checks the segments found
 * in tones and silence. The last test puts that detector behind a transcriber whose speech model
 * is a fake, so the samples left after decoding, detection and cutting can be inspected. The
 * library's log callback is global to the process, so the fixture silences it before a test and
 * resets it afterwards.
 */
#include <gtest/gtest.h>
#include <whisper.h>

#include <algorithm>
#include <filesystem>

#include "audio/decode/decode_m4a.h"
#include "pipeline/whisper/fake_whisper_library.h"
#include "pipeline/whisper/whisper_cpp.h"
#include "pipeline/whisper/whisper_test_audio.h"
#include "pipeline/whisper/whisper_transcriber.h"
#include "support/temp_dir.h"

// whisper.cpp's real voice-activity path, on a generated model with the
// Silero layer sizes whose hand-set weights tell a tone from silence.
namespace tolvarin::pipeline {
namespace {

namespace fs = std::filesystem;

const fs::path kVadModel = TOLVARIN_TINY_VAD_MODEL;
constexpr double kTicksPerSecond = 100.0;

// The limit of 1e30 seconds on speech length is in effect no limit, so a long tone is not split
// for its length.
const whisper::VadParams kParams{0.5f, 250, 100, 1e30f, 30, 0.1f};

class TinyVadModel : public testing::Test {
protected:
    void SetUp() override {
        whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    }
    // A null callback puts whisper's own default logging back.
    void TearDown() override { whisper_log_set(nullptr, nullptr); }
};

TEST_F(TinyVadModel, FindsTheTonesAroundASilence) {
    auto vad = whisper::load_vad(kVadModel, 2);
    ASSERT_NE(vad, nullptr);
    const std::vector<float> samples = test::joined({test::tone(1.0), test::silence(1.0), test::tone(1.0)});

    auto segments = vad->speech_segments(samples, kParams);

    ASSERT_TRUE(segments.has_value());
    ASSERT_EQ(segments->size(), 2u);
    // 15 ticks, or 150 ms: the first tone may end anywhere from 85 to 115. The detector judges
    // windows of samples and pads the speech, so edges need not fall on the exact tick.
    const double tolerance = 0.15 * kTicksPerSecond;
    EXPECT_NEAR((*segments)[0].start, 0.0, tolerance);
    EXPECT_NEAR((*segments)[0].end, 1.0 * kTicksPerSecond, tolerance);
    EXPECT_NEAR((*segments)[1].start, 2.0 * kTicksPerSecond, tolerance);
    EXPECT_NEAR((*segments)[1].end, 3.0 * kTicksPerSecond, tolerance);
}

TEST_F(TinyVadModel, SilenceHasNoSpeech) {
    auto vad = whisper::load_vad(kVadModel, 2);
    ASSERT_NE(vad, nullptr);
    auto segments = vad->speech_segments(test::silence(2.0), kParams);
    // An empty list means the detector ran and found nothing; no value would mean that it failed.
    ASSERT_TRUE(segments.has_value());
    EXPECT_TRUE(segments->empty());
}

TEST_F(TinyVadModel, WhatIsNotAModelDoesNotLoad) {
    test::TempDir dir;
    test::write_file(dir / "vad.bin", "not a model");
    EXPECT_EQ(whisper::load_vad(dir / "missing.bin", 2), nullptr);
    EXPECT_EQ(whisper::load_vad(dir / "vad.bin", 2), nullptr);
    EXPECT_EQ(whisper::load_vad(dir.path(), 2), nullptr);
}

// The transcriber with the real detector and a recording stand-in for the
// speech model: what reaches whisper is the speech with 100 ms between.
TEST_F(TinyVadModel, TranscriberHandsOnlyTheSpeechOn) {
    auto context = std::make_shared<test::FakeWhisperContext>();
    // The loader ignores its arguments and returns the shared fake, so the recorded calls can be
    // read after the run.
    whisper::Library library{
        [context](const fs::path&, bool) -> Result<std::shared_ptr<whisper::Context>> { return context; },
        whisper::load_vad};
    whisper::WhisperConfig config;
    config.language = "en";
    config.threads = 2;
    config.use_gpu = false;
    config.vad = kVadModel;
    auto transcriber = WhisperTranscriber::create("model.bin", config, library);
    ASSERT_TRUE(transcriber.has_value());

    const std::vector<audio::chunk::AudioChunk> chunks = {
        test::piece(test::joined({test::tone(1.0), test::silence(1.0), test::tone(1.0)}), 0, 3000),
        test::piece(test::silence(1.5), 1, 1500),
    };
    std::vector<std::size_t> progress;
    auto texts = (*transcriber)->transcribe_chunks(chunks, [&](std::size_t done, std::size_t) {
        progress.push_back(done);
    });

    ASSERT_TRUE(texts.has_value()) << texts.error().display();
    ASSERT_EQ(texts->size(), 2u);
    EXPECT_EQ((*texts)[1], "");
    EXPECT_EQ(progress, (std::vector<std::size_t>{1, 2}));
    // Only the first chunk had speech.
    ASSERT_EQ(context->calls().transcribed.size(), 1u);
    const std::vector<float>& heard = context->calls().transcribed[0].samples;
    // Two tones of 1 s and a gap of 0.1 s make about 2.1 s, or 33,600 samples. The bounds are
    // 30,400 and 40,000, while the uncut chunk would have about 48,000.
    EXPECT_GT(heard.size(), static_cast<std::size_t>(1.9 * test::kRate));
    EXPECT_LT(heard.size(), static_cast<std::size_t>(2.5 * test::kRate));
    // The inserted gap: a run of at least 1,600 exact zeros inside.
    std::size_t longest_zeros = 0;
    std::size_t run = 0;
    for (float s : heard) {
        run = s == 0.0f ? run + 1 : 0;
        longest_zeros = std::max(longest_zeros, run);
    }
    EXPECT_GE(longest_zeros, 1600u);
    // The upper limit is 8,000 zeros, half of the 16,000 samples in the original second of
    // silence.
    EXPECT_LT(longest_zeros, static_cast<std::size_t>(0.5 * test::kRate));
}

}  // namespace
}  // namespace tolvarin::pipeline
