#pragma once

#include <filesystem>
#include <optional>

// The folder of the application's own resources (the notices among them).
namespace tolvarin::platform {

// For an executable at `executable`: its folder when that holds a "notices"
// folder (a build tree, or an unpacked bundle); else, for an executable in a
// "bin" folder, <prefix>/share/tolvarin when it exists, the prefix being the
// parent of "bin" (an installed build); else nothing.
std::optional<std::filesystem::path> resource_dir_for(const std::filesystem::path& executable);

// The same for this process, located through /proc/self/exe; nothing when
// the system cannot name the executable.
std::optional<std::filesystem::path> resource_dir();

}  // namespace tolvarin::platform
