// Local transcription against whisper.cpp doing the same whisper work: the
// whole path of WhisperTranscriber (reading the pieces, M4A decoding, voice
// activity, whisper.cpp) against the library called directly, with the same
// model, threads, parameters and prompts, and a fresh state each round on
// every side. The test models have random weights, so the text means
// nothing; the work per window is what counts. The rows with the detector use
// a model of whisper's base layer sizes, since with the tiny one the
// detector's run is nearly all the work and no real model leaves it that
// share. All sides use the same ggml build, whisper thread count, detector
// thread count (the one ours asks for) and OpenMP wait policy
// (OMP_WAIT_POLICY as run), and each prints its processor time over all
// threads beside its wall time.
//
// What each side's time holds:
// - ours: making the transcriber on the loaded model, its decoding state,
//   reading and decoding the pieces, the detector's model load and its run
//   over every piece, whisper_full_with_state on each piece.
// - bare: making a state and whisper_full_with_state on samples decoded
//   beforehand; in the detector rows, on the speech-only samples the
//   detector leaves (found beforehand), so both give the same text.
// - whisper-vad (detector rows): what whisper_full does with params.vad, as
//   whisper.cpp's command-line tool runs it, but through the library's
//   public detector calls with ours' detector threads, since whisper_full
//   gives its detector a fixed 4 whatever it is asked: a fresh state, the detector's model
//   load, and for every whole decoded piece the detection, whisper.cpp's cut
//   of the speech (copied here from whisper_full) and
//   whisper_full_with_state on it. whisper.cpp keeps 0.1 s more audio after
//   each segment than ours does, so its text can differ.
// The whisper model's load is outside every side's time (once per job). The
// long recording's rows run fewer rounds (at most 3).
//
//   whisper_bench [rounds, default 5] [threads, default as the product picks]
//                 [minutes of the long recording, default 10; 0 leaves it out]
//
// TOLVARIN_BENCH_WHISPER_MODEL names another model file in place of the tiny
// test model: one that make_tiny_whisper_model writes with a real model's
// shape ("tiny", "base", "small") does a real model's work per window.
// OpenMP's wait policy is the environment's (OMP_WAIT_POLICY,
// GOMP_SPINCOUNT), read when the library loads. For comparing policies on a
// busy machine, where every run is long: TOLVARIN_BENCH_SECONDS sets the
// short recording's length (default 60) and TOLVARIN_BENCH_NO_DETECTOR
// leaves the detector's rows out.
#include <whisper.h>

#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "audio/chunk/audio_chunk.h"
#include "audio/chunk/split_m4a.h"
#include "audio/decode/decode_m4a.h"
#include "audio/resample/linear_resampler.h"
#include "cost.h"
#include "paired_runs.h"
#include "pipeline/engines/text_cut.h"
#include "pipeline/whisper/speech_only.h"
#include "pipeline/whisper/whisper_config.h"
#include "pipeline/whisper/whisper_cpp.h"
#include "pipeline/whisper/whisper_transcriber.h"
#include "recording/encoder/libav_m4a_encoder.h"
#include "recording/m4a_test_support.h"
#include "core/text/unicode.h"

namespace {

namespace fs = std::filesystem;
using namespace tolvarin;
namespace pw = pipeline::whisper;

constexpr std::uint32_t kRate = 48'000;
constexpr std::uint64_t kPieceMs = 120'000;
// Ours against the bare side without the detector, and against whisper.cpp's
// own detection with it.
constexpr double kTarget = 1.10;
constexpr double kVadTarget = 1.05;
constexpr int kLongRounds = 3;

// What the transcriber gives the detector and whisper.
constexpr pw::VadParams kVadParams{0.5f, 250, 100, FLT_MAX, 30, 0.1f};
constexpr std::size_t kPromptChars = 200;

const char* model_file() {
    const char* chosen = std::getenv("TOLVARIN_BENCH_WHISPER_MODEL");
    return chosen && *chosen ? chosen : TOLVARIN_TINY_WHISPER_MODEL;
}

std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "unset";
}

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

