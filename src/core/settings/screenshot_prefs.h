#pragma once

#include <optional>
#include <string_view>

namespace tolvarin {

// Where screenshot links go in a transcript: between the two parts of audio
// cut at the screenshot, or all after the last words.
enum class ScreenshotPlacement { Inline, End };

constexpr std::string_view screenshot_placement_wire(ScreenshotPlacement p) {
    switch (p) {
        case ScreenshotPlacement::Inline: return "inline";
        case ScreenshotPlacement::End: return "end";
    }
    return "inline";
}

constexpr std::optional<ScreenshotPlacement> parse_screenshot_placement(std::string_view s) {
    if (s == "inline") return ScreenshotPlacement::Inline;
    if (s == "end") return ScreenshotPlacement::End;
    return std::nullopt;
}

// What a screenshot link points to: the image's full path, or its file name
// relative to the recording folder.
enum class ScreenshotLinks { Path, Name };

constexpr std::string_view screenshot_links_wire(ScreenshotLinks l) {
    switch (l) {
        case ScreenshotLinks::Path: return "path";
        case ScreenshotLinks::Name: return "name";
    }
    return "name";
}

constexpr std::optional<ScreenshotLinks> parse_screenshot_links(std::string_view s) {
    if (s == "path") return ScreenshotLinks::Path;
    if (s == "name") return ScreenshotLinks::Name;
    return std::nullopt;
}

}  // namespace tolvarin
