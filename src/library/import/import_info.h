#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "core/json/wire_fields.h"
#include "library/import/import_source.h"

namespace tolvarin::import {

// The import record of an imported recording, import.json, written last
// when the import has finished.
struct ImportInfo {
    ImportSource source = ImportSource::File;
    std::string original;              // the imported file's name
    std::optional<std::string> title;  // the name the user gave it
    std::string recorded_at;           // local "%Y-%m-%dT%H:%M"
    std::string imported_at;           // local "%Y-%m-%dT%H:%M:%S"

    friend bool operator==(const ImportInfo&, const ImportInfo&) = default;
};

constexpr auto wire_fields(std::type_identity<ImportInfo>) {
    return std::tuple{
        json::field("source", &ImportInfo::source),
        json::field("original", &ImportInfo::original),
        json::field("title", &ImportInfo::title, json::kOmittable),
        json::field("recordedAt", &ImportInfo::recorded_at),
        json::field("importedAt", &ImportInfo::imported_at),
    };
}

inline constexpr std::string_view kImportInfoFile = "import.json";

// {"source","original","title","recordedAt","importedAt"}, in this order;
// title null when absent. import.json is its pretty form.
json::Json to_json(const ImportInfo& info);

// Reads an import.json text: one JSON object with source, original,
// recordedAt and importedAt; title may be absent or null; other keys are
// ignored. Nothing on any fault.
std::optional<ImportInfo> decode_info(std::string_view text);

// The folder's import.json (a regular file, not a link, at most 64 KiB);
// nothing when it is missing, unreadable or not a valid record.
std::optional<ImportInfo> read_info(const std::filesystem::path& folder);

}  // namespace tolvarin::import