// The sentence again and again, with a short pause between, cut to length.
std::vector<float> recording(const std::vector<float>& sentence, double seconds) {
    const auto want = static_cast<std::size_t>(seconds * kRate);
    std::vector<float> out;
    out.reserve(want);
    while (out.size() < want) {
        out.insert(out.end(), sentence.begin(), sentence.end());
        out.insert(out.end(), kRate / 2, 0.0f);
    }
    out.resize(want);
    return out;
}

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The segments' texts as the transcriber joins them: each trimmed and
// followed by one blank, the whole trimmed again. `text(i)` reads segment i.
template <class Text>
std::string joined(int segments, Text text) {
    std::string out;
    for (int i = 0; i < segments; ++i) {
        if (const char* t = text(i)) {
            out += text::trim_white_space(text::lossy_utf8(t));
            out += ' ';
        }
    }
    return std::string(text::trim_white_space(out));
}

std::string joined(whisper_state* state) {
    return joined(whisper_full_n_segments_from_state(state),
                  [state](int i) { return whisper_full_get_segment_text_from_state(state, i); });
}

// The model as the transcriber loads it without the GPU.
whisper_context_params cpu_params() {
    whisper_context_params params = whisper_context_default_params();
    params.use_gpu = false;
    params.flash_attn = false;
    params.gpu_device = 0;
    params.dtw_token_timestamps = false;
    return params;
}

// whisper.cpp on its own: a fresh state, then each piece's samples with the
// transcriber's parameters and prompt.
std::optional<std::vector<std::string>> bare(whisper_context* context, const std::vector<std::vector<float>>& pieces,
                                             int threads) {
    whisper_state* state = whisper_init_state(context);
    if (!state) return std::nullopt;
    std::vector<std::string> texts;
    for (const std::vector<float>& samples : pieces) {
        std::string prompt;
        for (auto it = texts.rbegin(); it != texts.rend(); ++it) {
            if (!it->empty()) {
                prompt = std::string(pipeline::last_chars(*it, kPromptChars));
                break;
            }
        }
        if (samples.empty()) {
            texts.emplace_back();
            continue;
        }
        const pw::DecodeOptions options{"en", threads, prompt};
        const whisper_full_params params = pw::decode_params(options);
        if (whisper_full_with_state(context, state, params, samples.data(), static_cast<int>(samples.size())) != 0) {
            whisper_free_state(state);
            return std::nullopt;
        }
        texts.push_back(joined(state));
    }
    whisper_free_state(state);
    return texts;
}

// whisper.cpp's cut of a piece to its speech, as whisper_full makes it with
// params.vad: each segment (in hundredths of a second) with `overlap`
// seconds more after all but the last, ended at the piece's last sample,
// and 0.1 s of silence after each but the last.
std::vector<float> whisper_cut(const std::vector<float>& samples, whisper_vad_segments* segments, float overlap) {
    constexpr int kSampleRate = WHISPER_SAMPLE_RATE;
    const int n = static_cast<int>(samples.size());
    const int count = whisper_vad_segments_n_segments(segments);
    const auto at = [](float cs) {
        return static_cast<int>(static_cast<double>(static_cast<std::int64_t>(cs)) / 100.0 * kSampleRate + 0.5);
    };
    const int overlap_samples = static_cast<int>(overlap * kSampleRate);
    const int silence = kSampleRate / 10;
    // whisper.cpp sizes its buffer before clamping the starts, so a segment
    // that starts past the end leaves zeros at the end.
    int needed = count > 1 ? (count - 1) * silence : 0;
    std::vector<float> out;
    for (int i = 0; i < count; ++i) {
        const bool last = i == count - 1;
        const int start = at(whisper_vad_segments_get_segment_t0(segments, i));
        const int end = at(whisper_vad_segments_get_segment_t1(segments, i));
        needed += std::min(end + (last ? 0 : overlap_samples), n - 1) - start;
        const int from = std::min(start, n - 1);
        const int to = std::min(std::min(end, n - 1) + (last ? 0 : overlap_samples), n - 1);
        if (to - from <= 0) continue;
        out.insert(out.end(), samples.begin() + from, samples.begin() + to);
        if (!last) out.insert(out.end(), static_cast<std::size_t>(silence), 0.0f);
    }
    if (count > 0 && needed > static_cast<int>(out.size())) out.resize(static_cast<std::size_t>(needed), 0.0f);
    return out;
}

