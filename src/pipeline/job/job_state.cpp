/*
 * Builds the state values that a run stores as pipeline.json, without touching a file itself. The
 * run moves a returned state on to a later stage, or adds the error fields, before it writes it.
 */
#include "pipeline/job/job_state.h"

#include <utility>

namespace tolvarin::pipeline {

std::string now_stamp(const Clock& clock) { return format_local(clock.now_local(), "%Y-%m-%dT%H:%M:%S"); }

PipelineState with_language(PipelineState state, const std::optional<std::string>& language) {
    // Only the language changes; updated_at keeps its old stamp.
    state.language = language;
    return state;
}

PipelineState job_state(const PipelineJob& job, PipelineStage stage, std::optional<std::string> output,
                        std::optional<std::string> language, const Clock& clock) {
    return PipelineState{
        .version = 1,
        .kind = job.kind,
        .stage = stage,
        .error_code = std::nullopt,
        .error_message = std::nullopt,
        .output = std::move(output),
        .language = std::move(language),
        .updated_at = now_stamp(clock),
    };
}

}  // namespace tolvarin::pipeline
