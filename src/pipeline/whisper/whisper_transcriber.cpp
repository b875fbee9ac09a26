#include "pipeline/whisper/whisper_transcriber.h"

#include <algorithm>
#include <cfloat>

#include "audio/decode/decode_m4a.h"
#include "audio/decode/ordered_decoder.h"
#include "core/text/unicode.h"
#include "pipeline/engines/text_cut.h"
#include "pipeline/whisper/piece_prefetch.h"
#include "pipeline/whisper/speech_only.h"

namespace tolvarin::pipeline {
namespace {

using audio::chunk::AudioChunk;

constexpr std::string_view kAuto = "auto";
// Also what a run falls back to when there is nothing to detect from.
constexpr std::string_view kEnglish = "en";
// How much of the previous text goes along as the prompt, in characters.
constexpr std::size_t kPromptChars = 200;

// The detector computes one tiny graph per 32 ms window: on more threads,
// waking and syncing them costs several times the work itself.
constexpr int kVadThreads = 1;

constexpr whisper::VadParams kVadParams{
    .threshold = 0.5f,
    .min_speech_ms = 250,
    .min_silence_ms = 100,
    .max_speech_s = FLT_MAX,  // no limit
    .speech_pad_ms = 30,
    .samples_overlap = 0.1f,
};

AppError whisper_failure(int code) {
    return AppError::transcription("Transcription failed: whisper/" + std::to_string(code));
}

// The chunk with the longest duration; the last of equals.
const AudioChunk& longest(std::span<const AudioChunk> chunks) {
    const AudioChunk* best = &chunks.front();
    for (const AudioChunk& c : chunks) {
        if (c.duration_ms >= best->duration_ms) best = &c;
    }
    return *best;
}

// The prompt for the next chunk: the end of the latest text that has any.
std::string carried_prompt(const std::vector<std::string>& texts) {
    for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
        if (!it->empty()) return std::string(last_chars(*it, kPromptChars));
    }
    return {};
}

// The next piece as whisper gets it: decoded, and with only its speech when
// the detector works.
Result<std::vector<float>> prepare(audio::decode::OrderedDecoder& decoder, whisper::VadContext* vad) {
    std::vector<float> samples = TRY(decoder.next());
    if (vad) {
        if (auto segments = vad->speech_segments(samples, kVadParams))
            samples = whisper::speech_only(samples, *segments);
    }
    return samples;
}

// Every segment trimmed and followed by one blank, the whole trimmed again.
std::string join_segments(const std::vector<std::string>& segments) {
    std::string joined;
    for (const std::string& segment : segments) {
        joined += text::trim_white_space(text::lossy_utf8(segment));
        joined += ' ';
    }
    return std::string(text::trim_white_space(joined));
}

}  // namespace

WhisperTranscriber::WhisperTranscriber(std::filesystem::path model_path, whisper::WhisperConfig config,
                                       whisper::Library library, std::shared_ptr<whisper::Context> context,
                                       bool on_gpu)
    : model_path_(std::move(model_path)),
      config_(std::move(config)),
      library_(std::move(library)),
      context_(std::move(context)),
      on_gpu_(on_gpu) {}

Result<std::unique_ptr<WhisperTranscriber>> WhisperTranscriber::create(std::filesystem::path model_path,
                                                                       whisper::WhisperConfig config,
                                                                       whisper::Library library) {
    bool on_gpu = config.use_gpu;
    Result<std::shared_ptr<whisper::Context>> context = library.load(model_path, on_gpu);
    if (!context && on_gpu) {
        on_gpu = false;
        context = library.load(model_path, false);
    }
    if (!context) return fail(std::move(context).error());
    return std::unique_ptr<WhisperTranscriber>(new WhisperTranscriber(
        std::move(model_path), std::move(config), std::move(library), std::move(*context), on_gpu));
}

Result<std::vector<std::string>> WhisperTranscriber::transcribe_chunks(std::span<const AudioChunk> chunks,
                                                                       const Progress& progress) {
    Result<std::vector<std::string>> result = run(context_, chunks, progress);
    if (result || result.error().kind() != AppError::Kind::Transcription || !on_gpu_) return result;
    // The GPU failed mid-way; the CPU context lives only for this retry.
    const std::shared_ptr<whisper::Context> cpu = TRY(library_.load(model_path_, false));
    return run(cpu, chunks, progress);
}

