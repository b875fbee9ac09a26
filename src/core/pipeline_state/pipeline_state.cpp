#include "core/pipeline_state/pipeline_state.h"

#include <sys/stat.h>

#include <cerrno>
#include <limits>

#include "core/files/atomic.h"
#include "core/files/folder.h"

namespace tolvarin::pipeline_state {
namespace {

using json::Json;

// An optional text member: absent and null are both "none"; any other type
// spoils the file.
bool read_optional_text(const Json& obj, const char* key, std::optional<std::string>& out) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

const std::string* required_text(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

}  // namespace

json::Json to_json(const PipelineState& state) {
    Json j = Json::object();
    j["version"] = state.version;
    j["kind"] = recording_type_wire(state.kind);
    j["stage"] = pipeline_stage_wire(state.stage);
    j["errorCode"] = json::or_null(state.error_code);
    j["errorMessage"] = json::or_null(state.error_message);
    j["output"] = json::or_null(state.output);
    if (state.language) j["language"] = *state.language;
    j["updatedAt"] = state.updated_at;
    return j;
}

// The JSON writer replaces bytes that are not UTF-8 instead of failing, so
// encoding cannot fail.
std::string encode(const PipelineState& state) { return json::dump_pretty(to_json(state)); }

std::optional<PipelineState> decode(std::string_view text) {
    std::optional<Json> parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const Json& obj = *parsed;

    PipelineState state;
    // Negative numbers parse as signed and fractions as floats: neither is a
    // version.
    auto version = obj.find("version");
    if (version == obj.end() || !version->is_number_unsigned()) return std::nullopt;
    auto v = version->get<std::uint64_t>();
    if (v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    state.version = static_cast<std::uint32_t>(v);

    const std::string* kind = required_text(obj, "kind");
    if (!kind) return std::nullopt;
    std::optional<RecordingType> parsed_kind = parse_recording_type(*kind);
    if (!parsed_kind) return std::nullopt;
    state.kind = *parsed_kind;

    const std::string* stage = required_text(obj, "stage");
    if (!stage) return std::nullopt;
    std::optional<PipelineStage> parsed_stage = parse_pipeline_stage(*stage);
    if (!parsed_stage) return std::nullopt;
    state.stage = *parsed_stage;

    if (!read_optional_text(obj, "errorCode", state.error_code)) return std::nullopt;
    if (!read_optional_text(obj, "errorMessage", state.error_message)) return std::nullopt;
    if (!read_optional_text(obj, "output", state.output)) return std::nullopt;
    if (!read_optional_text(obj, "language", state.language)) return std::nullopt;

    const std::string* updated = required_text(obj, "updatedAt");
    if (!updated) return std::nullopt;
    state.updated_at = *updated;
    return state;
}

std::optional<PipelineState> read_state(const std::filesystem::path& folder) {
    Result<std::string> bytes = atomic::read_regular_under(folder / kFileName, atomic::kPipelineJsonCap, std::nullopt);
    if (!bytes) return std::nullopt;
    return decode(*bytes);
}

Result<void> write_state(const std::filesystem::path& folder, const PipelineState& state) {
    // A folder moved to the Trash while its job ran answers NotFound here.
    // The check follows no link, so a folder that is one reaches the write,
    // which refuses it as "symlink".
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return fail(AppError::from_errno(errno));
    return atomic::write_atomic_mode(folder / kFileName, encode(state), std::nullopt);
}

Result<void> write_state(const atomic::Folder& folder, const PipelineState& state) {
    // Only asks whether the path still leads to a folder; the write goes
    // into the opened one, not into whatever the path leads to.
    struct stat st {};
    if (::lstat(folder.path().c_str(), &st) != 0) return fail(AppError::from_errno(errno));
    return atomic::write_atomic_at(folder, kFileName, encode(state), std::nullopt);
}

}  // namespace tolvarin::pipeline_state
