// The start of a recording and the alignment of its two sources, against a
// PulseAudio server of the bench's own (a pipe-fed microphone and a null
// sink whose monitor is the computer's sound), through the parts the core's
// start runs, in its order: opening the microphone and the system sound with
// the product's factories, the mixed source, the recorder with the M4A
// encoder, into a fresh folder.
//
// Click to first sample: from the start's first step (opening the
// microphone) to the first mixed samples reaching the encoder. The first
// round is the first recording of the process; the others are medians.
// Leaves out the hop from the tray's click to the worker thread that calls
// the core, and the core's own bookkeeping around these steps (the settings
// copy, the folder claim, the templates), which touches no sound server.
//
// Skew: one click written into the microphone's pipe and, at the same
// moment, played into the sink with the opposite sign; in the recording the
// two clicks stand apart by the skew of the microphone and the system sound,
// after taking off the player's own latency (reported by the server), which
// a real player has before its sound exists too. Measured on a quiet machine
// and again with every core kept busy by a spinning thread; clicks found on
// one side only (sound that came too late for the mix) are counted apart.
//
//   capture_bench [rounds, default 7]
#include <pulse/simple.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "audio/libav/libav_api.h"
#include "audio/mic/mic_source.h"
#include "audio/mix/mixed_source.h"
#include "audio/system/platform_system_audio.h"
#include "core/files/folder.h"
#include "paired_runs.h"
#include "recording/encoder/platform_default.h"
#include "recording/recorder/recorder.h"
#include "support/pulse_server.h"
#include "support/temp_dir.h"

namespace {

using namespace tolvarin;
using Clock = std::chrono::steady_clock;
namespace enc = recording::encoder;

constexpr int kRate = 48000;

// What the probe encoder saw: when the first samples came, and (while
// `keep` is set) the samples themselves.
struct Probe {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Clock::time_point> first;
    bool keep = false;
    std::vector<float> samples;

    void reset(bool keep_samples) {
        std::lock_guard lock(mutex);
        first.reset();
        keep = keep_samples;
        samples.clear();
    }
    std::optional<Clock::time_point> wait_first(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, limit, [&] { return first.has_value(); });
        return first;
    }
};

// The product's encoder, noting what passes through it.
class ProbeEncoder final : public enc::M4aEncoder {
public:
    ProbeEncoder(enc::M4aEncoderPtr inner, std::shared_ptr<Probe> probe)
        : inner_(std::move(inner)), probe_(std::move(probe)) {}
    Result<void> write(std::span<const float> samples) override {
        if (!samples.empty()) {
            std::lock_guard lock(probe_->mutex);
            if (!probe_->first) {
                probe_->first = Clock::now();
                probe_->changed.notify_all();
            }
            if (probe_->keep) probe_->samples.insert(probe_->samples.end(), samples.begin(), samples.end());
        }
        return inner_->write(samples);
    }
    Result<std::uint64_t> finish() override { return inner_->finish(); }

private:
    enc::M4aEncoderPtr inner_;
    std::shared_ptr<Probe> probe_;
};

double ms_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Writes the microphone's pipe and a playback stream into the sink in step,
// 10 ms at a time; a click goes into both at the same write.
class ClickFeed {
public:
    static constexpr int kPiece = 480;

    ClickFeed(const std::filesystem::path& pipe, const std::string& server, const std::string& sink) {
        fd_ = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, kRate, 1};
        // A buffer long enough that a busy machine never runs it dry: the
        // player's delay, taken off each click, then stays what the server
        // reported at the click's write. (With 20 ms, a busy machine made
        // the player run dry and play its click later than reported.)
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(60'000, &spec));
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(-1);
        int error = 0;
        player_ = pa_simple_new(server.c_str(), "capture_bench", PA_STREAM_PLAYBACK, sink.c_str(), "clicks", &spec,
                                nullptr, &attr, &error);
        if (fd_ < 0 || !player_) return;
        thread_ = std::thread([this] { run(); });
    }
    ~ClickFeed() {
        stop_.store(true);
        if (thread_.joinable()) thread_.join();
        if (player_) pa_simple_free(player_);
        if (fd_ >= 0) close(fd_);
    }
    ClickFeed(const ClickFeed&) = delete;
    ClickFeed& operator=(const ClickFeed&) = delete;

