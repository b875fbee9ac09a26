/*
 * Implements the transcription interfaces on whisper.cpp. Library::whisper_cpp hands out two
 * loaders: load yields a context holding the model, from which new_state makes states that detect
 * a language or transcribe, and load_vad yields a separate speech detector. The model loads and
 * the heavy computations run through guarded, which turns an exception into a null pointer or
 * kNoCode, so callers see one kind of failure. Handles own the library's objects and free them
 * with the matching library functions.
 */
#include "pipeline/whisper/whisper_cpp.h"

#include <whisper.h>

#include <climits>
#include <exception>
#include <system_error>

#include "core/text/unicode.h"

namespace tolvarin::pipeline::whisper {
namespace {

constexpr const char* kCouldNotLoad = "could not load model";
// Reported when a call threw or no state could be made. Being negative, it fails both the "!= 0"
// and the "< 0" tests below.
constexpr int kNoCode = -1;

struct ContextDeleter {
    void operator()(whisper_context* ctx) const { whisper_free(ctx); }
};
struct StateDeleter {
    void operator()(whisper_state* state) const { whisper_free_state(state); }
};
struct VadDeleter {
    void operator()(whisper_vad_context* ctx) const { whisper_vad_free(ctx); }
};
struct SegmentsDeleter {
    void operator()(whisper_vad_segments* segments) const { whisper_vad_free_segments(segments); }
};

using ContextHandle = std::shared_ptr<whisper_context>;
using StateHandle = std::unique_ptr<whisper_state, StateDeleter>;
using VadHandle = std::unique_ptr<whisper_vad_context, VadDeleter>;
using SegmentsHandle = std::unique_ptr<whisper_vad_segments, SegmentsDeleter>;

// The library takes sample counts as int; a chunk is far below that.
int sample_count(std::span<const float> samples) {
    // Without the clamp a larger size could turn negative in the cast; with it, samples past
    // INT_MAX are left out.
    return samples.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(samples.size());
}

// whisper.cpp is C++ behind its C interface and throws on some failures
// (allocation, unsupported tensors); nothing of that may leave this file.
template <class F>
auto guarded(F&& f, decltype(f()) on_throw) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception&) {
        return on_throw;
    }
}

bool usable_path(const std::filesystem::path& path) {
    std::error_code ec;
    // The error_code overload answers false for a path that cannot be examined instead of
    // throwing, which matters because this check runs outside guarded.
    return std::filesystem::is_regular_file(path, ec) && text::is_valid_utf8(path.native());
}

class WhisperCppState final : public State {
public:
    WhisperCppState(ContextHandle context, StateHandle state)
        : context_(std::move(context)), state_(std::move(state)) {}

    std::expected<std::optional<std::string>, int> detect_language(std::span<const float> samples,
                                                                   int threads) override {
        // The order is fixed: this step stores the mel spectrogram in the state, and the detection
        // below reads it from there.
        const int mel = guarded(
            [&] {
                return whisper_pcm_to_mel_with_state(context_.get(), state_.get(), samples.data(),
                                                     sample_count(samples), threads);
            },
            kNoCode);
        if (mel != 0) return std::unexpected(mel);
        // The 0 is the offset in milliseconds where detection starts; the null pointer declines
        // the probabilities of the single languages.
        const int id = guarded(
            [&] { return whisper_lang_auto_detect_with_state(context_.get(), state_.get(), 0, threads, nullptr); },
            kNoCode);
        // Zero is a valid id (English), so only negative values are failures.
        if (id < 0) return std::unexpected(id);
        const char* code = whisper_lang_str(id);
        if (code == nullptr) return std::optional<std::string>();
        return std::optional<std::string>(code);
    }

    std::expected<std::vector<std::string>, int> transcribe(std::span<const float> samples,
                                                            const DecodeOptions& options) override {
        // These parameters point into the strings of options, which the caller keeps alive until
        // this call returns.
        const whisper_full_params params = decode_params(options);

        const int status = guarded(
            [&] {
                return whisper_full_with_state(context_.get(), state_.get(), params, samples.data(),
                                               sample_count(samples));
            },
            kNoCode);
        if (status != 0) return std::unexpected(status);

        std::vector<std::string> texts;
        // The results must be read from the state: load creates the context without a state of its
        // own.
        const int segments = whisper_full_n_segments_from_state(state_.get());
        for (int i = 0; i < segments; ++i) {
            const char* text = whisper_full_get_segment_text_from_state(state_.get(), i);
            if (text == nullptr) continue;
            // Copied at once, because the library owns the text and the next run on this state
            // replaces it.
            texts.emplace_back(text);
        }
        return texts;
    }

private:
    ContextHandle context_;  // kept loaded while the state lives
    // Declared after context_ and therefore destroyed before it, so the state is freed while the
    // model is still loaded.
    StateHandle state_;
};

