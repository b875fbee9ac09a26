#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/event_sink.h"

namespace tolvarin::test {

// Keeps every report it is given, in order, for the test to look at. A test
// can also run a hook inside each call, to look at the core from within the
// sink as the shell's sink would.
class RecordingEventSink final : public EventSink {
public:
    struct StatusReport {
        recording::recorder::RecordingStatus status;
        Settings settings;
    };

    // Which operation a call was, in call order across all six.
    enum class Call { Status, AppError, Pipeline, WhisperDownload, WriterDownload, Level };

    void status(const recording::recorder::RecordingStatus& status, const Settings& settings) override {
        run_hook();
        record(Call::Status, [&] { statuses_.push_back({status, settings}); });
    }
    void app_error(const AppError& error) override {
        run_hook();
        record(Call::AppError, [&] { errors_.push_back(error); });
    }
    void pipeline(const pipeline::PipelineStatus& status) override {
        run_hook();
        record(Call::Pipeline, [&] { pipelines_.push_back(status); });
    }
    void whisper_download(const whisper_model::WhisperDownloadEvent& event) override {
        run_hook();
        record(Call::WhisperDownload, [&] { whisper_downloads_.push_back(event); });
    }
    void writer_download(const whisper_model::WhisperDownloadEvent& event) override {
        run_hook();
        record(Call::WriterDownload, [&] { writer_downloads_.push_back(event); });
    }
    void level(const audio::level::RecordingLevel& level) override {
        run_hook();
        record(Call::Level, [&] { levels_.push_back(level); });
    }

    // Runs at the start of every call, on the calling thread, without the
    // sink's own lock.
    void set_hook(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        hook_ = std::move(hook);
    }

    std::vector<Call> calls() const { return copy(calls_); }
    std::vector<StatusReport> statuses() const { return copy(statuses_); }
    std::vector<AppError> errors() const { return copy(errors_); }
    std::vector<pipeline::PipelineStatus> pipelines() const { return copy(pipelines_); }
    std::vector<whisper_model::WhisperDownloadEvent> whisper_downloads() const { return copy(whisper_downloads_); }
    std::vector<whisper_model::WhisperDownloadEvent> writer_downloads() const { return copy(writer_downloads_); }
    std::vector<audio::level::RecordingLevel> levels() const { return copy(levels_); }

    // Waits until `done` answers true, asking it again after every call that
    // arrives. False when the limit passed first. `done` may read the sink.
    bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (true) {
            std::size_t seen = 0;
            {
                std::lock_guard lock(mutex_);
                seen = calls_.size();
            }
            if (done()) return true;
            std::unique_lock lock(mutex_);
            if (!changed_.wait_until(lock, deadline, [&] { return calls_.size() != seen; })) return done();
        }
    }

private:
    void run_hook() {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            hook = hook_;
        }
        if (hook) hook();
    }

    template <class F>
    void record(Call call, F&& keep) {
        {
            std::lock_guard lock(mutex_);
            keep();
            calls_.push_back(call);
        }
        changed_.notify_all();
    }

    template <class T>
    T copy(const T& list) const {
        std::lock_guard lock(mutex_);
        return list;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> hook_;
    std::vector<Call> calls_;
    std::vector<StatusReport> statuses_;
    std::vector<AppError> errors_;
    std::vector<pipeline::PipelineStatus> pipelines_;
    std::vector<whisper_model::WhisperDownloadEvent> whisper_downloads_;
    std::vector<whisper_model::WhisperDownloadEvent> writer_downloads_;
    std::vector<audio::level::RecordingLevel> levels_;
};

}  // namespace tolvarin::test
