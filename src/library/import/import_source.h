#pragma once

#include <optional>
#include <string_view>

namespace tolvarin::import {

// Where an import started: a file chosen, dropped or opened with the
// application, or the watched import folder.
enum class ImportSource { File, Watch };

constexpr std::string_view import_source_wire(ImportSource source) {
    switch (source) {
        case ImportSource::File: return "file";
        case ImportSource::Watch: return "watch";
    }
    return "file";
}

constexpr std::optional<ImportSource> parse_import_source(std::string_view s) {
    if (s == "file") return ImportSource::File;
    if (s == "watch") return ImportSource::Watch;
    return std::nullopt;
}

}  // namespace tolvarin::import
