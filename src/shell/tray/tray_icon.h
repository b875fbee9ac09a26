#pragma once

#include <cstdint>
#include <span>

namespace tolvarin::shell::tray {

inline constexpr int kIconSize = 32;

// The tray's glyph: 32 × 32 pixels of 8-bit RGBA, rows top to bottom, with
// its coverage as alpha. An upright capsule cut in two by a diagonal gap
// from upper right to lower left, white inside a black rim: Linux panels
// draw an icon as it is (none tints it as a template), and each of the two
// shows on a dark and on a light panel alike.
std::span<const std::uint8_t> tray_icon_rgba();

}  // namespace tolvarin::shell::tray
