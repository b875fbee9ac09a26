#pragma once

#include <filesystem>

#include "core/error/result.h"

namespace tolvarin::storage {

// Creates the folder and every missing parent (permission bits 0777 before
// the umask). A folder that is already there, also through a symbolic link,
// is success; anything else in the way is the system error of mkdir.
Result<void> create_dir_all(const std::filesystem::path& folder);

}  // namespace tolvarin::storage
