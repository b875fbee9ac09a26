#pragma once

#include <filesystem>
#include <string_view>

#include "core/error/result.h"

namespace tolvarin::watch {

// Moves an imported file into Imported/<project> of the watched folder and
// answers its new path. A name in use there gets " 2", " 3", … before its
// extension; the move never replaces a file, also not one that appears
// while it is made.
Result<std::filesystem::path> move_imported(const std::filesystem::path& watch_dir, std::string_view project,
                                            const std::filesystem::path& file);

}  // namespace tolvarin::watch
