#pragma once

#include <filesystem>
#include <string_view>

#include "core/error/result.h"

namespace tolvarin {

// Hands links and locations to the desktop: the browser or mail program for
// a link, the file manager or the file's own program for a path. None of the
// operations waits for what it started. Adapters may be called from several
// worker threads at once.
class Opener {
public:
    virtual ~Opener() = default;
    // An http, https or mailto link.
    virtual Result<void> open_link(std::string_view link) = 0;
    // A folder in the file manager, or a file with its program.
    virtual Result<void> open_path(const std::filesystem::path& path) = 0;
    // The file manager showing the item selected in its folder.
    virtual Result<void> reveal(const std::filesystem::path& path) = 0;
};

}  // namespace tolvarin
