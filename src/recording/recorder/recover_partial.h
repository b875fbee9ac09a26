#pragma once

#include <filesystem>

#include "core/error/result.h"
#include "core/files/folder.h"

namespace tolvarin::recording::recorder {

// Finishes the recording that a crash or a kill cut off in the folder: its
// audio.m4a.partial becomes audio.m4a holding every complete fragment, as if
// the recording had been stopped there; a fragment cut off is dropped. A
// partial file without any complete fragment gives a file without samples,
// as a stop right after the start does. A partial file that was already
// finished is renamed as it is. Leftover temporary files are removed and the
// folder is synced. Every step happens in the opened folder, so a folder
// above it swapped for a link meanwhile sends nothing outside. Answers the
// path of audio.m4a by the folder's path; AudioInvalid when the partial file
// was cut off before its header, which leaves it in place.
Result<std::filesystem::path> recover_partial(const atomic::Folder& dir);

}  // namespace tolvarin::recording::recorder