// whisper.cpp's own voice detection on each whole piece, as whisper_full
// runs it with params.vad for its command-line tool, but with the detector
// on `detector_threads` threads, as ours runs it: whisper_full gives its
// detector a fixed 4. In the time: a fresh state, the detector's model
// load, and for each piece the detection, whisper.cpp's cut and
// whisper_full_with_state on what it leaves.
std::optional<bench::Cost> whisper_vad(whisper_context* context, const std::vector<std::vector<float>>& pieces,
                                       int threads, int detector_threads) {
    const bench::CostMeter meter;
    whisper_state* state = whisper_init_state(context);
    whisper_vad_context_params detector_params = whisper_vad_default_context_params();
    detector_params.n_threads = detector_threads;
    detector_params.use_gpu = false;
    whisper_vad_context* detector =
        state ? whisper_vad_init_from_file_with_params(TOLVARIN_TINY_VAD_MODEL, detector_params) : nullptr;
    bool ok = detector != nullptr;
    whisper_vad_params vad_params = whisper_vad_default_params();
    vad_params.threshold = kVadParams.threshold;
    vad_params.min_speech_duration_ms = kVadParams.min_speech_ms;
    vad_params.min_silence_duration_ms = kVadParams.min_silence_ms;
    vad_params.max_speech_duration_s = kVadParams.max_speech_s;
    vad_params.speech_pad_ms = kVadParams.speech_pad_ms;
    vad_params.samples_overlap = kVadParams.samples_overlap;
    std::string prompt;
    for (std::size_t i = 0; ok && i < pieces.size(); ++i) {
        const std::vector<float>& samples = pieces[i];
        whisper_vad_segments* segments = whisper_vad_segments_from_samples(detector, vad_params, samples.data(),
                                                                          static_cast<int>(samples.size()));
        if (!segments) {
            ok = false;
            break;
        }
        const std::vector<float> speech = whisper_cut(samples, segments, vad_params.samples_overlap);
        whisper_vad_free_segments(segments);
        if (speech.empty()) continue;  // whisper_full answers no text
        const pw::DecodeOptions options{"en", threads, prompt};
        const whisper_full_params params = pw::decode_params(options);
        if (whisper_full_with_state(context, state, params, speech.data(), static_cast<int>(speech.size())) != 0) {
            ok = false;
            break;
        }
        const std::string text = joined(state);
        if (!text.empty()) prompt = std::string(pipeline::last_chars(text, kPromptChars));
    }
    if (detector) whisper_vad_free(detector);
    if (state) whisper_free_state(state);
    if (!ok) return std::nullopt;
    return meter.elapsed();
}

struct Recording {
    std::string name;
    std::vector<audio::chunk::AudioChunk> pieces;
    std::vector<std::vector<float>> decoded;
    std::vector<std::vector<float>> speech;  // what the detector leaves of each piece
};

std::optional<Recording> make_recording(const std::string& name, const std::vector<float>& sentence, double seconds,
                                        const fs::path& dir, pw::VadContext& vad) {
    const fs::path file = dir / (std::to_string(static_cast<long>(seconds)) + ".m4a");
    test::m4a::encode_file(file, kRate, recording(sentence, seconds));
    auto pieces = audio::chunk::split_m4a_at(file, kPieceMs, {});
    if (!pieces) return std::nullopt;
    Recording r{name, std::move(*pieces), {}, {}};
    for (const auto& piece : r.pieces) {
        auto samples = audio::decode::decode_m4a_mono_16k(piece.bytes);
        if (!samples) return std::nullopt;
        auto segments = vad.speech_segments(*samples, kVadParams);
        r.speech.push_back(segments ? pw::speech_only(*samples, *segments) : *samples);
        r.decoded.push_back(std::move(*samples));
    }
    return r;
}

