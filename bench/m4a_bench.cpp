// The M4A path of a recording at full length: encoding one hour of 48 kHz
// mono audio, splitting the hour into 120 s piece files and decoding the file
// to 16 kHz, each next to the ffmpeg command-line tool doing the same work on
// the same file when it is installed (same encoder and settings, the same
// raw float file read from the disk and the output synced on both sides; the split
// as segment files on both sides; the decode of the whole file with its own
// AAC decoder and resampler, against our read, split and decode on the
// transcriber's threads, both sides pinned to the same cores); then the
// recorder's worker thread recording in real time, as a share of one core.
// Medians of paired runs, the order swapped every round.
//
//   m4a_bench [minutes of audio, default 60] [seconds of real-time recording, default 10] [rounds, default 5]
//
// The decoding rows pin both sides to the first cores the process may use:
// run it under taskset to choose them.
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "child_run.h"
#include "load_average.h"
#include "sync_file.h"
#include "paired_runs.h"
#include "pinned_cores.h"
#include "recording/m4a_test_support.h"
#include "audio/audio_source.h"
#include "audio/chunk/split_m4a.h"
#include "audio/decode/decode_m4a.h"
#include "audio/decode/ordered_decoder.h"
#include "audio/resample/linear_resampler.h"
#include "core/files/folder.h"
#include "recording/encoder/libav_m4a_encoder.h"
#include "recording/recorder/recorder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tolvarin;

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 480;  // 10 ms, as the mixer sends

struct Cost {
    double wall = 0;  // seconds
    double cpu = 0;   // seconds of CPU over all threads
};

double seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class F>
Cost measure(F&& work) {
    const double wall = seconds(CLOCK_MONOTONIC), cpu = seconds(CLOCK_PROCESS_CPUTIME_ID);
    work();
    return {seconds(CLOCK_MONOTONIC) - wall, seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu};
}

bool have_ffmpeg() { return std::system("ffmpeg -version >/dev/null 2>&1") == 0; }

// Runs ffmpeg quietly; nothing unless it succeeded.
std::optional<Cost> run_ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
    const std::optional<bench::ChildRun> run = bench::run_child(std::move(args));
    if (!run || run->exit_code != 0) return std::nullopt;
    return Cost{run->wall, run->cpu};
}

// Speech-like test audio when espeak-ng cannot speak: a voiced tone with a
// moving pitch and harmonics, syllable envelopes and pauses.
std::vector<float> synthetic_speech(std::size_t n) {
    std::vector<float> out(n);
    double phase = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        phase += 2 * std::numbers::pi * (140 + 40 * std::sin(2 * std::numbers::pi * 0.3 * t)) / kRate;
        const double syllable = std::max(0.0, std::sin(2 * std::numbers::pi * 3.1 * t));
        const double talking = std::fmod(t, 7.0) < 5.5 ? 1.0 : 0.0;
        double v = 0;
        for (int h = 1; h <= 12; ++h) v += std::sin(h * phase) / h;
        out[i] = static_cast<float>(0.12 * v * syllable * talking);
    }
    return out;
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

// The program: speech repeated to the length wanted, with a pause between
// repeats and a room's noise floor under all of it.
std::vector<float> program_audio(double minutes, const fs::path& dir, bool& is_speech) {
    const auto total = static_cast<std::size_t>(minutes * 60 * kRate);
    auto speech = spoken(dir);
    is_speech = speech.has_value();
    std::vector<float> voice = speech ? std::move(*speech) : synthetic_speech(30 * kRate);
    voice.resize(voice.size() + kRate, 0.0f);
    std::vector<float> out(total);
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0.0f, 0.003f);
    for (std::size_t i = 0; i < total; ++i) out[i] = voice[i % voice.size()] + noise(random);
    return out;
}

void write_raw(const fs::path& path, const std::vector<float>& samples) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(samples.data(), sizeof(float), samples.size(), f);
    std::fclose(f);
}

