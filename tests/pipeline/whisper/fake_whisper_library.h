#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pipeline/whisper/whisper_library.h"

// Stand-ins for whisper.cpp behind the transcriber's seam: a GPU that fails,
// a detector whose answer the test picks, and a record of every call.
namespace tolvarin::test {

using pipeline::whisper::DecodeOptions;

struct WhisperCalls {
    std::vector<std::vector<float>> detected;  // the samples of each detection
    struct Transcribed {
        std::vector<float> samples;
        DecodeOptions options;
    };
    std::vector<Transcribed> transcribed;
    int states = 0;
};

struct FakeWhisperScript {
    int state_error = 0;  // new_state fails with this code when not 0
    std::function<std::expected<std::optional<std::string>, int>(std::span<const float>)> detect =
        [](std::span<const float>) { return std::optional<std::string>("en"); };
    std::function<std::expected<std::vector<std::string>, int>(std::span<const float>, const DecodeOptions&)>
        transcribe = [](std::span<const float>, const DecodeOptions&) {
            return std::vector<std::string>{" text "};
        };
};

class FakeWhisperState final : public pipeline::whisper::State {
public:
    FakeWhisperState(std::shared_ptr<FakeWhisperScript> script, std::shared_ptr<WhisperCalls> calls)
        : script_(std::move(script)), calls_(std::move(calls)) {}

    std::expected<std::optional<std::string>, int> detect_language(std::span<const float> samples, int) override {
        calls_->detected.emplace_back(samples.begin(), samples.end());
        return script_->detect(samples);
    }

    std::expected<std::vector<std::string>, int> transcribe(std::span<const float> samples,
                                                            const DecodeOptions& options) override {
        calls_->transcribed.push_back({{samples.begin(), samples.end()}, options});
        return script_->transcribe(samples, options);
    }

private:
    std::shared_ptr<FakeWhisperScript> script_;
    std::shared_ptr<WhisperCalls> calls_;
};

class FakeWhisperContext final : public pipeline::whisper::Context {
public:
    explicit FakeWhisperContext(FakeWhisperScript script = {})
        : script_(std::make_shared<FakeWhisperScript>(std::move(script))), calls_(std::make_shared<WhisperCalls>()) {}

    std::expected<std::unique_ptr<pipeline::whisper::State>, int> new_state() override {
        ++calls_->states;
        if (script_->state_error != 0) return std::unexpected(script_->state_error);
        return std::make_unique<FakeWhisperState>(script_, calls_);
    }

    const WhisperCalls& calls() const { return *calls_; }

private:
    std::shared_ptr<FakeWhisperScript> script_;
    std::shared_ptr<WhisperCalls> calls_;
};

// A voice-activity detector that reports the same segments for every piece,
// or fails. The parameters of each call go to `params` (the detector itself
// lives as long as the transcriber that loaded it).
class FakeVad final : public pipeline::whisper::VadContext {
public:
    explicit FakeVad(std::optional<std::vector<pipeline::whisper::SpeechSegment>> segments,
                     std::vector<pipeline::whisper::VadParams>* params = nullptr)
        : segments_(std::move(segments)), params_(params) {}

    std::optional<std::vector<pipeline::whisper::SpeechSegment>> speech_segments(
        std::span<const float>, const pipeline::whisper::VadParams& params) override {
        if (params_) params_->push_back(params);
        return segments_;
    }

private:
    std::optional<std::vector<pipeline::whisper::SpeechSegment>> segments_;
    std::vector<pipeline::whisper::VadParams>* params_;
};

// A library whose loads are scripted per GPU use and recorded.
struct FakeLoads {
    struct Load {
        std::filesystem::path model;
        bool use_gpu;
    };
    std::vector<Load> loads;
    std::vector<std::pair<std::filesystem::path, int>> vad_loads;
};

}  // namespace tolvarin::test
