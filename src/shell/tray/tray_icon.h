#pragma once

#include <cstdint>
#include <span>

namespace tolvarin::shell::tray {

inline constexpr int kIconSize = 32;

// The tray's glyph: 32 × 32 pixels of 8-bit RGBA, rows top to bottom,
// straight (not premultiplied) alpha. The program's mark as the windows,
// the welcome window and About draw it: a disc cut along its diagonal from
// upper left to lower right, the upper half in the accent yellow, the lower
// half white, each inside a thin dark rim. Linux panels draw an icon as it
// is (none tints it as a template); the fill shows on a dark panel and the
// rim on a light one.
std::span<const std::uint8_t> tray_icon_rgba();

}  // namespace tolvarin::shell::tray
