// Records into a recording folder with the real recorder and encoder from a
// source that plays a sound file in real time, over and over, until the
// process is killed. Tests kill it to leave a recording cut off by a crash.
//
//   record_until_killed FOLDER SAMPLES
//
// SAMPLES holds raw 32-bit float mono samples at 48 kHz. Prints "recording MS"
// once the recorder runs, MS being how long its start took: the source
// captures from the beginning of the start, so that time is recorded too.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "audio/audio_source.h"
#include "core/files/folder.h"
#include "recording/encoder/platform_default.h"
#include "recording/recorder/recorder.h"

namespace {

using namespace tolvarin;
constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBlock = 480;  // 10 ms, as the capture delivers

class LoopingSource final : public audio::AudioSource {
public:
    explicit LoopingSource(std::vector<float> samples) : samples_(std::move(samples)) {}
    ~LoopingSource() override { stop(); }

    audio::AudioFormat format() const override { return {kRate, 1}; }

    Result<void> start(audio::BlockSender sender) override {
        thread_ = std::thread([this, sender = std::move(sender)]() mutable {
            auto next = std::chrono::steady_clock::now();
            std::size_t at = 0;
            while (!stop_) {
                audio::Block block(kBlock);
                for (float& v : block) {
                    v = samples_[at];
                    at = (at + 1) % samples_.size();
                }
                if (!sender.send(std::move(block))) return;
                next += std::chrono::milliseconds(10);
                std::this_thread::sleep_until(next);
            }
        });
        return {};
    }

    void stop() override {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    std::vector<float> samples_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: record_until_killed FOLDER SAMPLES\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    if (samples.empty()) {
        std::fprintf(stderr, "no samples in %s\n", argv[2]);
        return 2;
    }

    auto folder = atomic::Folder::open(argv[1]);
    if (!folder) {
        std::fprintf(stderr, "%s\n", folder.error().display().c_str());
        return 1;
    }
    recording::recorder::Recorder recorder;
    const auto asked = std::chrono::steady_clock::now();
    auto started = recorder.start(*std::move(folder), "Crash", RecordingType::Meeting,
                                  std::make_unique<LoopingSource>(std::move(samples)),
                                  recording::encoder::platform_default());
    if (!started) {
        std::fprintf(stderr, "%s\n", started.error().display().c_str());
        return 1;
    }
    const auto took = std::chrono::steady_clock::now() - asked;
    std::printf("recording %lld\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    std::fflush(stdout);
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(60));
}
