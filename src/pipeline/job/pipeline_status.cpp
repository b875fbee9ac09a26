/*
 * Starts a progress report for a job and turns reports into JSON; the run fills in chunk, output
 * or error fields in between.
 */
#include "pipeline/job/pipeline_status.h"

#include "core/json/wire_value.h"

namespace tolvarin::pipeline {

PipelineStatus status(const PipelineJob& job, PipelineStage stage) {
    PipelineStatus out;
    out.project = job.project;
    out.folder = job.folder;
    out.stage = stage;
    return out;
}

json::Json to_json(const ChunkProgress& chunk) {
    return json::to_value(chunk);
}

json::Json to_json(const PipelineStatus& s) {
    return json::to_value(s);
}

}  // namespace tolvarin::pipeline
