#pragma once

#include "audio/level/recording_level.h"
#include "core/error/app_error.h"
#include "core/settings/settings.h"
#include "pipeline/job/pipeline_status.h"
#include "pipeline/models/model_status.h"
#include "recording/recorder/recording_status.h"

namespace tolvarin {

// How the core tells the user interface what changed. The shell turns the six
// operations into the events recording-status, app-error, pipeline-status,
// whisper-download, writer-download and recording-level. Every operation may
// be called from any thread and never fails. The core calls none of them
// while it holds one of its locks.
class EventSink {
public:
    virtual ~EventSink() = default;

    // The recorder's state with the current settings; sent by AppCore::report.
    virtual void status(const recording::recorder::RecordingStatus& status, const Settings& settings) = 0;
    // A failure that no command answers: capture loss, a job that could not be
    // queued after a stop, a last project that could not be saved, a
    // recording that goes on with the microphone only.
    virtual void app_error(const AppError& error) = 0;
    virtual void pipeline(const pipeline::PipelineStatus& status) = 0;
    // Progress of the transcription model download.
    virtual void whisper_download(const whisper_model::WhisperDownloadEvent& event) = 0;
    // Progress of the writing model download.
    virtual void writer_download(const whisper_model::WhisperDownloadEvent& event) = 0;
    virtual void level(const audio::level::RecordingLevel& level) = 0;
};

}  // namespace tolvarin
