#pragma once

#include <optional>
#include <string_view>

#include "core/json/wire_fields.h"

namespace tolvarin {

// Where screenshot links go in a transcript: between the two parts of audio
// cut at the screenshot, or all after the last words.
enum class ScreenshotPlacement { Inline, End };

constexpr auto wire_variants(std::type_identity<ScreenshotPlacement>) {
    return std::array<json::Variant<ScreenshotPlacement>, 2>{{
        {ScreenshotPlacement::Inline, "inline"},
        {ScreenshotPlacement::End, "end"},
    }};
}

constexpr std::string_view screenshot_placement_wire(ScreenshotPlacement p) {
    return json::wire_name(p);
}

constexpr std::optional<ScreenshotPlacement> parse_screenshot_placement(std::string_view s) {
    return json::wire_parse<ScreenshotPlacement>(s);
}

// What a screenshot link points to: the image's full path, or its file name
// relative to the recording folder.
enum class ScreenshotLinks { Path, Name };

constexpr auto wire_variants(std::type_identity<ScreenshotLinks>) {
    return std::array<json::Variant<ScreenshotLinks>, 2>{{
        {ScreenshotLinks::Path, "path"},
        {ScreenshotLinks::Name, "name"},
    }};
}

constexpr std::string_view screenshot_links_wire(ScreenshotLinks l) {
    return json::wire_name(l);
}

constexpr std::optional<ScreenshotLinks> parse_screenshot_links(std::string_view s) {
    return json::wire_parse<ScreenshotLinks>(s);
}

}  // namespace tolvarin
