/*
 * Ties each stage of a pipeline job to its lower-case spelling in pipeline.json, which encode
 * writes and decode reads back.
 */
#pragma once

#include <optional>
#include <string_view>

#include "core/json/wire_fields.h"

namespace tolvarin {

// Where a recording's pipeline job stands.
enum class PipelineStage { Transcribing, Transforming, Done, Failed };

constexpr auto wire_variants(std::type_identity<PipelineStage>) {
    return std::array<json::Variant<PipelineStage>, 4>{{
        {PipelineStage::Transcribing, "transcribing"},
        {PipelineStage::Transforming, "transforming"},
        {PipelineStage::Done, "done"},
        {PipelineStage::Failed, "failed"},
    }};
}

namespace pipeline_state {
using Stage = PipelineStage;
}

constexpr std::string_view pipeline_stage_wire(PipelineStage s) {
    return json::wire_name(s);
}

// When this gives nothing, decode rejects the whole pipeline.json, so changing a spelling makes
// files already written with it unreadable.
constexpr std::optional<PipelineStage> parse_pipeline_stage(std::string_view s) {
    return json::wire_parse<PipelineStage>(s);
}

}  // namespace tolvarin
