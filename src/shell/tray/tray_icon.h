#pragma once

#include <cstdint>
#include <span>

namespace tolvarin::shell::tray {

inline constexpr int kIconSize = 32;

// The tray's glyph: 32 × 32 pixels of 8-bit RGBA, rows top to bottom, every
// pixel black with its coverage as alpha, so the panel may tint it. An
// upright capsule cut in two by a diagonal gap from upper right to lower
// left.
std::span<const std::uint8_t> tray_icon_rgba();

}  // namespace tolvarin::shell::tray
