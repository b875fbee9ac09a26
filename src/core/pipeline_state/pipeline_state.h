#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/result.h"
#include "core/files/folder.h"
#include "core/json/json.h"
#include "core/pipeline_state/pipeline_stage.h"
#include "core/settings/recording_type.h"

namespace tolvarin {

// The content of a recording folder's pipeline.json, members in file order.
struct PipelineState {
    std::uint32_t version = 1;
    RecordingType kind = RecordingType::Meeting;
    PipelineStage stage = PipelineStage::Transcribing;
    std::optional<std::string> error_code;
    std::optional<std::string> error_message;
    // The written document's file name: summary.md or prompt.md.
    std::optional<std::string> output;
    // The transcript's language code.
    std::optional<std::string> language;
    // Local time of the write, "%Y-%m-%dT%H:%M:%S", without zone.
    std::string updated_at;

    friend bool operator==(const PipelineState&, const PipelineState&) = default;
};

namespace pipeline_state {

inline constexpr std::string_view kFileName = "pipeline.json";

// The record with camelCase members in file order; errorCode, errorMessage
// and output are null when absent, language is left out when absent.
json::Json to_json(const PipelineState& state);

// The bytes of pipeline.json: the pretty form of to_json.
std::string encode(const PipelineState& state);

// Reads a pipeline.json text. Nothing when it is not one JSON object, holds a
// key twice, lacks version, kind, stage or updatedAt, or has a member of the
// wrong type or an unknown kind or stage. Unknown members are ignored, and
// any version number is accepted.
std::optional<PipelineState> decode(std::string_view text);

// The folder's pipeline state; nothing on any read or parse failure.
std::optional<PipelineState> read_state(const std::filesystem::path& folder);

// Writes pipeline.json into the folder atomically. A folder that is gone
// fails with its system error, one that is a symbolic link with "symlink".
Result<void> write_state(const std::filesystem::path& folder, const PipelineState& state);

// Writes pipeline.json into the opened folder, wherever its path leads by
// now. A path that leads nowhere any more (the folder was moved to the Trash
// while its job ran) still fails with its system error, as above.
Result<void> write_state(const atomic::Folder& folder, const PipelineState& state);

}  // namespace pipeline_state
}  // namespace tolvarin
