#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "recording/quick/quick_core.h"

namespace tolvarin::test {

// A core for the quick-record controller: a recording flag that successful
// starts and stops flip, answers the test chooses, and a log of every start,
// stop and reported error. Safe to call from several threads.
class FakeQuickCore final : public quick::QuickCore {
public:
    // One start: with the project and kind given, or (both absent) into the
    // remembered project and kind.
    struct StartCall {
        std::optional<std::string> project;
        std::optional<RecordingType> kind;
        friend bool operator==(const StartCall&, const StartCall&) = default;
    };

    explicit FakeQuickCore(bool recording = false) : recording_(recording) {}

    recording::recorder::RecordingStatus status() const override {
        recording::recorder::RecordingStatus status;
        std::lock_guard lock(mutex_);
        status.recording = recording_;
        return status;
    }

    Result<void> start() override { return do_start(StartCall{}); }
    Result<void> start_with(std::string_view project, RecordingType kind) override {
        return do_start(StartCall{.project = std::string(project), .kind = kind});
    }

    Result<void> stop() override {
        Result<void> answer;
        {
            std::lock_guard lock(mutex_);
            ++stops_;
            answer = stop_answer_;
            if (answer) recording_ = false;
        }
        return answer;
    }

    void app_error(const AppError& error) override {
        std::lock_guard lock(mutex_);
        errors_.push_back(error);
    }

    // What the following starts and stops answer (success at first).
    void answer_starts(Result<void> answer) {
        std::lock_guard lock(mutex_);
        start_answer_ = std::move(answer);
    }
    void answer_stops(Result<void> answer) {
        std::lock_guard lock(mutex_);
        stop_answer_ = std::move(answer);
    }
    void set_recording(bool recording) {
        std::lock_guard lock(mutex_);
        recording_ = recording;
    }

    // Runs inside every start, on the starting thread, after the recording
    // flag took the start's outcome and before the start answers, without
    // the fake's lock: the place where the real core reports its status.
    void set_start_hook(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        start_hook_ = std::move(hook);
    }

    std::vector<StartCall> starts() const {
        std::lock_guard lock(mutex_);
        return starts_;
    }
    int stops() const {
        std::lock_guard lock(mutex_);
        return stops_;
    }
    std::vector<AppError> errors() const {
        std::lock_guard lock(mutex_);
        return errors_;
    }

private:
    Result<void> do_start(StartCall call) {
        Result<void> answer;
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            starts_.push_back(std::move(call));
            answer = start_answer_;
            if (answer) recording_ = true;
            hook = start_hook_;
        }
        if (hook) hook();
        return answer;
    }

    mutable std::mutex mutex_;
    bool recording_;
    Result<void> start_answer_;
    Result<void> stop_answer_;
    std::function<void()> start_hook_;
    std::vector<StartCall> starts_;
    int stops_ = 0;
    std::vector<AppError> errors_;
};

}  // namespace tolvarin::test
