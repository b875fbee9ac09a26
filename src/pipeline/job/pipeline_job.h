#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/settings/recording_type.h"

namespace tolvarin::pipeline {

// One queued job: the recording folder root/project/folder to turn into a
// transcript and a document. Built by the job queue, only read by the run.
struct PipelineJob {
    std::filesystem::path root;
    std::string project;
    std::string folder;
    // Present only for a re-transcription in a chosen language ("auto" or a
    // language code); it also forbids reusing transcript.md.
    std::optional<std::string> language;
    // Chooses the template and the output file.
    RecordingType kind = RecordingType::Meeting;

    friend bool operator==(const PipelineJob&, const PipelineJob&) = default;
};

}  // namespace tolvarin::pipeline
