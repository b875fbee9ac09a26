#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "audio/audio_source.h"
#include "core/error/result.h"
#include "core/files/folder.h"
#include "core/settings/recording_type.h"
#include "recording/encoder/m4a_encoder.h"
#include "recording/recorder/recording_status.h"

namespace tolvarin::recording::recorder {

inline constexpr std::string_view kPartialName = "audio.m4a.partial";
inline constexpr std::string_view kAudioName = "audio.m4a";
// Blocks waiting between the source and the encoder; a full channel makes
// the source's producer wait.
inline constexpr std::size_t kChannelCapacity = 64;
inline constexpr const char* kWorkerPanicked = "encoder thread panicked";

// Called once, on the worker thread, when the source's input ended without a
// stop (the microphone was lost).
using OnEnd = std::move_only_function<void()>;

// Turns a running audio source into the audio.m4a of a recording folder. A
// worker thread encodes every block into audio.m4a.partial and renames it to
// audio.m4a once the input has ended. Not synchronised: the core calls it
// under its recorder mutex.
class Recorder {
public:
    Recorder() = default;
    // A recording still running is stopped and its result dropped.
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // `folder` is the recording's folder, opened already (below the library,
    // by the claim); `source` has not been started. The partial file is
    // made, finished and renamed in that folder and the encoder given a path
    // into it (Folder::via), so the recording stays there whatever its path
    // leads to meanwhile. The encoder is set up on the worker while the
    // source starts. On failure a source that did start is stopped again,
    // the source is destroyed, and no audio file is left behind.
    Result<void> start(atomic::Folder folder, std::string project, RecordingType kind, audio::AudioSourcePtr source,
                       const encoder::EncoderFactory& make_encoder, OnEnd on_end = {});

    // Stops the source, waits for the worker and answers the path of the
    // finished audio.m4a. On an error the partial file stays for recovery.
    Result<std::filesystem::path> stop();

    RecordingStatus status() const;
    // The full path of the running recording's folder, the path of the
    // folder given to start; nothing when idle.
    std::optional<std::filesystem::path> dir() const;
    // The running recording's folder as start got it, for whoever writes
    // into the recording meanwhile (a screenshot): it stays open as long as
    // they hold it. Null when idle.
    std::shared_ptr<const atomic::Folder> folder() const;

private:
    struct Recording {
        std::thread worker;
        // Set by the worker before it ends; empty when it ended by an exception.
        std::shared_ptr<std::optional<Result<void>>> outcome;
        std::string project;
        std::shared_ptr<const atomic::Folder> folder;
        std::chrono::steady_clock::time_point started;
        audio::AudioSourcePtr source;
        std::shared_ptr<std::atomic<bool>> stop_requested;
        RecordingType kind;
    };

    std::optional<Recording> state_;
};

// The worker's body: encodes every block until the channel ends, then
// finishes the encoder and renames the partial file to audio.m4a, syncing
// the folder. The first write error ends the loop. On a write, finish or
// rename error the partial file stays, for recovery to save what it holds; a
// failed rename is the system's error.
Result<void> run_worker(audio::BlockReceiver receiver, encoder::M4aEncoderPtr encoder, const atomic::Folder& dir);

}  // namespace tolvarin::recording::recorder
