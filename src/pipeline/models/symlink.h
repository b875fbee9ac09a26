#pragma once

#include <filesystem>

namespace tolvarin::whisper_model {

// Whether the path itself (not what it points to) is a symbolic link; false
// when it is not or cannot be examined.
bool is_symlink(const std::filesystem::path& path);

}  // namespace tolvarin::whisper_model