class WhisperCppContext final : public Context {
public:
    explicit WhisperCppContext(ContextHandle context) : context_(std::move(context)) {}

    std::expected<std::unique_ptr<State>, int> new_state() override {
        StateHandle state(guarded([&] { return whisper_init_state(context_.get()); }, nullptr));
        if (!state) return std::unexpected(kNoCode);
        // The new state takes its own share of the model and stays usable after this context
        // object is gone.
        return std::make_unique<WhisperCppState>(context_, std::move(state));
    }

private:
    ContextHandle context_;
};

class WhisperCppVad final : public VadContext {
public:
    explicit WhisperCppVad(VadHandle vad) : vad_(std::move(vad)) {}

    std::optional<std::vector<SpeechSegment>> speech_segments(std::span<const float> samples,
                                                              const VadParams& params) override {
        whisper_vad_params p = whisper_vad_default_params();
        p.threshold = params.threshold;
        p.min_speech_duration_ms = params.min_speech_ms;
        p.min_silence_duration_ms = params.min_silence_ms;
        p.max_speech_duration_s = params.max_speech_s;
        p.speech_pad_ms = params.speech_pad_ms;
        p.samples_overlap = params.samples_overlap;
        SegmentsHandle segments(guarded(
            [&] { return whisper_vad_segments_from_samples(vad_.get(), p, samples.data(), sample_count(samples)); },
            nullptr));
        // No value means that detection failed; samples without speech give an empty vector
        // instead.
        if (!segments) return std::nullopt;
        std::vector<SpeechSegment> out;
        const int n = whisper_vad_segments_n_segments(segments.get());
        // A negative count would become a huge size in the cast and make reserve throw; the loop
        // below simply does not run for it.
        out.reserve(static_cast<std::size_t>(n < 0 ? 0 : n));
        for (int i = 0; i < n; ++i) {
            // The times stay in the library's 10 ms ticks; speech_only converts them to sample
            // positions.
            out.push_back({whisper_vad_segments_get_segment_t0(segments.get(), i),
                           whisper_vad_segments_get_segment_t1(segments.get(), i)});
        }
        return out;
    }

private:
    VadHandle vad_;
};

}  // namespace

// The result borrows the language and prompt strings, so options must outlive every use of it; a
// temporary would leave dangling pointers.
whisper_full_params decode_params(const DecodeOptions& options) {
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    // When the library retries at a higher temperature, it samples this many candidates; one keeps
    // the retry to a single decoder.
    params.greedy.best_of = 1;
    params.language = options.language.c_str();
    params.n_threads = options.threads;
    params.translate = false;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.suppress_blank = true;
    params.suppress_nst = true;
    params.initial_prompt = options.initial_prompt.empty() ? nullptr : options.initial_prompt.c_str();
    return params;
}

Result<std::shared_ptr<Context>> load(const std::filesystem::path& model, bool use_gpu) {
    if (!usable_path(model)) return fail(AppError(AppError::Kind::WhisperModelInvalid, kCouldNotLoad));
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = use_gpu;
    params.flash_attn = false;
    params.gpu_device = 0;
    params.dtw_token_timestamps = false;
    // Loads the model alone, without working buffers. Each new_state call adds its own, so several
    // states can share one loaded model.
    whisper_context* raw =
        guarded([&] { return whisper_init_from_file_with_params_no_state(model.c_str(), params); }, nullptr);
    if (raw == nullptr) return fail(AppError(AppError::Kind::WhisperModelInvalid, kCouldNotLoad));
    // The deleter must be passed here because the type of a shared_ptr does not carry it; the
    // default would use delete instead of whisper_free.
    return std::make_shared<WhisperCppContext>(ContextHandle(raw, ContextDeleter{}));
}

std::unique_ptr<VadContext> load_vad(const std::filesystem::path& model, int threads) {
    if (!usable_path(model)) return nullptr;
    whisper_vad_context_params params = whisper_vad_default_context_params();
    params.n_threads = threads;
    // The detector runs on the processor, whatever use_gpu was given to load.
    params.use_gpu = false;
    params.gpu_device = 0;
    VadHandle vad(guarded([&] { return whisper_vad_init_from_file_with_params(model.c_str(), params); }, nullptr));
    if (!vad) return nullptr;
    return std::make_unique<WhisperCppVad>(std::move(vad));
}

// Nothing is loaded yet; a model file is read only when one of these functions is called.
Library Library::whisper_cpp() { return Library{whisper::load, whisper::load_vad}; }

}  // namespace tolvarin::pipeline::whisper