// Runs ours and ffmpeg in paired rounds and prints the medians of the wall
// and CPU times, with ours / ffmpeg. Without ffmpeg, ours alone. False when
// one of ours failed.
template <class Ours, class Ffmpeg>
bool paired_row(const char* what, int rounds, bool ffmpeg, Ours&& ours, Ffmpeg&& theirs, double audio_seconds) {
    std::vector<double> wall, cpu, their_wall, their_cpu;
    for (int round = 0; round < rounds; ++round) {
        std::optional<Cost> a, b;
        if (round % 2 == 0) {
            a = ours();
            if (ffmpeg) b = theirs();
        } else {
            if (ffmpeg) b = theirs();
            a = ours();
        }
        if (!a) return false;
        wall.push_back(a->wall);
        cpu.push_back(a->cpu);
        if (b) {
            their_wall.push_back(b->wall);
            their_cpu.push_back(b->cpu);
        }
    }
    const double w = bench::median(wall);
    std::printf("%-40s ours %7.2f s wall %7.2f s CPU (%5.0fx real time)", what, w, bench::median(cpu),
                audio_seconds / w);
    if (!their_wall.empty()) {
        const double tw = bench::median(their_wall);
        std::printf(" | ffmpeg %7.2f s wall %7.2f s CPU | ffmpeg/ours speed %.2fx", tw, bench::median(their_cpu),
                    tw / w);
    }
    std::printf(" (medians of %d paired runs)\n", rounds);
    std::fflush(stdout);
    return true;
}

