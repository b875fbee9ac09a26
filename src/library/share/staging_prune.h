#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

namespace tolvarin::share {

// The share sheet's staging folder, inside the application's cache folder.
inline constexpr std::string_view kStagingFolderName = "share";

// Packages of the share sheet are kept at least this long, so the program
// the user shared with has time to read them.
inline constexpr std::chrono::seconds kStagingAge{3600};

// Removes every entry of the staging folder modified more than an hour ago,
// folders with their contents. Never fails: what cannot be read or removed
// stays.
void prune(const std::filesystem::path& folder);

}  // namespace tolvarin::share
