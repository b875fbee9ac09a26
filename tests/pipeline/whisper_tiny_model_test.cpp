#include <whisper.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

struct WhisperContextDeleter {
    void operator()(whisper_context* ctx) const { whisper_free(ctx); }
};
using WhisperContext = std::unique_ptr<whisper_context, WhisperContextDeleter>;

// whisper.cpp and ggml log every load and run step; the test keeps that
// output and shows it only with a failure.
void capture_log(ggml_log_level, const char* text, void* user_data) {
    static_cast<std::string*>(user_data)->append(text);
}

std::vector<float> sine_tone(double hz, int sample_rate, int samples) {
    std::vector<float> pcm(static_cast<size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        pcm[static_cast<size_t>(i)] =
            static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * i / sample_rate));
    }
    return pcm;
}

class TinyWhisperModel : public testing::Test {
protected:
    void SetUp() override { whisper_log_set(capture_log, &log_); }
    // Back to the default before log_ goes away.
    void TearDown() override { whisper_log_set(nullptr, nullptr); }

    WhisperContext load() {
        whisper_context_params params = whisper_context_default_params();
        params.use_gpu = false;
        params.flash_attn = false;
        return WhisperContext(whisper_init_from_file_with_params(TOLVARIN_TINY_WHISPER_MODEL, params));
    }

    std::string log_;
};

TEST_F(TinyWhisperModel, LoadsWithTheGeneratedDimensions) {
    const WhisperContext ctx = load();
    ASSERT_NE(ctx, nullptr) << log_;
    // The smallest vocabulary that holds whisper's fixed special token ids,
    // which also makes the model English-only.
    EXPECT_EQ(whisper_n_vocab(ctx.get()), 51864);
    EXPECT_EQ(whisper_is_multilingual(ctx.get()), 0);
    EXPECT_EQ(whisper_model_n_audio_ctx(ctx.get()), 64);
    EXPECT_EQ(whisper_model_n_text_ctx(ctx.get()), 64);
    EXPECT_EQ(whisper_model_n_mels(ctx.get()), 80);
    EXPECT_EQ(whisper_model_ftype(ctx.get()), 1);
    EXPECT_STREQ(whisper_token_to_str(ctx.get(), 33), "A");
}

TEST_F(TinyWhisperModel, TranscribesOneSecondOfToneAndReportsSegments) {
    const WhisperContext ctx = load();
    ASSERT_NE(ctx, nullptr) << log_;

    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = 2;
    params.language = "en";
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.print_special = false;

    const std::vector<float> pcm = sine_tone(440.0, WHISPER_SAMPLE_RATE, WHISPER_SAMPLE_RATE);
    ASSERT_EQ(whisper_full(ctx.get(), params, pcm.data(), static_cast<int>(pcm.size())), 0) << log_;

    // Random weights decode noise; what matters is that every segment the run
    // reports can be read back. The model is generated with a fixed seed, so
    // the run is the same every time and does yield a segment.
    const int segments = whisper_full_n_segments(ctx.get());
    ASSERT_GE(segments, 1) << log_;
    for (int i = 0; i < segments; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(whisper_full_get_segment_text(ctx.get(), i), nullptr);
        EXPECT_LE(whisper_full_get_segment_t0(ctx.get(), i), whisper_full_get_segment_t1(ctx.get(), i));
        EXPECT_GE(whisper_full_n_tokens(ctx.get(), i), 0);
    }
}

}  // namespace
