#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/error/result.h"

namespace tolvarin::recording::encoder {

// The sibling file in which the finished layout is assembled before it
// replaces the fragmented one; a crash can leave it behind.
std::filesystem::path finishing_path(const std::filesystem::path& path);

// Rewrites the fragmented M4A file at `path` in the ordinary layout (ftyp,
// mdat, moov with the whole sample table), keeping the samples of every
// complete fragment. The edit shows `frames` samples after the priming, or,
// without `frames`, every sample less the priming. The new file is built
// beside it, synced and renamed over it, and the folder synced; a file that
// already has the ordinary layout is left as it is.
Result<void> finish_fragmented(const std::filesystem::path& path, std::optional<std::uint64_t> frames);

}  // namespace tolvarin::recording::encoder
