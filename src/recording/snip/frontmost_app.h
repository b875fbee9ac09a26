#pragma once

#include <cstdint>
#include <optional>

namespace tolvarin::snip::focus {

// The application that had the keyboard before the overlay took it: its
// active top-level window, and its process when the window names one.
struct FrontmostApp {
    std::uint64_t window = 0;
    std::optional<std::int64_t> pid;

    friend bool operator==(const FrontmostApp&, const FrontmostApp&) = default;
};

}  // namespace tolvarin::snip::focus
