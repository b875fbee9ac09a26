/*
 * Tests the transcriber from loading a model to the finished texts: GPU use and the fall back to
 * the CPU, language detection, the prompt carried between chunks, and the cutting of silence. A
 * few tests run the real library on a tiny model; the others script its answers through fake
 * contexts and read back the recorded calls. In those, scripted() builds the library, make()
 * creates the transcriber from it, and transcribe_chunks() does the run. FakeLoads, the scripts'
 * captured counters and the progress log are held by reference, so they have to outlive the run
 * that uses them.
 */
#include "pipeline/whisper/whisper_transcriber.h"

#include <gtest/gtest.h>
#include <whisper.h>

#include <cfloat>
#include <filesystem>

#include "audio/decode/decode_m4a.h"
#include "pipeline/whisper/speech_only.h"
#include "pipeline/whisper/whisper_cpp.h"
#include "pipeline/whisper/fake_whisper_library.h"
#include "pipeline/whisper/whisper_test_audio.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tolvarin::pipeline {
namespace {

namespace fs = std::filesystem;
using audio::chunk::AudioChunk;
using test::FakeLoads;
using test::FakeVad;
using test::FakeWhisperContext;
using test::FakeWhisperScript;
using whisper::WhisperConfig;

const fs::path kTinyModel = TOLVARIN_TINY_WHISPER_MODEL;

// whisper.cpp logs every load and run; kept out of the test output.
class QuietWhisper : public testing::Test {
protected:
    void SetUp() override {
        // The callback is global to the process, so it is replaced for the length of one test; the
        // null in TearDown brings the library's default logging back.
        whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
    }
    void TearDown() override { whisper_log_set(nullptr, nullptr); }
};

// GPU use is off unless a test asks for it. That is why many tests can pass a null GPU context to
// make(): with the flag off, that context is not requested.
WhisperConfig config_of(std::string language, bool use_gpu = false) {
    WhisperConfig config;
    config.language = std::move(language);
    config.threads = 2;
    config.use_gpu = use_gpu;
    return config;
}

struct ProgressLog {
    std::vector<std::pair<std::size_t, std::size_t>> calls;
    // The callback keeps a pointer to this log, so the log must stay in place and alive until the
    // run has returned.
    Transcriber::Progress callback() {
        return [this](std::size_t done, std::size_t total) { calls.emplace_back(done, total); };
    }
    std::vector<std::size_t> done() const {
        std::vector<std::size_t> out;
        for (const auto& c : calls) out.push_back(c.first);
        return out;
    }
};

// A library that hands out the given contexts: `gpu` for a load with GPU
// use (nothing: that load fails), `cpu` for one without.
whisper::Library scripted(FakeLoads& loads, std::shared_ptr<whisper::Context> gpu,
                          std::shared_ptr<whisper::Context> cpu,
                          std::function<std::unique_ptr<whisper::VadContext>()> vad = {}) {
    whisper::Library library;
    // The load is recorded before its outcome is decided, so failed attempts are counted as well.
    // The contexts are captured as shared pointers: repeated loads of one kind return the same
    // fake, and its call record covers them all. The list of loads is captured by reference and
    // must outlive the transcriber, which may load again in the middle of a run.
    library.load = [&loads, gpu, cpu](const fs::path& model, bool use_gpu) -> Result<std::shared_ptr<whisper::Context>> {
        loads.loads.push_back({model, use_gpu});
        const auto& context = use_gpu ? gpu : cpu;
        if (!context) return fail(AppError(AppError::Kind::WhisperModelInvalid, "could not load model"));
        return context;
    };
    library.load_vad = [&loads, vad](const fs::path& model, int threads) -> std::unique_ptr<whisper::VadContext> {
        loads.vad_loads.emplace_back(model, threads);
        // With no factory given, the detector load fails with null, as it would for an unusable
        // model file.
        return vad ? vad() : nullptr;
    };
    return library;
}

std::unique_ptr<WhisperTranscriber> make(FakeLoads& loads, WhisperConfig config,
                                         std::shared_ptr<whisper::Context> gpu,
                                         std::shared_ptr<whisper::Context> cpu,
                                         std::function<std::unique_ptr<whisper::VadContext>()> vad = {}) {
    auto t = WhisperTranscriber::create("model.bin", std::move(config), scripted(loads, gpu, cpu, std::move(vad)));
    // EXPECT, not ASSERT, because gtest's ASSERT macros return without a value and so need a void
    // function. The error text is read only when the check fails, as an expected that holds a
    // value has no error to show.
    EXPECT_TRUE(t.has_value()) << t.error().display();
    return t ? std::move(*t) : nullptr;
}

// Piece `i` of `chunks` as the transcriber hears it: led in by the piece
// before, and with its last frame when it ends the recording.
std::vector<float> decoded(std::span<const AudioChunk> chunks, std::size_t i) {
    // For three chunks, piece 1 gets the bytes of piece 0 and false, and piece 2 gets the bytes of
    // piece 1 and true. The views borrow from `chunks`, which has to live until the decoding is
    // done.
    const audio::decode::PieceNeighbours place{i > 0 ? std::string_view(chunks[i - 1].bytes) : std::string_view(),
                                               i + 1 == chunks.size()};
    auto samples = audio::decode::decode_m4a_mono_16k(chunks[i].bytes, place);
    EXPECT_TRUE(samples.has_value());
    return samples.value_or(std::vector<float>{});
}

// A piece alone, as language detection hears it.
std::vector<float> decoded_alone(const AudioChunk& chunk) {
    // No neighbours are passed, which is the difference from decoded(). A test has to pick the
    // helper that matches the path it checks: this one for detection, the other for transcription.
    auto samples = audio::decode::decode_m4a_mono_16k(chunk.bytes);
    EXPECT_TRUE(samples.has_value());
    return samples.value_or(std::vector<float>{});
}

// ---- The real library on the tiny generated model ----

using WhisperLoad = QuietWhisper;

TEST_F(WhisperLoad, LoadsTheTinyModelWithOrWithoutGpuUse) {
    for (bool use_gpu : {true, false}) {
        SCOPED_TRACE(use_gpu);
        auto context = whisper::load(kTinyModel, use_gpu);
        ASSERT_TRUE(context.has_value()) << context.error().display();
        // The context and its state are made in separate steps, so a model that loads is also
        // asked for a state.
        EXPECT_TRUE((*context)->new_state().has_value());
    }
}

TEST_F(WhisperLoad, RefusesWhatIsNotAModel) {
    test::TempDir dir;
    fs::create_directory(dir / "folder.bin");
    test::write_file(dir / "garbage.bin", "ggml? no, just text");
    // A real model under a name that is not UTF-8.
    const fs::path not_utf8 = dir / "model-\xff.bin";
    // The copied bytes are a valid model, so the name is the one thing that can get this case
    // refused.
    fs::copy_file(kTinyModel, not_utf8);
    struct Case {
        const char* name;
        fs::path path;
    };
    const Case cases[] = {
        {"missing", dir / "missing.bin"},
        {"folder", dir / "folder.bin"},
        {"not a model", dir / "garbage.bin"},
        {"name not UTF-8", not_utf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = whisper::load(c.path, false);
        ASSERT_FALSE(context.has_value());
        EXPECT_EQ(context.error().code(), "whisper_model_invalid");
        // All four causes give the same code and message, so a caller cannot tell a missing file
        // from a damaged one by the error.
        EXPECT_EQ(context.error().message(), "The local transcription model could not be loaded: could not load model");
    }
}

using WhisperTinyModel = QuietWhisper;

TEST_F(WhisperTinyModel, TranscribesEveryChunkInOrderWithProgress) {
    auto transcriber = WhisperTranscriber::create(kTinyModel, config_of("en"));
    ASSERT_TRUE(transcriber.has_value()) << transcriber.error().display();
    EXPECT_FALSE((*transcriber)->on_gpu());
    const std::vector<AudioChunk> chunks = {test::tone_piece(1.5, 0), test::tone_piece(1.0, 1)};

    ProgressLog progress;
    auto texts = (*transcriber)->transcribe_chunks(chunks, progress.callback());

    ASSERT_TRUE(texts.has_value()) << texts.error().display();
    ASSERT_EQ(texts->size(), 2u);
    // The wording depends on the model and is not checked. A text equal to its own trimmed form
    // shows that no outer blanks are left.
    for (const std::string& t : *texts) EXPECT_EQ(t, text::trim_white_space(t));
    EXPECT_EQ(progress.calls, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 2}, {2, 2}}));
    EXPECT_EQ((*transcriber)->language(), "en");
}

