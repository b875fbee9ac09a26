#pragma once

#include <ctime>
#include <string_view>

#include "core/error/result.h"
#include "library/share/package_file.h"
#include "library/share/share_contents.h"

namespace tolvarin::share {

inline constexpr std::string_view kZipFailed = "Could not write the zip: ";

// The ZIP package of `contents` under the folder `name`, written from the
// start of `file`: the documents, the page, the screenshots, the audio.
// Screenshots and audio are opened as regular files, never through a link.
Result<void> write_zip(const Contents& contents, std::string_view name, std::time_t mtime, PackageFile& file);

}  // namespace tolvarin::share
