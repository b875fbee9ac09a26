#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json/wire_fields.h"
#include "core/settings/recording_type.h"
#include "core/settings/share_defaults.h"

namespace tolvarin::share {

// What goes into a package.
struct ShareOptions {
    std::string project;
    std::string folder;
    ShareFormat format = ShareFormat::Zip;
    bool output = false;
    bool transcript = false;
    bool audio = false;  // zip only
    // File names of the screenshots to include; nothing means all of them,
    // an empty list none.
    std::optional<std::vector<std::string>> shots;
    friend bool operator==(const ShareOptions&, const ShareOptions&) = default;
};

constexpr auto wire_fields(std::type_identity<ShareOptions>) {
    return std::tuple{
        json::field("project", &ShareOptions::project),
        json::field("folder", &ShareOptions::folder),
        json::field("format", &ShareOptions::format),
        json::field("output", &ShareOptions::output),
        json::field("transcript", &ShareOptions::transcript),
        json::field("audio", &ShareOptions::audio),
        json::field("shots", &ShareOptions::shots),
    };
}

struct ShareFile {
    std::string file;
    std::uint64_t bytes = 0;
    // A document larger than a package reads (4 MiB): asking for it makes
    // the package fail, so the dialog does not offer it. Never the audio.
    bool too_large = false;
    friend bool operator==(const ShareFile&, const ShareFile&) = default;
};

// "tooLarge" came after the other two; a form without it means false.
constexpr auto wire_fields(std::type_identity<ShareFile>) {
    return std::tuple{
        json::field("file", &ShareFile::file),
        json::field("bytes", &ShareFile::bytes),
        json::field("tooLarge", &ShareFile::too_large, json::kOmittable),
    };
}

struct ShareShot {
    std::string file;
    std::uint64_t offset_ms = 0;
    std::uint64_t bytes = 0;
    std::filesystem::path path;
    friend bool operator==(const ShareShot&, const ShareShot&) = default;
};

constexpr auto wire_fields(std::type_identity<ShareShot>) {
    return std::tuple{
        json::field("file", &ShareShot::file),
        json::field("offsetMs", &ShareShot::offset_ms),
        json::field("bytes", &ShareShot::bytes),
        json::field("path", &ShareShot::path),
    };
}

// What a recording can share, for the dialog: each part with its size.
struct SharePreview {
    std::string title;
    std::optional<RecordingType> kind;
    std::string detail;  // "Brainstorm · 15 Nov 2026 19:51 · 22:14"
    std::string name;    // the package's file name without extension
    std::optional<ShareFile> output;
    std::optional<ShareFile> transcript;
    std::optional<ShareFile> audio;
    std::vector<ShareShot> shots;
    friend bool operator==(const SharePreview&, const SharePreview&) = default;
};

constexpr auto wire_fields(std::type_identity<SharePreview>) {
    return std::tuple{
        json::field("title", &SharePreview::title),
        json::field("kind", &SharePreview::kind),
        json::field("detail", &SharePreview::detail),
        json::field("name", &SharePreview::name),
        json::field("output", &SharePreview::output),
        json::field("transcript", &SharePreview::transcript),
        json::field("audio", &SharePreview::audio),
        json::field("shots", &SharePreview::shots),
    };
}

// A package that was written.
struct ShareResult {
    std::filesystem::path path;
    std::string file;
    std::uint64_t bytes = 0;
    friend bool operator==(const ShareResult&, const ShareResult&) = default;
};

constexpr auto wire_fields(std::type_identity<ShareResult>) {
    return std::tuple{
        json::field("path", &ShareResult::path),
        json::field("file", &ShareResult::file),
        json::field("bytes", &ShareResult::bytes),
    };
}

}  // namespace tolvarin::share
