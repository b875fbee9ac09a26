#pragma once

#include <cstdint>

namespace tolvarin::windows {

// A point of the desktop in physical pixels.
struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

// A width and height in physical pixels.
struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

// One monitor as the window system reports it: its rectangle and work area
// in physical pixels and its scale factor (physical pixels per point).
struct Monitor {
    PhysicalPosition position;
    PhysicalSize size;
    PhysicalPosition work_position;
    PhysicalSize work_size;
    double scale = 1.0;

    friend bool operator==(const Monitor&, const Monitor&) = default;
};

}  // namespace tolvarin::windows
