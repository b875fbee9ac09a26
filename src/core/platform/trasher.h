#pragma once

#include <filesystem>

#include "core/error/result.h"

namespace tolvarin {

// Moves a file or folder to the user's Trash, from where the user can still
// restore it. Callers pass absolute paths.
class Trasher {
public:
    virtual ~Trasher() = default;
    virtual Result<void> trash(const std::filesystem::path& path) = 0;
};

}  // namespace tolvarin
