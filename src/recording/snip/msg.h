#pragma once

#include <cstdint>
#include <optional>

#include "recording/screenshots/screenshot_records.h"

namespace tolvarin::snip {

// A message from the overlay page to the waiting capture.
struct Msg {
    enum class Kind {
        Ready,   // the frozen image is on screen
        Finish,  // the user chose an area, or cancelled (no area)
    };

    Kind kind = Kind::Ready;
    std::uint32_t id = 0;  // the session the page was showing
    std::optional<SnipArea> area;

    static Msg ready(std::uint32_t id) { return {.kind = Kind::Ready, .id = id, .area = std::nullopt}; }
    static Msg finish(std::uint32_t id, std::optional<SnipArea> area) {
        return {.kind = Kind::Finish, .id = id, .area = area};
    }
};

}  // namespace tolvarin::snip
