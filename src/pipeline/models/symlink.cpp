/*
 * Tests a path's own status without following it, so dangling links count too.
 */
#include "pipeline/models/symlink.h"

namespace tolvarin::whisper_model {

bool is_symlink(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec));
}

}  // namespace tolvarin::whisper_model