// A source that delivers 10 ms blocks on the wall clock, as a microphone does.
class RealTimeSource final : public audio::AudioSource {
public:
    explicit RealTimeSource(std::vector<float> audio) : audio_(std::move(audio)) {}
    ~RealTimeSource() override { stop(); }
    audio::AudioFormat format() const override { return {kRate, 1}; }
    Result<void> start(audio::BlockSender sender) override {
        thread_ = std::thread([this, sender = std::move(sender)]() mutable {
            auto next = std::chrono::steady_clock::now();
            for (std::size_t at = 0; at + kBlock <= audio_.size() && !stopping_; at += kBlock) {
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
                if (!sender.send(audio::Block(audio_.begin() + at, audio_.begin() + at + kBlock))) break;
            }
        });
        return {};
    }
    void stop() override {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    std::vector<float> audio_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
};

// The worker thread's CPU time (user and system, so the fragment syncs'
// system calls count) up to the finish, and that of the finish alone.
struct WorkerCpu {
    std::atomic<double> recording{-1};
    std::atomic<double> finish{-1};
};

// Passes everything to the real encoder and notes the worker thread's CPU
// time on each side of the finish.
class ThreadCpuEncoder final : public recording::encoder::M4aEncoder {
public:
    ThreadCpuEncoder(recording::encoder::M4aEncoderPtr inner, std::shared_ptr<WorkerCpu> cpu)
        : inner_(std::move(inner)), cpu_(std::move(cpu)) {}
    Result<void> write(std::span<const float> samples) override { return inner_->write(samples); }
    Result<std::uint64_t> finish() override {
        const double before = seconds(CLOCK_THREAD_CPUTIME_ID);
        auto frames = inner_->finish();
        cpu_->recording.store(before);
        cpu_->finish.store(seconds(CLOCK_THREAD_CPUTIME_ID) - before);
        return frames;
    }

private:
    recording::encoder::M4aEncoderPtr inner_;
    std::shared_ptr<WorkerCpu> cpu_;
};

}  // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR);
    const double minutes = argc > 1 ? std::atof(argv[1]) : 60.0;
    const double realtime_seconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    const double audio_seconds = minutes * 60;
    const fs::path dir = fs::temp_directory_path() / ("m4a_bench." + std::to_string(::getpid()));
    fs::create_directories(dir);
    const bool ffmpeg = have_ffmpeg();
    std::printf("M4A path, %.0f min of 48 kHz mono audio%s, load average %.2f\n", minutes,
                ffmpeg ? ", against the ffmpeg command-line tool" : " (ffmpeg not installed: ours only)",
                bench::load_average());

    bool is_speech = false;
    const std::vector<float> audio = program_audio(minutes, dir, is_speech);
    std::printf("audio: %s over a noise floor\n", is_speech ? "espeak-ng speech" : "synthetic voiced tone");
    const fs::path raw = dir / "audio.f32";
    write_raw(raw, audio);

    // Encoding the same raw float file from the disk on both sides, ours in
    // the recorder's 10 ms blocks; both outputs synced before the clock
    // stops (ours syncs as it records). Fewer rounds: each takes a while at
    // full length.
    const fs::path ours_m4a = dir / "audio.m4a";
    const auto encode_ours = [&]() -> std::optional<Cost> {
        bool encoded = false;
        const Cost cost = measure([&] {
            std::FILE* in = std::fopen(raw.c_str(), "rb");
            if (!in) return;
            auto encoder = recording::encoder::LibavM4aEncoder::create(ours_m4a, kRate);
            if (!encoder) {
                std::fclose(in);
                return;
            }
            float block[kBlock];
            bool written = true;
            for (std::size_t n; written && (n = std::fread(block, sizeof(float), kBlock, in)) > 0;) {
                written = (*encoder)->write(std::span<const float>(block, n)).has_value();
            }
            std::fclose(in);
            encoded = written && (*encoder)->finish().has_value();
        });
        if (!encoded) return std::nullopt;
        return cost;
    };
    const auto encode_ffmpeg = [&]() -> std::optional<Cost> {
        const fs::path out = dir / "ffmpeg.m4a";
        const double start = seconds(CLOCK_MONOTONIC);
        auto cost = run_ffmpeg({"-threads", "1", "-f", "f32le", "-ar", "48000", "-ac", "1", "-i", raw.string(),
                                "-c:a", "aac", "-b:a", "64k", "-aac_coder", "fast", out.string()});
        if (!cost || !bench::sync_file(out)) return std::nullopt;
        cost->wall = seconds(CLOCK_MONOTONIC) - start;
        return cost;
    };
    if (!paired_row("encode to M4A (AAC-LC 64 kbit/s)", std::min(rounds, 3), ffmpeg, encode_ours, encode_ffmpeg,
                    audio_seconds)) {
        std::printf("encoding failed\n");
        return 1;
    }
    fs::remove(raw);
    std::printf("  file: %.1f MB\n", static_cast<double>(fs::file_size(ours_m4a)) / 1e6);

    // Splitting into 120 s pieces, each written to a file of its own on both
    // sides (ffmpeg's segment muxer; the pieces of ours are M4A files too).
    const fs::path ours_segments = dir / "ours-segments";
    const fs::path ffmpeg_segments = dir / "ffmpeg-segments";
    std::size_t piece_count = 0;
    const auto split_ours = [&]() -> std::optional<Cost> {
        fs::remove_all(ours_segments);
        bool ok = false;
        const Cost cost = measure([&] {
            fs::create_directories(ours_segments);
            auto pieces = audio::chunk::split_m4a_at(ours_m4a, 120000, {});
            if (!pieces) return;
            for (const auto& piece : *pieces) {
                char name[32];
                std::snprintf(name, sizeof name, "piece%03zu.m4a", piece.index);
                std::FILE* f = std::fopen((ours_segments / name).c_str(), "wb");
                if (!f) return;
                const bool written = std::fwrite(piece.bytes.data(), 1, piece.bytes.size(), f) == piece.bytes.size();
                if (std::fclose(f) != 0 || !written) return;
            }
            piece_count = pieces->size();
            ok = true;
        });
        if (!ok) return std::nullopt;
        return cost;
    };
    const auto split_ffmpeg = [&] {
        fs::remove_all(ffmpeg_segments);
        fs::create_directories(ffmpeg_segments);
        return run_ffmpeg({"-i", ours_m4a.string(), "-map", "0:a", "-c", "copy", "-f", "segment", "-segment_time",
                           "120", (ffmpeg_segments / "piece%03d.m4a").string()});
    };
    if (!paired_row("split into 120 s piece files", rounds, ffmpeg, split_ours, split_ffmpeg, audio_seconds)) {
        std::printf("splitting failed\n");
        return 1;
    }
    std::printf("  pieces: %zu\n", piece_count);
    fs::remove_all(ours_segments);
    fs::remove_all(ffmpeg_segments);

    // Decoding the file to 16 kHz mono as local transcription does: reading
    // and splitting it, then the pieces on a small pool, handed on in order;
    // against ffmpeg decoding and resampling the whole file.
    std::size_t decoded_samples = 0;
    const auto decode_ours = [&](unsigned workers) {
        return [&, workers]() -> std::optional<Cost> {
            bool ok = true;
            std::size_t samples = 0;
            const Cost cost = measure([&] {
                auto pieces = audio::chunk::split_m4a_at(ours_m4a, 120000, {});
                if (!pieces) {
                    ok = false;
                    return;
                }
                audio::decode::OrderedDecoder decoder(*pieces, workers);
                for (std::size_t i = 0; i < pieces->size(); ++i) {
                    auto out = decoder.next();
                    if (!out) {
                        ok = false;
                        return;
                    }
                    samples += out->size();
                }
            });
            if (!ok) return std::nullopt;
            decoded_samples = samples;
            return cost;
        };
    };
    // ffmpeg is given the same thread count; its AAC decoder and resampler
    // run on one thread whatever the count, so the pinned cores are what
    // makes both sides equal.
    const auto decode_ffmpeg = [&](unsigned threads) {
        return [&, threads] {
            const std::string n = std::to_string(threads);
            return run_ffmpeg({"-threads", n, "-filter_threads", n, "-i", ours_m4a.string(), "-ac", "1", "-ar",
                               "16000", "-f", "f32le", "/dev/null"});
        };
    };
    // The transcriber's own pool first, then one thread; each side on the
    // same pinned cores, as many as threads.
    for (unsigned workers : {audio::decode::kTranscriptionWorkers, 1u}) {
        const auto cores = bench::PinnedCores::first(workers);
        if (!cores) {
            std::printf("decoding on %u threads skipped: fewer cores allowed\n", workers);
            continue;
        }
        std::printf("decoding on %u thread%s pinned to core%s %s, load average %.2f\n", workers,
                    workers == 1 ? "" : "s", workers == 1 ? "" : "s", cores->names().c_str(), bench::load_average());
        // The two sides do not resample alike: ours takes the mean of every
        // three samples, ffmpeg runs its windowed-sinc resampler, a good part
        // of ffmpeg's time. The row says so.
        const std::string what = "decode to 16 kHz, " + std::to_string(workers) + " thread" +
                                 (workers == 1 ? "" : "s") + " (ours 3-sample mean, ffmpeg sinc)";
        if (!paired_row(what.c_str(), rounds, ffmpeg, decode_ours(workers), decode_ffmpeg(workers), audio_seconds)) {
            std::printf("decoding failed\n");
            return 1;
        }
    }
    std::printf("  samples: %zu (%.1f s); ffmpeg decodes the whole file in one process; both counts include\n"
                "  reading the file, ours includes the split, ffmpeg's its process start; CPU is over all\n"
                "  threads of each side; the resampling differs (ours a mean of three samples, ffmpeg's\n"
                "  swresample a windowed sinc filter), so the rows are not equal work\n",
                decoded_samples, static_cast<double>(decoded_samples) / 16000);

    // The recorder's worker while recording in real time.
    {
        const fs::path rec_dir = dir / "recording";
        fs::create_directories(rec_dir);
        auto worker_cpu = std::make_shared<WorkerCpu>();
        const recording::encoder::EncoderFactory factory =
            [worker_cpu](const fs::path& path, std::uint32_t rate) -> Result<recording::encoder::M4aEncoderPtr> {
            auto inner = TRY(recording::encoder::LibavM4aEncoder::create(path, rate));
            return std::make_unique<ThreadCpuEncoder>(std::move(inner), worker_cpu);
        };
        std::vector<float> slice(audio.begin(),
                                 audio.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(
                                                     audio.size(), static_cast<std::size_t>(realtime_seconds * kRate))));
        auto folder = atomic::Folder::open(rec_dir);
        if (!folder) {
            std::printf("recorder folder failed to open: %s\n", folder.error().display().c_str());
            return 1;
        }
        recording::recorder::Recorder recorder;
        const double wall = seconds(CLOCK_MONOTONIC);
        auto started = recorder.start(*std::move(folder), "Bench", RecordingType::Meeting,
                                      std::make_unique<RealTimeSource>(std::move(slice)), factory);
        if (!started) {
            std::printf("recorder failed to start: %s\n", started.error().display().c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(realtime_seconds));
        auto stopped = recorder.stop();
        const double elapsed = seconds(CLOCK_MONOTONIC) - wall;
        if (!stopped || worker_cpu->recording.load() < 0) {
            std::printf("recording failed\n");
            return 1;
        }
        const double share = 100.0 * worker_cpu->recording.load() / elapsed;
        std::printf("recorder worker, %.1f s in real time:   %.1f ms CPU = %.3f %% of one core (target < 2 %%: %s)\n",
                    elapsed, worker_cpu->recording.load() * 1000, share, share < 2.0 ? "met" : "MISSED");
        std::printf("  counts: encoding and the synced fragments every %u s, on the worker thread\n",
                    recording::encoder::LibavM4aEncoder::kFragmentSeconds);
        std::printf("  leaves out: the capture and mixer threads (a stand-in source feeds it here), the time\n"
                    "  the disk itself spends on the syncs, and the rewrite at the stop, which is once per\n"
                    "  recording: %.1f ms CPU for these %.0f s\n",
                    worker_cpu->finish.load() * 1000, realtime_seconds);
    }

    fs::remove_all(dir);
    return 0;
}
