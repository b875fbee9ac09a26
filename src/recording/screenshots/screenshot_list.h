#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error/result.h"
#include "core/json/wire_fields.h"
#include "recording/screenshots/screenshot_records.h"

// The side file screenshots.json of a recording folder: the screenshots
// taken during the recording with their offsets, oldest first.
namespace tolvarin::screenshots {

inline constexpr std::string_view kSideFileName = "screenshots.json";

// Far beyond any real list (an entry is about 60 bytes); a larger file is
// damaged and reads as empty.
inline constexpr std::uint64_t kSideFileCap = 4 * 1024 * 1024;

// One entry of the side file.
struct Shot {
    std::string file;
    std::uint64_t offset_ms = 0;

    friend bool operator==(const Shot&, const Shot&) = default;
};

constexpr auto wire_fields(std::type_identity<Shot>) {
    return std::tuple{json::field("file", &Shot::file), json::field("offsetMs", &Shot::offset_ms)};
}

// The entries in the file's order, without those whose name is not valid.
// A side file that is missing, a link, not a regular file or malformed
// (not an array, an entry without "file" or "offsetMs", a key twice, a value
// of the wrong type) reads as empty: screenshots never stop a recording's
// other work.
std::vector<Shot> read(const std::filesystem::path& folder);

// Adds the entry after the older ones of equal offset, keeps the list sorted
// by offset and rewrites the side file atomically. An unreadable side file is
// replaced.
Result<void> append(const std::filesystem::path& folder, const Shot& shot);

// The entries whose image is a regular file in the folder (not a link).
std::vector<ScreenshotEntry> list(const std::filesystem::path& folder);

}  // namespace tolvarin::screenshots
