#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace tolvarin::watch {

// Name of the import folder the settings suggest.
inline constexpr std::string_view kSuggestedFolderName = "Tolvarin Import";

// "Tolvarin Import" inside the first cloud-drive folder under the home
// folder that is a real directory; nothing when there is none. Nothing is
// created.
std::optional<std::filesystem::path> suggested_dir(const std::filesystem::path& home);

}  // namespace tolvarin::watch
