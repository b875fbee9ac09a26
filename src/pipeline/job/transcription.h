#pragma once

#include <optional>
#include <string>

#include "core/error/result.h"
#include "core/files/folder.h"
#include "pipeline/job/pipeline_job.h"
#include "pipeline/job/run_context.h"

namespace tolvarin::pipeline {

// A transcript just made from the recording's audio.
struct MadeTranscript {
    // Without the heading; what the writer gets.
    std::string body;
    // The engine's language when it reports one, else the requested one.
    std::string language;
};

// Splits audio.m4a into chunks (also at the screenshots' times when they are
// placed inline), transcribes them with progress reports and writes
// transcript.md, all in the opened recording folder. Records the transcribing
// stage first, with `run_language`.
Result<MadeTranscript> make_transcript(const PipelineJob& job, const RunContext& ctx, const atomic::Folder& folder,
                                       const RunKeys& keys, const std::optional<std::string>& run_language);

}  // namespace tolvarin::pipeline
