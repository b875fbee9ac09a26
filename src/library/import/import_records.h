#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json/wire_fields.h"
#include "core/settings/recording_type.h"

namespace tolvarin::import {

// A file offered for import, as the import sheet shows it before anything is
// copied.
struct ImportCandidate {
    std::filesystem::path path;
    std::string file;
    std::optional<std::string> title;
    std::string recorded_at;  // local "%Y-%m-%dT%H:%M"
    std::optional<std::uint64_t> duration_ms;
    std::uint64_t bytes = 0;
    std::optional<std::string> problem;  // why it cannot be imported
    friend bool operator==(const ImportCandidate&, const ImportCandidate&) = default;
};

constexpr auto wire_fields(std::type_identity<ImportCandidate>) {
    return std::tuple{
        json::field("path", &ImportCandidate::path),
        json::field("file", &ImportCandidate::file),
        json::field("title", &ImportCandidate::title),
        json::field("recordedAt", &ImportCandidate::recorded_at),
        json::field("durationMs", &ImportCandidate::duration_ms),
        json::field("bytes", &ImportCandidate::bytes),
        json::field("problem", &ImportCandidate::problem),
    };
}

// One file to import, as confirmed in the import sheet.
struct ImportItem {
    std::string path;
    std::optional<std::string> title;
    std::string recorded_at;  // seconds allowed; unparsable falls back to the file's own time
    friend bool operator==(const ImportItem&, const ImportItem&) = default;
};

constexpr auto wire_fields(std::type_identity<ImportItem>) {
    return std::tuple{
        json::field("path", &ImportItem::path),
        json::field("title", &ImportItem::title),
        json::field("recordedAt", &ImportItem::recorded_at),
    };
}

struct ImportRequest {
    std::string project;  // existing (any letter case) or new
    RecordingType kind = RecordingType::Meeting;
    std::string language;  // "auto" or a language code
    std::vector<ImportItem> items;
    friend bool operator==(const ImportRequest&, const ImportRequest&) = default;
};

constexpr auto wire_fields(std::type_identity<ImportRequest>) {
    return std::tuple{
        json::field("project", &ImportRequest::project),
        json::field("kind", &ImportRequest::kind),
        json::field("language", &ImportRequest::language),
        json::field("items", &ImportRequest::items),
    };
}

struct ImportFailure {
    std::string file;
    std::string message;
    friend bool operator==(const ImportFailure&, const ImportFailure&) = default;
};

constexpr auto wire_fields(std::type_identity<ImportFailure>) {
    return std::tuple{
        json::field("file", &ImportFailure::file),
        json::field("message", &ImportFailure::message),
    };
}

struct ImportOutcome {
    std::string project;               // the name as it is on disk
    std::vector<std::string> folders;  // in the order of the request
    std::vector<ImportFailure> failed;
    friend bool operator==(const ImportOutcome&, const ImportOutcome&) = default;
};

constexpr auto wire_fields(std::type_identity<ImportOutcome>) {
    return std::tuple{
        json::field("project", &ImportOutcome::project),
        json::field("folders", &ImportOutcome::folders),
        json::field("failed", &ImportOutcome::failed),
    };
}

}  // namespace tolvarin::import