void quiet(ggml_log_level, const char*, void*) {}


double load_average() {
    double load[1] = {0};
    return getloadavg(load, 1) == 1 ? load[0] : 0;
}

}  // namespace

int main(int argc, char** argv) {
    whisper_log_set(quiet, nullptr);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    pw::WhisperConfig config = pw::WhisperConfig::defaults();
    if (argc > 2) config.threads = std::max(1, std::atoi(argv[2]));
    config.language = "en";
    config.use_gpu = false;
    const double long_minutes = argc > 3 ? std::atof(argv[3]) : 10.0;

    const fs::path dir = fs::temp_directory_path() / ("whisper_bench." + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::optional<std::vector<float>> sentence = spoken(dir);
    if (!sentence) {
        std::fprintf(stderr, "espeak-ng could not speak\n");
        fs::remove_all(dir);
        return 1;
    }
    auto vad = pw::load_vad(TOLVARIN_TINY_VAD_MODEL, 1);
    auto model = pw::load(model_file(), false);
    whisper_context* context = whisper_init_from_file_with_params_no_state(model_file(), cpu_params());
    auto base_model = pw::load(TOLVARIN_BASE_SHAPED_WHISPER_MODEL, false);
    whisper_context* base_context =
        whisper_init_from_file_with_params_no_state(TOLVARIN_BASE_SHAPED_WHISPER_MODEL, cpu_params());
    if (!vad || !model || !context || !base_model || !base_context) {
        std::fprintf(stderr, "the models could not be loaded\n");
        return 1;
    }

    const char* short_seconds = std::getenv("TOLVARIN_BENCH_SECONDS");
    const double seconds = short_seconds ? std::max(1.0, std::atof(short_seconds)) : 60.0;
    char short_name[64];
    std::snprintf(short_name, sizeof short_name, "%.0f s, one piece", seconds);
    std::vector<std::pair<std::string, double>> lengths = {{short_name, seconds}};
    const bool detector_rows = std::getenv("TOLVARIN_BENCH_NO_DETECTOR") == nullptr;
    if (long_minutes > 0) {
        char name[64];
        std::snprintf(name, sizeof name, "%.0f min, %.0f pieces", long_minutes,
                      std::ceil(long_minutes * 60'000 / static_cast<double>(kPieceMs)));
        lengths.emplace_back(name, long_minutes * 60);
    }
    std::vector<Recording> recordings;
    for (const auto& [name, seconds] : lengths) {
        auto r = make_recording(name, *sentence, seconds, dir, *vad);
        if (!r) {
            std::fprintf(stderr, "could not make the %s recording\n", name.c_str());
            return 1;
        }
        recordings.push_back(std::move(*r));
    }
    fs::remove_all(dir);

    std::printf("local transcription, model %s, %d threads (OMP_WAIT_POLICY %s, GOMP_SPINCOUNT %s), espeak-ng "
                "speech in 120 s M4A pieces, load average %.2f\n",
                fs::path(model_file()).filename().c_str(), config.threads, env_text("OMP_WAIT_POLICY").c_str(),
                env_text("GOMP_SPINCOUNT").c_str(), load_average());
    std::printf("ours: WhisperTranscriber from the pieces' bytes (a new transcriber each run on the loaded model)\n");
    std::printf("bare: whisper_full_with_state on samples prepared beforehand, a fresh state each run\n");
    std::printf("whisper-vad: whisper_full's detection, cut and whisper_full_with_state on each whole piece, as\n"
                "             whisper.cpp's command-line tool runs them, with ours' detector threads, a fresh state "
                "each run\n");
    bool all_same = true, target_met = true;
    for (const Recording& r : recordings) {
        const int row_rounds = r.pieces.size() > 1 ? std::min(rounds, kLongRounds) : rounds;
        for (bool with_vad : {false, true}) {
            if (with_vad && !detector_rows) continue;
            pw::WhisperConfig c = config;
            if (with_vad) c.vad = TOLVARIN_TINY_VAD_MODEL;
            pw::Library library = pw::Library::whisper_cpp();
            const auto& row_model = with_vad ? base_model : model;
            whisper_context* row_context = with_vad ? base_context : context;
            library.load = [&row_model](const fs::path&, bool) -> Result<std::shared_ptr<pw::Context>> {
                return *row_model;
            };
            // whisper.cpp's detector gets the threads ours asks for; ours
            // runs first in the first round, so they are known by then.
            int detector_threads = 0;
            library.load_vad = [&detector_threads](const fs::path& path, int threads) {
                detector_threads = threads;
                return pw::load_vad(path, threads);
            };
            std::vector<std::string> ours_texts, bare_texts;
            // whisper.cpp's own detection runs beside the pair in every
            // round, between them, so all three see the machine alike.
            std::vector<double> own_wall, own_cpu;
            bool own_vad_failed = false;
            auto paired = bench::run_paired_cost(
                row_rounds,
                [&]() -> std::optional<bench::Cost> {
                    const bench::CostMeter meter;
                    auto t = pipeline::WhisperTranscriber::create("tiny", c, library);
                    if (!t) return std::nullopt;
                    auto texts = (*t)->transcribe_chunks(r.pieces, {});
                    if (!texts) return std::nullopt;
                    const bench::Cost cost = meter.elapsed();
                    ours_texts = std::move(*texts);
                    return cost;
                },
                [&]() -> std::optional<bench::Cost> {
                    if (with_vad) {
                        const auto cost = detector_threads > 0
                                              ? whisper_vad(base_context, r.decoded, c.threads, detector_threads)
                                              : std::nullopt;
                        if (cost) {
                            own_wall.push_back(cost->wall);
                            own_cpu.push_back(cost->cpu);
                        } else {
                            own_vad_failed = true;
                        }
                    }
                    const bench::CostMeter meter;
                    auto texts = bare(row_context, with_vad ? r.speech : r.decoded, c.threads);
                    if (!texts) return std::nullopt;
                    const bench::Cost cost = meter.elapsed();
                    bare_texts = std::move(*texts);
                    return cost;
                });
            if (!paired) {
                std::fprintf(stderr, "a transcription failed\n");
                return 1;
            }
            const std::string what = r.name + (with_vad ? ", with the detector (base sizes)" : ", no detector");
            bench::print_paired(what.c_str(), *paired, "bare");
            const bool same = ours_texts == bare_texts;
            all_same &= same;
            std::printf("  texts %s\n", same ? "identical" : "DIFFER");
            if (with_vad && !own_vad_failed && !own_wall.empty()) {
                const bench::Cost theirs{bench::median(own_wall), bench::median(own_cpu)};
                const double ratio = theirs.wall > 0 ? paired->ours.wall / theirs.wall : 0;
                std::printf("  against whisper-vad (detector on %d thread%s as ours) %8.3f s wall %8.3f s cpu: "
                            "ours/whisper-vad wall %.3f cpu %.3f (target <= %.2f: %s)\n",
                            detector_threads, detector_threads == 1 ? "," : "s,", theirs.wall, theirs.cpu, ratio,
                            theirs.cpu > 0 ? paired->ours.cpu / theirs.cpu : 0, kVadTarget,
                            ratio <= kVadTarget ? "met" : "MISSED");
                target_met &= ratio <= kVadTarget;
            } else if (with_vad) {
                std::printf("  whisper-vad: whisper.cpp's own detection failed\n");
            }
            std::fflush(stdout);
            if (!with_vad) target_met &= paired->ratio() <= kTarget;
        }
    }
    whisper_free(context);
    whisper_free(base_context);
    {
        std::printf("targets (no detector: ours/bare <= %.2f; detector: ours/whisper-vad <= %.2f): %s\n", kTarget,
                    kVadTarget, target_met ? "met" : "MISSED");
    }
    std::printf("leaves out on every side: loading the whisper model (once per job); counts in ours: reading and\n"
                "decoding the pieces, the detector (and its model load), the prompt, the transcriber's own state;\n"
                "in whisper-vad: its state, the detector (and its model load) and the prompt\n");
    return all_same ? 0 : 1;
}
