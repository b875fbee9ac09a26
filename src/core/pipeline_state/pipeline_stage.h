#pragma once

#include <optional>
#include <string_view>

namespace tolvarin {

// Where a recording's pipeline job stands.
enum class PipelineStage { Transcribing, Transforming, Done, Failed };

namespace pipeline_state {
using Stage = PipelineStage;
}

constexpr std::string_view pipeline_stage_wire(PipelineStage s) {
    switch (s) {
        case PipelineStage::Transcribing: return "transcribing";
        case PipelineStage::Transforming: return "transforming";
        case PipelineStage::Done: return "done";
        case PipelineStage::Failed: return "failed";
    }
    return "failed";
}

constexpr std::optional<PipelineStage> parse_pipeline_stage(std::string_view s) {
    if (s == "transcribing") return PipelineStage::Transcribing;
    if (s == "transforming") return PipelineStage::Transforming;
    if (s == "done") return PipelineStage::Done;
    if (s == "failed") return PipelineStage::Failed;
    return std::nullopt;
}

}  // namespace tolvarin
