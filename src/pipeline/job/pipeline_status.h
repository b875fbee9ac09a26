#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "core/json/json.h"
#include "core/json/wire_fields.h"
#include "core/pipeline_state/pipeline_stage.h"
#include "pipeline/job/pipeline_job.h"

namespace tolvarin::pipeline {

// Transcription progress: `index` of `total` chunks are done (1 once the
// first one is).
struct ChunkProgress {
    std::size_t index = 0;
    std::size_t total = 0;

    friend bool operator==(const ChunkProgress&, const ChunkProgress&) = default;
};

constexpr auto wire_fields(std::type_identity<ChunkProgress>) {
    return std::tuple{
        json::field("index", &ChunkProgress::index, json::kPointerWidth),
        json::field("total", &ChunkProgress::total, json::kPointerWidth),
    };
}

// The progress of one pipeline job: the payload of the pipeline-status event.
// A plain value, so the tray can keep the last one.
struct PipelineStatus {
    std::string project;
    std::string folder;  // recording folder name
    PipelineStage stage = PipelineStage::Transcribing;
    std::optional<ChunkProgress> chunk;         // only in progress reports while transcribing
    std::optional<std::string> output;          // "summary.md" or "prompt.md", from transforming on
    std::optional<std::string> error_code;      // only when failed
    std::optional<std::string> error_message;   // redacted; only when failed

    friend bool operator==(const PipelineStatus&, const PipelineStatus&) = default;
};

constexpr auto wire_fields(std::type_identity<PipelineStatus>) {
    return std::tuple{
        json::field("project", &PipelineStatus::project),
        json::field("folder", &PipelineStatus::folder),
        json::field("stage", &PipelineStatus::stage),
        json::field("chunk", &PipelineStatus::chunk),
        json::field("output", &PipelineStatus::output),
        json::field("errorCode", &PipelineStatus::error_code),
        json::field("errorMessage", &PipelineStatus::error_message),
    };
}

// The job's project and folder at `stage`, every optional member absent.
PipelineStatus status(const PipelineJob& job, PipelineStage stage);

// {"index","total"}
json::Json to_json(const ChunkProgress& chunk);
// {"project","folder","stage","chunk","output","errorCode","errorMessage"},
// in this order, every member present, absent values as null.
json::Json to_json(const PipelineStatus& status);

}  // namespace tolvarin::pipeline