    bool running() const { return thread_.joinable(); }
    void click() { click_.store(true); }
    // Pieces the microphone's pipe refused since the last call: the server
    // did not read it in time, and the microphone lost that sound before
    // any capture could see it.
    int take_refused() { return refused_.exchange(0); }
    // The player's latency at the last click's write, in samples: how much
    // later than the microphone's the system click sounds.
    std::optional<double> last_player_delay() {
        std::lock_guard lock(mutex_);
        return delay_;
    }

private:
    void run() {
        std::vector<float> silence(kPiece, 0.0f), mic_click(kPiece, 0.0f), sys_click(kPiece, 0.0f);
        for (int i = 0; i < 24; ++i) {
            mic_click[i] = 0.8f;
            sys_click[i] = -0.8f;
        }
        auto next = Clock::now();
        while (!stop_.load()) {
            const bool click = click_.exchange(false);
            const auto bytes = static_cast<ssize_t>(kPiece * sizeof(float));
            if (write(fd_, (click ? mic_click : silence).data(), static_cast<std::size_t>(bytes)) != bytes) {
                refused_.fetch_add(1);
            }
            const auto spoken = Clock::now();
            int error = 0;
            const auto& out = click ? sys_click : silence;
            if (pa_simple_write(player_, out.data(), kPiece * sizeof(float), &error) < 0) return;
            if (click) {
                // The latency covers all that is queued, the click's piece
                // included; the click leads its piece. A write that waited
                // for room put the click that much later still.
                const pa_usec_t latency = pa_simple_get_latency(player_, &error);
                const double waited = ms_between(spoken, Clock::now()) * kRate / 1000.0;
                std::lock_guard lock(mutex_);
                delay_ = static_cast<double>(latency) * kRate / 1e6 - kPiece + waited;
            }
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
    }

    int fd_ = -1;
    pa_simple* player_ = nullptr;
    std::atomic<bool> stop_{false};
    std::atomic<bool> click_{false};
    std::atomic<int> refused_{0};
    std::mutex mutex_;
    std::optional<double> delay_;
    std::thread thread_;
};

// The first sample at or past `from` beyond the threshold, in the sign's
// direction.
std::optional<std::size_t> find_click(const std::vector<float>& samples, std::size_t from, float sign) {
    for (std::size_t i = from; i < samples.size(); ++i) {
        if (samples[i] * sign > 0.4f) return i;
    }
    return std::nullopt;
}

// The core's start, from the microphone on: the same factories, the same
// mixer settings, the same recorder.
struct Bench {
    // A system lead of at most 200 ms and a microphone wait of 100 ms.
    static constexpr std::uint32_t kMaxSystemLead = 9600;
    static constexpr std::uint32_t kMicWait = 4800;

    test::TempDir dir;
    std::shared_ptr<Probe> probe = std::make_shared<Probe>();
    enc::EncoderFactory encoder = [inner = enc::platform_default(), probe = probe](
                                      const std::filesystem::path& path,
                                      std::uint32_t rate) -> Result<enc::M4aEncoderPtr> {
        auto made = TRY(inner(path, rate));
        return std::make_unique<ProbeEncoder>(std::move(made), probe);
    };
    recording::recorder::Recorder recorder;
    int folders = 0;

    // Milliseconds spent opening the microphone, opening the system sound,
    // and in the recorder's start, for the last start.
    double steps[3] = {0, 0, 0};

