#pragma once

#include <optional>
#include <string>

#include "core/pipeline_state/pipeline_state.h"
#include "core/platform/clock.h"
#include "pipeline/job/pipeline_job.h"

namespace tolvarin::pipeline {

// The local date and time, "%Y-%m-%dT%H:%M:%S" (seconds, no fraction, no
// zone): the updatedAt of every pipeline.json a job writes. Taken from the
// clock the caller passes so that tests can pin it.
std::string now_stamp(const Clock& clock);

// The state with its language replaced (absent stays absent).
PipelineState with_language(PipelineState state, const std::optional<std::string>& language);

// A fresh state of the job's kind at `stage`, without error, stamped now.
PipelineState job_state(const PipelineJob& job, PipelineStage stage, std::optional<std::string> output,
                        std::optional<std::string> language, const Clock& clock);

}  // namespace tolvarin::pipeline
