#pragma once

#include <array>
#include <string_view>

namespace tolvarin::shell {

// Icon files of the package, in the order the packager takes them.
inline constexpr std::array<std::string_view, 5> kIconFiles = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico",
};

// Carried next to the executable; the local writer starts it from there.
inline constexpr std::string_view kBundledServer = "binaries/llama-server";

}  // namespace tolvarin::shell