std::optional<std::string> WhisperTranscriber::language() const {
    return last_language_.with_locked([](const std::optional<std::string>& l) { return l; });
}

Result<std::string> WhisperTranscriber::choose_language(whisper::State& state, whisper::PiecePrefetch* samples,
                                                        int threads) {
    if (!samples) return config_.language != kAuto ? config_.language : std::string(kEnglish);
    const std::vector<float> decoded = TRY(samples->take());
    if (decoded.empty()) return std::string(kEnglish);
    auto detected = state.detect_language(decoded, threads);
    if (!detected) return fail(whisper_failure(detected.error()));
    return detected->value_or(std::string(kEnglish));
}

whisper::VadContext* WhisperTranscriber::vad() {
    if (!vad_tried_ && config_.vad) {
        vad_tried_ = true;
        vad_ = library_.load_vad(*config_.vad, kVadThreads);
    }
    return vad_.get();
}

Result<std::vector<std::string>> WhisperTranscriber::run(const std::shared_ptr<whisper::Context>& context,
                                                         std::span<const AudioChunk> chunks,
                                                         const Progress& progress) {
    // The transcriber's own context keeps its state between runs; a context
    // loaded for a retry gets one for this run only.
    const bool own = context == context_;
    std::unique_ptr<whisper::State> retry_state;
    std::unique_ptr<whisper::State>& state = own ? state_ : retry_state;
    Result<std::vector<std::string>> texts = run_on(*context, state, chunks, progress);
    if (!texts) state.reset();
    return texts;
}

Result<std::vector<std::string>> WhisperTranscriber::run_on(whisper::Context& context,
                                                            std::unique_ptr<whisper::State>& state,
                                                            std::span<const AudioChunk> chunks,
                                                            const Progress& progress) {
    const int threads = std::max(config_.threads, 1);
    // Everything that does not need whisper's state starts before the state
    // is made (tens of megabytes of buffers), so that the first piece is
    // ready sooner. Pieces decode ahead on their own threads; one more thread
    // loads the detector and takes them in order through it while whisper
    // works on the piece before. The detector is touched only on those
    // threads, one after another: each is joined before the next starts.
    audio::decode::OrderedDecoder decoder(chunks, audio::decode::kTranscriptionWorkers);
    auto prefetch = [this, &decoder] {
        return std::make_unique<whisper::PiecePrefetch>([this, &decoder] { return prepare(decoder, vad()); });
    };
    std::unique_ptr<whisper::PiecePrefetch> next = chunks.empty() ? nullptr : prefetch();
    // One chunk is enough to tell the language; the longest says it best.
    std::unique_ptr<whisper::PiecePrefetch> language_samples;
    if (config_.language == kAuto && !chunks.empty()) {
        language_samples = std::make_unique<whisper::PiecePrefetch>(
            [&chunks] { return audio::decode::decode_m4a_mono_16k(longest(chunks).bytes); });
    }

    if (!state) {
        auto created = context.new_state();
        if (!created) return fail(whisper_failure(created.error()));
        state = std::move(*created);
    }
    const std::string language = TRY(choose_language(*state, language_samples.get(), threads));
    last_language_.with_locked([&](std::optional<std::string>& l) { l = language; });

    std::vector<std::string> texts;
    texts.reserve(chunks.size());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        const std::vector<float> samples = TRY(next->take());
        next = i + 1 < chunks.size() ? prefetch() : nullptr;
        std::string text;
        if (!samples.empty()) {
            const whisper::DecodeOptions options{language, threads, carried_prompt(texts)};
            auto segments = state->transcribe(samples, options);
            if (!segments) return fail(whisper_failure(segments.error()));
            text = join_segments(*segments);
        }
        texts.push_back(std::move(text));
        if (progress) progress(texts.size(), chunks.size());
    }
    return texts;
}

}  // namespace tolvarin::pipeline