TEST_F(WhisperTinyModel, AutoDetectsALanguageTheLibraryKnows) {
    auto transcriber = WhisperTranscriber::create(kTinyModel, config_of("auto"));
    ASSERT_TRUE(transcriber.has_value()) << transcriber.error().display();
    // With "auto" there is no language until a run has settled one.
    EXPECT_EQ((*transcriber)->language(), std::nullopt);

    auto texts = (*transcriber)->transcribe_chunks(std::vector{test::tone_piece(1.0)}, {});

    ASSERT_TRUE(texts.has_value()) << texts.error().display();
    const std::optional<std::string> language = (*transcriber)->language();
    ASSERT_TRUE(language.has_value());
    // whisper_lang_id returns -1 for a code that the library does not know.
    EXPECT_GE(whisper_lang_id(language->c_str()), 0) << *language;
}

// ---- Loading: GPU first, then the CPU ----

TEST(WhisperTranscriberLoad, GpuFailureLoadsAgainForTheCpu) {
    struct Case {
        const char* name;
        bool use_gpu;
        bool gpu_loads;
        bool cpu_loads;
        std::vector<bool> expected_loads;
        bool ok;
        bool on_gpu;
    };
    // A second load follows only a failed load for the GPU: "both fail" records true, then false,
    // and returns the error. A failed load for the CPU ends at once, with a single entry in the
    // list.
    const Case cases[] = {
        {"gpu works", true, true, true, {true}, true, true},
        {"gpu fails, cpu works", true, false, true, {true, false}, true, false},
        {"both fail", true, false, false, {true, false}, false, false},
        {"cpu only works", false, true, true, {false}, true, false},
        {"cpu only fails without a retry", false, true, false, {false}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeLoads loads;
        auto gpu = c.gpu_loads ? std::make_shared<FakeWhisperContext>() : nullptr;
        auto cpu = c.cpu_loads ? std::make_shared<FakeWhisperContext>() : nullptr;
        auto t = WhisperTranscriber::create("model.bin", config_of("en", c.use_gpu), scripted(loads, gpu, cpu));
        // The flags are collected in load order, so the comparison checks the number of attempts
        // as well as their sequence.
        std::vector<bool> gpu_flags;
        for (const auto& l : loads.loads) {
            gpu_flags.push_back(l.use_gpu);
            EXPECT_EQ(l.model, "model.bin");
        }
        EXPECT_EQ(gpu_flags, c.expected_loads);
        ASSERT_EQ(t.has_value(), c.ok);
        if (t) {
            EXPECT_EQ((*t)->on_gpu(), c.on_gpu);
        } else {
            EXPECT_EQ(t.error().code(), "whisper_model_invalid");
        }
    }
}

TEST(WhisperTranscriberLoad, ForceCpuVariableMeansNoGpuLoadAtAll) {
    // Set before WhisperConfig::defaults() is called below, since that call is where the variable
    // turns the GPU off. Both contexts would load, so a single recorded load without GPU use shows
    // that the GPU was not tried first.
    test::ScopedEnv env(whisper::kForceCpuVariable, "");
    FakeLoads loads;
    auto t = make(loads, WhisperConfig::defaults(), std::make_shared<FakeWhisperContext>(),
                  std::make_shared<FakeWhisperContext>());
    ASSERT_EQ(loads.loads.size(), 1u);
    EXPECT_FALSE(loads.loads[0].use_gpu);
    EXPECT_FALSE(t->on_gpu());
}

// ---- A run that fails on the GPU is redone on the CPU ----

TEST_F(WhisperTinyModel, GpuFailureMidRunRestartsAllChunksOnTheCpu) {
    int calls = 0;
    FakeWhisperScript failing_second;
    failing_second.transcribe = [&calls](std::span<const float>, const whisper::DecodeOptions&)
        -> std::expected<std::vector<std::string>, int> {
        // The counter runs over the calls to the GPU fake: the first chunk succeeds, the second
        // fails with code 7, and the third is not reached on the GPU.
        if (++calls == 2) return std::unexpected(7);
        return std::vector<std::string>{"gpu text"};
    };
    auto gpu = std::make_shared<FakeWhisperContext>(failing_second);
    // The CPU side is the real tiny model, loaded here once. The scripted library hands this
    // context out when the retry asks for one, so no text of the second pass comes from the
    // script.
    auto cpu = whisper::load(kTinyModel, false);
    ASSERT_TRUE(cpu.has_value());
    FakeLoads loads;
    auto t = make(loads, config_of("en", true), gpu, *cpu);
    ASSERT_TRUE(t->on_gpu());

    const std::vector<AudioChunk> chunks = {test::tone_piece(1.0, 0), test::tone_piece(1.0, 1),
                                            test::tone_piece(1.0, 2)};
    ProgressLog progress;
    auto texts = t->transcribe_chunks(chunks, progress.callback());

    ASSERT_TRUE(texts.has_value()) << texts.error().display();
    EXPECT_EQ(texts->size(), 3u);
    // The first chunk was done on the GPU, then everything again on the CPU.
    EXPECT_EQ(progress.done(), (std::vector<std::size_t>{1, 1, 2, 3}));
    // The text the GPU had finished for the first chunk is thrown away too, so one result does not
    // mix the output of two passes.
    for (const std::string& text : *texts) EXPECT_NE(text, "gpu text");
    // One load at creation and one for the retry.
    ASSERT_EQ(loads.loads.size(), 2u);
    EXPECT_FALSE(loads.loads[1].use_gpu);
    // The retry's context is its own; the transcriber keeps the GPU one.
    EXPECT_TRUE(t->on_gpu());
}

TEST(WhisperTranscriberRun, FailuresThatAreNotRetried) {
    struct Case {
        const char* name;
        bool on_gpu;
        bool bad_audio;
        std::string code;
        std::string message;
        std::size_t loads;
    };
    // The load count tells whether there was a retry. A failure of the library on the GPU costs a
    // second load for the CPU, while audio that cannot be decoded would fail there as well and
    // ends the run after the first load.
    const Case cases[] = {
        {"cpu failure", false, false, "transcription_failed", "Transcription failed: whisper/7", 1},
        {"gpu then cpu failure", true, false, "transcription_failed", "Transcription failed: whisper/7", 2},
        {"bad audio on the gpu", true, true, "audio_invalid", "", 1},
    };
    const AudioChunk good = test::tone_piece(0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWhisperScript failing;
        failing.transcribe = [](std::span<const float>, const whisper::DecodeOptions&)
            -> std::expected<std::vector<std::string>, int> { return std::unexpected(7); };
        auto context = std::make_shared<FakeWhisperContext>(failing);
        FakeLoads loads;
        // The same failing context serves both kinds of load, so the retry on the CPU ends with
        // code 7 too.
        auto t = make(loads, config_of("en", c.on_gpu), context, context);
        AudioChunk chunk = good;
        if (c.bad_audio) chunk.bytes = "not an m4a file";

        auto texts = t->transcribe_chunks(std::vector{chunk}, {});

        ASSERT_FALSE(texts.has_value());
        EXPECT_EQ(texts.error().code(), c.code);
        // An empty message in the table means that the message is not compared, only the code.
        if (!c.message.empty()) {
            EXPECT_EQ(texts.error().message(), c.message);
        }
        EXPECT_EQ(loads.loads.size(), c.loads);
    }
}

// Decoding, the detector and the language's piece start before the state is
// made; a state that cannot be made still decides the error, and the work
// already started is waited for.
TEST(WhisperTranscriberRun, StateThatCannotBeMadeGivesTheLibraryCode) {
    struct Case {
        const char* name;
        std::string language;
        bool detector;
        bool bad_audio;
    };
    const Case cases[] = {
        {"fixed language", "en", false, false},
        {"auto with the detector", "auto", true, false},
        {"auto on a piece that does not decode", "auto", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWhisperScript no_state;
        // Makes new_state fail with -1, the number that must turn up in the error message below.
        no_state.state_error = -1;
        auto context = std::make_shared<FakeWhisperContext>(no_state);
        FakeLoads loads;
        WhisperConfig config = config_of(c.language);
        if (c.detector) config.vad = "vad.bin";
        // GPU use is off here, so the failure is reported directly and no second load takes place.
        // The detector factory is passed in all cases, but it matters only where a detector path
        // is configured.
        auto t = make(loads, config, nullptr, context,
                      [] { return std::make_unique<FakeVad>(std::vector<whisper::SpeechSegment>{{0, 50}}); });
        AudioChunk chunk = test::tone_piece(0.5);
        if (c.bad_audio) chunk.bytes = "not an m4a file";

        auto texts = t->transcribe_chunks(std::vector<AudioChunk>(2, chunk), {});

        ASSERT_FALSE(texts.has_value());
        // In the third case the audio is broken as well, yet the error of the state wins over
        // audio_invalid.
        EXPECT_EQ(texts.error().message(), "Transcription failed: whisper/-1");
        // Detection and transcription are both calls on a state, so without one neither may be
        // recorded.
        EXPECT_TRUE(context->calls().detected.empty());
        EXPECT_TRUE(context->calls().transcribed.empty());
    }
}

TEST(WhisperTranscriberRun, StateAndDetectorLastAcrossRunsButAFailedRunDropsTheState) {
    int calls = 0;
    FakeWhisperScript second_fails;
    second_fails.transcribe = [&calls](std::span<const float>, const whisper::DecodeOptions&)
        -> std::expected<std::vector<std::string>, int> {
        // The counter goes on across runs. The second chunk of the first run fails; calls 3 to 6,
        // made by the two later runs, succeed.
        if (++calls == 2) return std::unexpected(7);
        return std::vector<std::string>{"text"};
    };
    auto context = std::make_shared<FakeWhisperContext>(second_fails);
    FakeLoads loads;
    WhisperConfig config = config_of("en");
    config.vad = "vad.bin";
    // The detector has to report some speech: for a piece without any, whisper is not called and
    // the scripted failure would not be reached.
    auto t = make(loads, config, nullptr, context,
                  [] { return std::make_unique<FakeVad>(std::vector<whisper::SpeechSegment>{{0, 50}}); });
    const std::vector<AudioChunk> chunks = {test::tone_piece(1.0, 0), test::tone_piece(1.0, 1)};

    EXPECT_FALSE(t->transcribe_chunks(chunks, {}).has_value());
    // The first run makes state 1 and loses it by failing. The second run therefore makes state 2,
    // which the third run uses again, so the count stays at 2. The detector is loaded once for all
    // three runs.
    EXPECT_EQ(context->calls().states, 1);
    EXPECT_TRUE(t->transcribe_chunks(chunks, {}).has_value());
    EXPECT_EQ(context->calls().states, 2);
    EXPECT_TRUE(t->transcribe_chunks(chunks, {}).has_value());
    EXPECT_EQ(context->calls().states, 2);
    EXPECT_EQ(loads.vad_loads.size(), 1u);
}

// The next piece is decoded while whisper works on the one before; its
// failure still comes after the earlier pieces, in order.
TEST(WhisperTranscriberRun, ABrokenLaterPieceFailsAfterTheEarlierOnes) {
    auto context = std::make_shared<FakeWhisperContext>();
    FakeLoads loads;
    auto t = make(loads, config_of("en"), nullptr, context);
    std::vector<AudioChunk> chunks = {test::tone_piece(1.0, 0), test::tone_piece(1.0, 1), test::tone_piece(1.0, 2)};
    // The bytes are replaced after the pieces were made, so index and duration still look normal
    // and the fault appears only on decoding.
    chunks[2].bytes = "not an m4a file";

    ProgressLog progress;
    auto texts = t->transcribe_chunks(chunks, progress.callback());

    ASSERT_FALSE(texts.has_value());
    EXPECT_EQ(texts.error().code(), "audio_invalid");
    EXPECT_EQ(progress.done(), (std::vector<std::size_t>{1, 2}));
    ASSERT_EQ(context->calls().transcribed.size(), 2u);
    // Piece 1 was decoded with piece 0 before it and not as the last piece, so the broken
    // neighbour after it did not change what whisper heard.
    EXPECT_EQ(context->calls().transcribed[1].samples, decoded(chunks, 1));
}

// ---- Language ----

TEST(WhisperTranscriberLanguage, DetectsOnlyForAutoAndFallsBackToEnglish) {
    struct Case {
        const char* name;
        std::string configured;
        std::size_t chunks;
        std::expected<std::optional<std::string>, int> detected;
        std::size_t detections;
        std::string language;  // of the run, and of every chunk
    };
    // The scripted answer differs from the expected language where detection must not run: "de"
    // stays although the fake would say "fr". An answer without a value stands for a language that
    // is not known and becomes "en". With no chunks there is nothing to listen to, so "en" comes
    // without a detection. Two chunks still cost one detection.
    const Case cases[] = {
        {"fixed language", "de", 1, std::optional<std::string>("fr"), 0, "de"},
        {"auto detects", "auto", 2, std::optional<std::string>("fr"), 1, "fr"},
        {"unknown id means english", "auto", 1, std::optional<std::string>(), 1, "en"},
        {"no chunks means english", "auto", 0, std::optional<std::string>("fr"), 0, "en"},
    };
    const AudioChunk chunk = test::tone_piece(0.5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWhisperScript script;
        script.detect = [&c](std::span<const float>) { return c.detected; };
        auto context = std::make_shared<FakeWhisperContext>(script);
        FakeLoads loads;
        auto t = make(loads, config_of(c.configured), nullptr, context);

        auto texts = t->transcribe_chunks(std::vector<AudioChunk>(c.chunks, chunk), {});

        ASSERT_TRUE(texts.has_value()) << texts.error().display();
        EXPECT_EQ(texts->size(), c.chunks);
        EXPECT_EQ(context->calls().detected.size(), c.detections);
        EXPECT_EQ(t->language(), c.language);
        // The language is passed along with the samples of each chunk. In the case without chunks
        // this loop has nothing to check, and language() alone shows the result.
        for (const auto& call : context->calls().transcribed) EXPECT_EQ(call.options.language, c.language);
    }
}

TEST(WhisperTranscriberLanguage, DetectionFailureCarriesTheLibraryCode) {
    FakeWhisperScript script;
    script.detect = [](std::span<const float>) -> std::expected<std::optional<std::string>, int> {
        // An error is not the same as an unknown language: an empty answer falls back to English,
        // while an error code ends the run.
        return std::unexpected(-6);
    };
    FakeLoads loads;
    auto t = make(loads, config_of("auto"), nullptr, std::make_shared<FakeWhisperContext>(script));

    auto texts = t->transcribe_chunks(std::vector{test::tone_piece(0.5)}, {});

    ASSERT_FALSE(texts.has_value());
    EXPECT_EQ(texts.error().message(), "Transcription failed: whisper/-6");
}

TEST(WhisperTranscriberLanguage, DetectsOnTheLongestChunkTheLaterOfEquals) {
    // Durations say which chunk is longest; the audio lengths tell them apart.
    const std::vector<AudioChunk> chunks = {
        test::piece(test::tone(1.0), 0, 5000),
        test::piece(test::tone(2.0), 1, 5000),
        test::piece(test::tone(3.0), 2, 1000),
    };
    auto context = std::make_shared<FakeWhisperContext>();
    FakeLoads loads;
    auto t = make(loads, config_of("auto"), nullptr, context);

    ASSERT_TRUE(t->transcribe_chunks(chunks, {}).has_value());

    ASSERT_EQ(context->calls().detected.size(), 1u);
    // Chunks 0 and 1 tie at 5,000 ms and the later one wins. Chunk 2 holds the most audio, 3 s,
    // but its stated 1,000 ms rules it out. The comparison uses the piece decoded alone, without
    // the lead-in that transcription gives it.
    EXPECT_EQ(context->calls().detected[0], decoded_alone(chunks[1]));
}

// ---- Texts and the carried prompt ----

TEST(WhisperTranscriberText, SegmentsAreTrimmedAndJoinedByOneBlank) {
    struct Case {
        const char* name;
        std::vector<std::string> segments;
        std::string text;
    };
    // Blank segments add neither text nor a separator, so "   " and " " give an empty string and
    // not one blank. The byte \xc3 opens a two-byte UTF-8 character that is cut off here; it is
    // replaced by U+FFFD, written as \xef\xbf\xbd.
    const Case cases[] = {
        {"two padded segments", {"  Hello there ", "\tworld.  "}, "Hello there world."},
        {"no segments", {}, ""},
        {"only blanks", {"   ", " "}, ""},
        {"invalid UTF-8 replaced", {" caf\xc3", "ok"}, "caf\xef\xbf\xbd ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWhisperScript script;
        script.transcribe = [&c](std::span<const float>, const whisper::DecodeOptions&) { return c.segments; };
        FakeLoads loads;
        auto t = make(loads, config_of("en"), nullptr, std::make_shared<FakeWhisperContext>(script));

        auto texts = t->transcribe_chunks(std::vector{test::tone_piece(0.5)}, {});

        ASSERT_TRUE(texts.has_value());
        EXPECT_EQ(*texts, std::vector<std::string>{c.text});
    }
}

TEST(WhisperTranscriberText, PromptIsTheEndOfTheLatestTextThatHasAny) {
    auto repeat = [](std::string_view s, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += s;
        return out;
    };
    const std::string short_text = repeat("a", 150);
    const std::string long_text = repeat("\xc3\xa9", 250);  // "é": 250 characters, 500 bytes
    // One answer per chunk, in call order. The second has no segments and so gives an empty text
    // in the middle of the run.
    const std::vector<std::vector<std::string>> answers = {{short_text}, {}, {long_text}, {"last"}};
    std::size_t call = 0;
    FakeWhisperScript script;
    script.transcribe = [&](std::span<const float>, const whisper::DecodeOptions&) { return answers[call++]; };
    auto context = std::make_shared<FakeWhisperContext>(script);
    FakeLoads loads;
    auto t = make(loads, config_of("en"), nullptr, context);
    const AudioChunk chunk = test::tone_piece(0.5);

    auto texts = t->transcribe_chunks(std::vector<AudioChunk>(4, chunk), {});

    ASSERT_TRUE(texts.has_value());
    EXPECT_EQ(*texts, (std::vector<std::string>{short_text, "", long_text, "last"}));
    const auto& calls = context->calls().transcribed;
    ASSERT_EQ(calls.size(), 4u);
    // The first chunk has no text before it, so its prompt is empty.
    EXPECT_EQ(calls[0].options.initial_prompt, "");
    // 150 characters are below the limit of 200, so the whole text is carried over.
    EXPECT_EQ(calls[1].options.initial_prompt, short_text);
    EXPECT_EQ(calls[2].options.initial_prompt, short_text);  // the silent chunk is skipped
    // The limit counts characters, not bytes: 200 of the 250 are kept, which is 400 bytes. A cut
    // at 200 bytes would leave 100 characters, and a cut at an odd byte would split one.
    EXPECT_EQ(calls[3].options.initial_prompt, repeat("\xc3\xa9", 200));
}

TEST(WhisperTranscriberText, ThreadCountIsAtLeastOne) {
    auto context = std::make_shared<FakeWhisperContext>();
    FakeLoads loads;
    WhisperConfig config = config_of("en");
    // A count of 0 is raised to 1 before it reaches the library.
    config.threads = 0;
    auto t = make(loads, config, nullptr, context);

    ASSERT_TRUE(t->transcribe_chunks(std::vector{test::tone_piece(0.5)}, {}).has_value());

    ASSERT_EQ(context->calls().transcribed.size(), 1u);
    EXPECT_EQ(context->calls().transcribed[0].options.threads, 1);
}

// ---- Voice activity ----

TEST(WhisperTranscriberVad, SpeechSegmentsReplaceTheSamples) {
    const AudioChunk chunk = test::tone_piece(2.0);
    const std::vector<float> all = decoded(std::span(&chunk, 1), 0);
    // In ticks of 160 samples, 0 to 50 is samples 0 to 8,000 and 100 to 150 is samples 16,000 to
    // 24,000. Both lie inside the 2 s chunk of about 32,000 samples, so neither is shortened.
    const std::vector<whisper::SpeechSegment> segments = {{0, 50}, {100, 150}};
    auto context = std::make_shared<FakeWhisperContext>();
    FakeLoads loads;
    std::vector<whisper::VadParams> params;
    WhisperConfig config = config_of("en");
    config.vad = "vad.bin";
    // The fake detector keeps a plain pointer to `params`. The vector is declared before the
    // transcriber, so it is destroyed after it and the pointer stays valid.
    auto t = make(loads, config, nullptr, context, [&] { return std::make_unique<FakeVad>(segments, &params); });

    ProgressLog progress;
    ASSERT_TRUE(t->transcribe_chunks(std::vector{chunk}, progress.callback()).has_value());

    ASSERT_EQ(context->calls().transcribed.size(), 1u);
    // `all` is decoded with the same neighbours as in the run, here none and the end of the
    // recording, so the samples can be compared exactly.
    EXPECT_EQ(context->calls().transcribed[0].samples, whisper::speech_only(all, segments));
    EXPECT_EQ(context->calls().transcribed[0].samples.size(), 8000u + 1600u + 8000u);
    ASSERT_EQ(loads.vad_loads.size(), 1u);
    // One thread for the detector, whatever the configured count.
    EXPECT_EQ(loads.vad_loads[0], (std::pair<fs::path, int>{"vad.bin", 1}));
    ASSERT_EQ(params.size(), 1u);
    const whisper::VadParams& p = params[0];
    EXPECT_EQ(p.threshold, 0.5f);
    EXPECT_EQ(p.min_speech_ms, 250);
    EXPECT_EQ(p.min_silence_ms, 100);
    EXPECT_EQ(p.max_speech_s, FLT_MAX);
    EXPECT_EQ(p.speech_pad_ms, 30);
    EXPECT_EQ(p.samples_overlap, 0.1f);
}

TEST(WhisperTranscriberVad, SilentChunkGivesAnEmptyTextAndStillCounts) {
    auto context = std::make_shared<FakeWhisperContext>();
    FakeLoads loads;
    WhisperConfig config = config_of("en");
    config.vad = "vad.bin";
    // An empty list of segments is a valid answer that means no speech, unlike a missing value,
    // which means the detector failed.
    auto t = make(loads, config, nullptr, context,
                  [] { return std::make_unique<FakeVad>(std::vector<whisper::SpeechSegment>{}); });

    ProgressLog progress;
    auto texts = t->transcribe_chunks(std::vector{test::tone_piece(0.5)}, progress.callback());

    ASSERT_TRUE(texts.has_value());
    EXPECT_EQ(*texts, std::vector<std::string>{""});
    // Whisper is not called for a silent chunk, but the chunk keeps its place in the texts and its
    // step in the progress.
    EXPECT_TRUE(context->calls().transcribed.empty());
    EXPECT_EQ(progress.done(), std::vector<std::size_t>{1});
}

TEST(WhisperTranscriberVad, WithoutAWorkingDetectorTheSamplesStayWhole) {
    struct Case {
        const char* name;
        std::optional<fs::path> vad_path;
        bool loads;
        bool segmentation_works;
        std::size_t vad_loads;
    };
    // The load count separates the first case from the others: without a path the detector is not
    // loaded at all, while a load that fails is still one attempt.
    const Case cases[] = {
        {"no model configured", std::nullopt, true, true, 0},
        {"model does not load", fs::path("vad.bin"), false, true, 1},
        {"segmentation fails", fs::path("vad.bin"), true, false, 1},
    };
    const AudioChunk chunk = test::tone_piece(1.0);
    const std::vector<float> all = decoded(std::span(&chunk, 1), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto context = std::make_shared<FakeWhisperContext>();
        FakeLoads loads;
        WhisperConfig config = config_of("en");
        config.vad = c.vad_path;
        auto t = make(loads, config, nullptr, context, [&c]() -> std::unique_ptr<whisper::VadContext> {
            if (!c.loads) return nullptr;
            if (!c.segmentation_works) return std::make_unique<FakeVad>(std::nullopt);
            // Reached when both flags are true, as in the case without a configured model. Had
            // this detector been used there, it would have reported silence and whisper would not
            // have been called, so the single transcription checked below also shows that it was
            // left out.
            return std::make_unique<FakeVad>(std::vector<whisper::SpeechSegment>{});
        });

        ASSERT_TRUE(t->transcribe_chunks(std::vector{chunk}, {}).has_value());

        EXPECT_EQ(loads.vad_loads.size(), c.vad_loads);
        ASSERT_EQ(context->calls().transcribed.size(), 1u);
        // Losing the detector costs the cutting of silence but not the run: whisper gets the
        // decoded piece unchanged.
        EXPECT_EQ(context->calls().transcribed[0].samples, all);
    }
}

}  // namespace
}  // namespace tolvarin::pipeline
