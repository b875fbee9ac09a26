#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/error/result.h"
#include "core/files/unfinished_files.h"
#include "core/settings/share_defaults.h"
#include "library/share/share_contents.h"

namespace tolvarin::share {

// Whether a package may replace a file at its target.
enum class Placement {
    Replace,     // the file at the target is replaced once the package is complete
    KeepOthers,  // the package takes the first free name of "<name>", "<name> 2", ...
};

struct WrittenPackage {
    std::filesystem::path path;
    std::uint64_t bytes = 0;  // 0 when the size cannot be read back
};

// Writes the html page or the ZIP package named `name` to a temporary file
// of its own in the target's folder, syncs it and only then gives it its
// name. On failure nothing is left and the target is as it was. The
// temporary file is listed in `unfinished`, when given, while it is written.
Result<WrittenPackage> write_package(const Contents& contents, ShareFormat format, std::string_view name,
                                     const std::filesystem::path& target, Placement placement,
                                     atomic::UnfinishedFiles* unfinished = nullptr);

}  // namespace tolvarin::share
