#pragma once

#include <filesystem>

#include "core/error/result.h"

// The library root and the paths the user chooses for it.
namespace tolvarin::storage {

// Creates the root with all missing parents and answers it in canonical
// plain form. A relative root is refused (InvalidRoot).
Result<std::filesystem::path> validate_root(const std::filesystem::path& root);

// Strips the extended-length prefix that Windows puts on canonical paths.
// Linux has no such prefix, so every path comes back unchanged.
std::filesystem::path plain_path(std::filesystem::path path);

// A canonical form of a path whose last parts may not exist yet: the longest
// existing start is resolved (kept as it is when it cannot be) and the
// missing names are appended again. A path that runs out of names before an
// existing start is found (or names "..") comes back unchanged.
std::filesystem::path canonical_lenient(const std::filesystem::path& path);

}  // namespace tolvarin::storage
