#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json/json.h"
#include "core/json/wire_fields.h"
#include "core/pipeline_state/pipeline_stage.h"
#include "core/settings/recording_type.h"
#include "library/import/import_info.h"

namespace tolvarin::storage {

// One recording as the library lists it, gathered from what its folder
// holds. Every member is filled on its own: a side file that cannot be read
// leaves only its own members empty.
struct RecordingEntry {
    std::string folder;           // the recording folder's name
    std::filesystem::path path;   // root / project as requested / folder
    std::optional<std::uint64_t> audio_bytes;
    std::optional<PipelineStage> stage;
    std::optional<std::string> error_code;
    std::optional<std::string> error_message;
    std::optional<std::string> output;  // the written document's file name
    std::optional<RecordingType> kind;
    std::optional<std::uint64_t> duration_ms;
    std::uint32_t screenshots = 0;  // listed screenshots whose image is there
    bool has_transcript = false;
    bool has_output = false;
    std::optional<std::string> title;
    std::optional<std::string> language;
    std::optional<import::ImportInfo> imported;
    bool archived = false;

    friend bool operator==(const RecordingEntry&, const RecordingEntry&) = default;
};

constexpr auto wire_fields(std::type_identity<RecordingEntry>) {
    return std::tuple{
        json::field("folder", &RecordingEntry::folder),
        json::field("path", &RecordingEntry::path),
        json::field("audioBytes", &RecordingEntry::audio_bytes),
        json::field("stage", &RecordingEntry::stage),
        json::field("errorCode", &RecordingEntry::error_code),
        json::field("errorMessage", &RecordingEntry::error_message),
        json::field("output", &RecordingEntry::output),
        json::field("kind", &RecordingEntry::kind),
        json::field("durationMs", &RecordingEntry::duration_ms),
        json::field("screenshots", &RecordingEntry::screenshots),
        json::field("hasTranscript", &RecordingEntry::has_transcript),
        json::field("hasOutput", &RecordingEntry::has_output),
        json::field("title", &RecordingEntry::title),
        json::field("language", &RecordingEntry::language),
        json::field("imported", &RecordingEntry::imported),
        json::field("archived", &RecordingEntry::archived),
    };
}

// All sixteen members in declaration order, absent values as null.
json::Json to_json(const RecordingEntry& entry);

}  // namespace tolvarin::storage

// Descriptions the front-end's type registry shows with the members.
namespace tolvarin::docs {
inline constexpr std::string_view kRecordingEntryScreenshots = "Screenshots taken during the recording.";
inline constexpr std::string_view kRecordingEntryHasTranscript = "`transcript.md` exists.";
inline constexpr std::string_view kRecordingEntryHasOutput =
    "The summary or prompt (`output`, else either file) exists.";
inline constexpr std::string_view kRecordingEntryLanguage =
    "The transcript's language code (chosen, or detected for `auto`), when it is known.";
inline constexpr std::string_view kRecordingEntryImported =
    "Where an imported recording came from; `None` for one recorded in Tolvarin.";
inline constexpr std::string_view kRecordingEntryArchived = "The folder carries an `archive.json` marker";
}  // namespace tolvarin::docs
