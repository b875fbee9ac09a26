#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "audio/audio_source.h"
#include "recording/encoder/m4a_encoder.h"
#include "support/temp_dir.h"

namespace tolvarin::test {

// What a scripted source was asked to do, shared with the test.
struct SourceLog {
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
};

// A source that sends its blocks from a thread of its own, as the mixer
// does. It then either keeps its sender until stopped, or drops it at once,
// which is how a lost microphone looks to the recorder.
class ScriptedSource final : public audio::AudioSource {
public:
    struct Script {
        std::uint32_t rate = 48000;
        std::vector<audio::Block> blocks;
        bool ends_on_its_own = false;
        std::optional<AppError> start_error;
        audio::Capture capture = audio::Capture::MicSystem;
    };

    ScriptedSource(Script script, std::shared_ptr<SourceLog> log) : script_(std::move(script)), log_(std::move(log)) {}
    ~ScriptedSource() override { stop(); }

    audio::AudioFormat format() const override { return {script_.rate, 1}; }
    audio::Capture capture() const override { return script_.capture; }

    Result<void> start(audio::BlockSender sender) override {
        ++log_->starts;
        if (script_.start_error) return fail(*script_.start_error);
        thread_ = std::thread([this, sender = std::move(sender)]() mutable {
            for (audio::Block& block : script_.blocks) {
                if (!sender.send(std::move(block))) break;  // the recorder is gone
            }
            if (script_.ends_on_its_own) return;
            std::unique_lock lock(mutex_);
            stopped_cv_.wait(lock, [&] { return stopping_; });
        });
        return {};
    }

    void stop() override {
        if (!thread_.joinable()) return;
        ++log_->stops;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        stopped_cv_.notify_all();
        thread_.join();
    }

private:
    Script script_;
    std::shared_ptr<SourceLog> log_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable stopped_cv_;
    bool stopping_ = false;
};

// What a fake encoder received, shared with the test.
struct EncoderLog {
    std::mutex mutex;
    std::vector<float> samples;
    int writes = 0;
    bool finished = false;
};

// An encoder that keeps the samples in memory and fails where told. Its
// factory creates the partial file, as a real encoder would.
class FakeEncoder final : public recording::encoder::M4aEncoder {
public:
    struct Faults {
        std::optional<int> fail_write;  // the write number (from 1) that fails
        bool fail_finish = false;
        bool throw_on_write = false;
    };

    FakeEncoder(Faults faults, std::shared_ptr<EncoderLog> log) : faults_(faults), log_(std::move(log)) {}

    Result<void> write(std::span<const float> samples) override {
        if (faults_.throw_on_write) throw std::runtime_error("encoder bug");
        std::lock_guard lock(log_->mutex);
        if (faults_.fail_write && ++log_->writes == *faults_.fail_write) {
            return fail(AppError(AppError::Kind::Encoder, "write failed"));
        }
        log_->samples.insert(log_->samples.end(), samples.begin(), samples.end());
        return {};
    }

    Result<std::uint64_t> finish() override {
        std::lock_guard lock(log_->mutex);
        log_->finished = true;
        if (faults_.fail_finish) return fail(AppError(AppError::Kind::Encoder, "finish failed"));
        return log_->samples.size();
    }

    static recording::encoder::EncoderFactory factory(Faults faults, std::shared_ptr<EncoderLog> log) {
        return [faults, log](const std::filesystem::path& path, std::uint32_t) -> Result<recording::encoder::M4aEncoderPtr> {
            write_file(path, "partial");
            return std::make_unique<FakeEncoder>(faults, log);
        };
    }

private:
    Faults faults_;
    std::shared_ptr<EncoderLog> log_;
};

}  // namespace tolvarin::test
