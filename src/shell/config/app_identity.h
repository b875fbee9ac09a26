#pragma once

#include <string_view>

namespace tolvarin::shell {

// Who the program is. The identifier names the per-user configuration and
// data folders, so changing it would strand every user's settings and keys.
inline constexpr std::string_view kProductName = "Tolvarin";
inline constexpr std::string_view kVersionText = "0.11.1";
inline constexpr std::string_view kIdentifier = "app.tolvarin.desktop";
inline constexpr std::string_view kPackageName = "tolvarin";

// The pages are served from a custom URI scheme of the web view rather than
// from a file or loopback server: nothing on disk or on the network can stand
// in for them, and the security policy's 'self' means exactly this origin.
inline constexpr std::string_view kAppScheme = "tolvarin";
inline constexpr std::string_view kAppOrigin = "tolvarin://localhost";

// A development build loads the pages from the front-end's dev server.
inline constexpr std::string_view kDevServerUrl = "http://localhost:1420";

}  // namespace tolvarin::shell
