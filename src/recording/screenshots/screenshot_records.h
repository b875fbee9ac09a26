#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/json/json.h"
#include "core/json/wire_fields.h"

namespace tolvarin {

// One screenshot of a recording as the front-end lists it.
struct ScreenshotEntry {
    std::string file;             // the PNG's name in the recording folder
    std::uint64_t offset_ms = 0;  // from the recording's start to the request
    std::filesystem::path path;   // the recording folder joined with `file`

    friend bool operator==(const ScreenshotEntry&, const ScreenshotEntry&) = default;
};

constexpr auto wire_fields(std::type_identity<ScreenshotEntry>) {
    return std::tuple{
        json::field("file", &ScreenshotEntry::file),
        json::field("offsetMs", &ScreenshotEntry::offset_ms),
        json::field("path", &ScreenshotEntry::path),
    };
}

// A screenshot that was just saved, with the recording it belongs to.
struct ScreenshotTaken {
    std::string project;
    std::string folder;  // the recording folder's name
    std::string file;
    std::uint64_t offset_ms = 0;
    std::filesystem::path path;

    friend bool operator==(const ScreenshotTaken&, const ScreenshotTaken&) = default;
};

constexpr auto wire_fields(std::type_identity<ScreenshotTaken>) {
    return std::tuple{
        json::field("project", &ScreenshotTaken::project),
        json::field("folder", &ScreenshotTaken::folder),
        json::field("file", &ScreenshotTaken::file),
        json::field("offsetMs", &ScreenshotTaken::offset_ms),
        json::field("path", &ScreenshotTaken::path),
    };
}

// The area drawn on the frozen screen, each value a fraction of the screen's
// width (x, w) or height (y, h), so the scaling of the overlay's page does
// not matter. A negative size draws towards the origin.
struct SnipArea {
    double x = 0;
    double y = 0;
    double w = 0;
    double h = 0;
};

constexpr auto wire_fields(std::type_identity<SnipArea>) {
    return std::tuple{
        json::field("x", &SnipArea::x),
        json::field("y", &SnipArea::y),
        json::field("w", &SnipArea::w),
        json::field("h", &SnipArea::h),
    };
}

// {"file", "offsetMs", "path"}
json::Json to_json(const ScreenshotEntry& entry);
// {"project", "folder", "file", "offsetMs", "path"}
json::Json to_json(const ScreenshotTaken& taken);

}  // namespace tolvarin
