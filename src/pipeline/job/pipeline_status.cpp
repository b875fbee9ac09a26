#include "pipeline/job/pipeline_status.h"

namespace tolvarin::pipeline {

PipelineStatus status(const PipelineJob& job, PipelineStage stage) {
    PipelineStatus out;
    out.project = job.project;
    out.folder = job.folder;
    out.stage = stage;
    return out;
}

json::Json to_json(const ChunkProgress& chunk) {
    json::Json out = json::Json::object();
    out["index"] = chunk.index;
    out["total"] = chunk.total;
    return out;
}

json::Json to_json(const PipelineStatus& s) {
    json::Json out = json::Json::object();
    out["project"] = s.project;
    out["folder"] = s.folder;
    out["stage"] = pipeline_stage_wire(s.stage);
    out["chunk"] = s.chunk ? to_json(*s.chunk) : json::Json(nullptr);
    out["output"] = json::or_null(s.output);
    out["errorCode"] = json::or_null(s.error_code);
    out["errorMessage"] = json::or_null(s.error_message);
    return out;
}

}  // namespace tolvarin::pipeline
