// How much faster than real time the resampler and the mixer run on one
// core. Each iteration processes one second of mono input in 10 ms blocks;
// "x_realtime" is seconds of audio per second of this thread's CPU time.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "audio/mix/mixer.h"
#include "audio/resample/linear_resampler.h"

namespace {

using tolvarin::audio::mixer::Mixer;
using tolvarin::audio::resample::LinearResampler;

constexpr std::uint32_t kInputRate = 48000;
constexpr std::size_t kBlock = 480;

std::vector<float> one_second_of_tone(std::uint32_t rate, float amplitude) {
    std::vector<float> samples(rate);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        samples[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) /
                                                             static_cast<double>(rate)));
    }
    return samples;
}

// CPU time of this thread: the work runs on one core, whatever else the
// machine is doing.
double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Each iteration is one second of audio.
void report_realtime(benchmark::State& state, double busy_seconds) {
    if (busy_seconds > 0.0) {
        state.counters["x_realtime"] = static_cast<double>(state.iterations()) / busy_seconds;
    }
}

void BM_Resample(benchmark::State& state) {
    const auto to_rate = static_cast<std::uint32_t>(state.range(0));
    const std::vector<float> input = one_second_of_tone(kInputRate, 0.5f);
    auto resampler = LinearResampler::create(kInputRate, to_rate);
    if (!resampler) {
        state.SkipWithError("resampler refused the rates");
        return;
    }
    std::vector<float> output;
    output.reserve(to_rate + kBlock);
    double busy = 0.0;
    for (auto _ : state) {
        const double begin = thread_seconds();
        output.clear();
        for (std::size_t at = 0; at < input.size(); at += kBlock) {
            resampler->process({input.data() + at, kBlock}, output);
        }
        benchmark::DoNotOptimize(output.data());
        busy += thread_seconds() - begin;
    }
    report_realtime(state, busy);
}
BENCHMARK(BM_Resample)->Arg(16000)->Arg(48000)->ArgName("to_rate");

// Both lanes fed block by block and drained after every block, as the mixer
// thread does, into the 48 kHz mix. The two tones sum above the soft clip's
// threshold for much of each period, the costly case.
void BM_Mix(benchmark::State& state) {
    const auto mic_rate = static_cast<std::uint32_t>(state.range(0));
    const std::vector<float> mic = one_second_of_tone(mic_rate, 0.6f);
    const std::vector<float> system = one_second_of_tone(kInputRate, 0.6f);
    auto mixer = Mixer::create(mic_rate, true, kInputRate, 9600, 4800);
    if (!mixer) {
        state.SkipWithError("mixer refused the rates");
        return;
    }
    const std::size_t mic_block = mic_rate / 100;
    std::vector<float> output;
    output.reserve(2 * kInputRate);
    double busy = 0.0;
    for (auto _ : state) {
        const double begin = thread_seconds();
        output.clear();
        for (std::size_t block = 0; block < 100; ++block) {
            mixer->feed_mic({mic.data() + block * mic_block, mic_block});
            mixer->feed_system({system.data() + block * kBlock, kBlock});
            mixer->drain(output);
        }
        benchmark::DoNotOptimize(output.data());
        busy += thread_seconds() - begin;
    }
    report_realtime(state, busy);
}
BENCHMARK(BM_Mix)->Arg(48000)->Arg(44100)->ArgName("mic_rate");

}  // namespace