    Result<void> start() {
        const auto t0 = Clock::now();
        auto mic = TRY(audio::mic::MicSource::open_default());
        const auto t1 = Clock::now();
        audio::AudioSourcePtr system;
        if (auto opened = audio::system::open_platform_default()) system = std::move(*opened);
        const auto t2 = Clock::now();
        auto mixed = std::make_unique<audio::mixed::MixedSource>(
            std::make_unique<audio::mic::MicSource>(std::move(mic)), std::move(system), kMaxSystemLead, kMicWait);
        const auto folder = dir / std::to_string(++folders);
        std::filesystem::create_directories(folder);
        auto started = recorder.start(TRY(atomic::Folder::open(folder)), "Bench", RecordingType::Meeting,
                                      std::move(mixed), encoder);
        const auto t3 = Clock::now();
        steps[0] = ms_between(t0, t1);
        steps[1] = ms_between(t1, t2);
        steps[2] = ms_between(t2, t3);
        return started;
    }

    // Milliseconds from the start to the first sample, and to the start's
    // answer.
    std::optional<std::pair<double, double>> one_start() {
        probe->reset(false);
        const auto called = Clock::now();
        auto started = start();
        const auto answered = Clock::now();
        if (!started) {
            std::fprintf(stderr, "start failed: %s\n", started.error().message().c_str());
            return std::nullopt;
        }
        auto first = probe->wait_first(std::chrono::seconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        (void)recorder.stop();
        if (!first) return std::nullopt;
        return std::pair(ms_between(called, *first), ms_between(called, answered));
    }
};

// Keeps every core busy with a spinning thread of normal priority while it
// lives, as a build or a video call beside the recording would.
class BusyCores {
public:
    BusyCores() {
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i) {
            threads_.emplace_back([this] {
                std::uint64_t x = 1;
                while (!stop_.load(std::memory_order_relaxed)) x = x * 6364136223846793005ULL + 1;
                sink_.store(x, std::memory_order_relaxed);
            });
        }
    }
    ~BusyCores() {
        stop_.store(true);
        for (std::thread& t : threads_) t.join();
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sink_{0};
    std::vector<std::thread> threads_;
};

// Every click's skew in milliseconds: where the system click lands against
// the microphone's, less the player's own delay; and the clicks found on one
// side only.
struct Skews {
    std::vector<double> skews;
    int lost = 0;
};

// Records `recordings` times with `clicks` clicks each.
std::optional<Skews> measure_skew(Bench& bench, ClickFeed& feed, int recordings, int clicks) {
    Skews result;
    for (int r = 0; r < recordings; ++r) {
        bench.probe->reset(true);
        if (!bench.start()) return std::nullopt;
        std::vector<double> delays;
        for (int c = 0; c < clicks; ++c) {
            std::this_thread::sleep_for(std::chrono::milliseconds(c == 0 ? 300 : 700));
            feed.click();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            delays.push_back(feed.last_player_delay().value_or(0));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        (void)bench.recorder.stop();
        std::vector<float> samples;
        {
            std::lock_guard lock(bench.probe->mutex);
            samples = std::move(bench.probe->samples);
        }
        // The player's buffer stays full, so its delay is steady; a single
        // reading is off by however long the server took to answer, so the
        // recording's median stands for every click.
        const double delay = tolvarin::bench::median(delays);
        std::size_t at = 0;
        for (std::size_t c = 0; c < delays.size(); ++c) {
            auto mic = find_click(samples, at, 1.0f);
            auto sys = find_click(samples, at, -1.0f);
            if (!mic || !sys) break;
            const double skew_ms = (static_cast<double>(*sys) - static_cast<double>(*mic) - delay) * 1000.0 / kRate;
            // The clicks stand 750 ms apart: two found further apart than
            // that allows belong to different clicks, one side's click lost
            // (sound that came too late for the mix is dropped).
            if (std::fabs(skew_ms) > 300.0) {
                ++result.lost;
                at = std::min(*mic, *sys) + kRate / 10;
                continue;
            }
            if (std::getenv("CAPTURE_BENCH_VERBOSE"))
                std::printf("  click: microphone at %zu, system at %zu, player delay %.0f samples: %+.1f ms\n", *mic,
                            *sys, delay, skew_ms);
            result.skews.push_back(skew_ms);
            at = std::max(*mic, *sys) + kRate / 10;
        }
    }
    if (result.skews.empty()) {
        std::fprintf(stderr, "no click was found in the recordings\n");
        return std::nullopt;
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    av_log_set_level(AV_LOG_ERROR);
    const int rounds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 7;
    if (!test::PulseServer::installed(test::SoundServer::PulseAudio)) {
        std::printf("capture_bench: PulseAudio is not installed; nothing measured\n");
        return 0;
    }
    test::PulseServer server(test::SoundServer::PulseAudio);
    if (!server.ready()) {
        std::fprintf(stderr, "the sound server did not come up:\n%s\n", server.log().c_str());
        return 1;
    }

    // The desktop program loads FFmpeg once its start-up is done, before a
    // first recording can begin; so does the bench.
    {
        const auto begin = std::chrono::steady_clock::now();
        if (auto loaded = audio::libav::libav(); !loaded) {
            std::fprintf(stderr, "%s\n", loaded.error().text().c_str());
            return 1;
        }
        std::printf("FFmpeg loaded in %.1f ms, before the first start (the program does it once idle)\n",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }

    // Click to first sample, with sound on both sources the whole time.
    {
        auto speech = server.feed_microphone(600, 440, 0.3f);
        auto music = server.play_tone(600, 660, 0.3f);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        Bench bench;
        std::vector<double> first_sample, answer;
        std::optional<std::pair<double, double>> cold;
        for (int i = 0; i < rounds; ++i) {
            auto r = bench.one_start();
            if (!r) {
                std::fprintf(stderr, "no samples reached the encoder\n");
                return 1;
            }
            if (i == 0) {
                cold = r;
                std::printf("first start: microphone opened in %.1f ms, system sound in %.1f ms, recorder started in "
                            "%.1f ms\n",
                            bench.steps[0], bench.steps[1], bench.steps[2]);
                continue;
            }
            first_sample.push_back(r->first);
            answer.push_back(r->second);
        }
        std::printf("click to first sample, first recording of the process:         %8.1f ms (start answered "
                    "after %.1f ms)\n",
                    cold->first, cold->second);
        std::printf("click to first sample, later recordings:                        %8.1f ms (start answered "
                    "after %.1f ms) (median of %d)\n",
                    tolvarin::bench::median(first_sample), tolvarin::bench::median(answer), rounds - 1);
        std::fflush(stdout);
    }

    // Skew: a few recordings, several clicks each, on a quiet machine and
    // with every core kept busy by a spinning thread of normal priority.
    {
        ClickFeed feed(server.microphone_pipe(), server.server_address(), test::PulseServer::kSink);
        if (!feed.running()) {
            std::fprintf(stderr, "could not feed the clicks\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Bench bench;
        for (const bool loaded : {false, true}) {
            std::optional<BusyCores> busy;
            if (loaded) busy.emplace();
            const int recordings = std::max(3, rounds / 2);
            (void)feed.take_refused();
            auto measured = measure_skew(bench, feed, recordings, 6);
            const int refused = feed.take_refused();
            if (!measured) return 1;
            const std::vector<double>& skews = measured->skews;
            std::vector<double> magnitudes;
            for (double s : skews) magnitudes.push_back(std::fabs(s));
            std::printf("skew, system sound after the microphone, %s: median %+.1f ms, largest |skew| %.1f ms "
                        "(%zu clicks in %d recordings, %d found on one side only; the player's own latency, its "
                        "median in each recording, taken off; %d pieces of 10 ms lost in the microphone's pipe)\n",
                        loaded ? "every core busy" : "quiet machine  ", tolvarin::bench::median(skews),
                        *std::max_element(magnitudes.begin(), magnitudes.end()), skews.size(), recordings,
                        measured->lost, refused);
            std::fflush(stdout);
        }
    }
    std::printf("leaves out: the tray's hop to the thread that calls the core, the core's bookkeeping; counts: "
                "opening both sources, the encoder's set-up, the mixer\n");
    return 0;
}
