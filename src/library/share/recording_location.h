#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error/result.h"

namespace tolvarin::share {

// A recording folder of the library that exists as a real directory.
struct RecordingLocation {
    std::string project;          // the project folder's name as it is on disk
    std::filesystem::path path;   // root / project / folder
};

// Checks, in this order: an absolute root (InvalidRoot), the project name
// and its folder (the errors of storage::resolve_project), a recording folder
// name and a directory that is not a symbolic link (RecordingNotFound).
Result<RecordingLocation> locate_recording(const std::filesystem::path& root, std::string_view project,
                                           std::string_view folder);

}  // namespace tolvarin::share
