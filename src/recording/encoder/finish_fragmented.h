#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/error/result.h"
#include "core/files/folder.h"

namespace tolvarin::recording::encoder {

// The sibling file in which the finished layout is assembled before it
// replaces the fragmented one; a crash can leave it behind.
std::filesystem::path finishing_path(const std::filesystem::path& path);

// Rewrites the fragmented M4A file `name` of the folder in the ordinary
// layout (ftyp, mdat, moov with the whole sample table), keeping the samples
// of every complete fragment. The edit shows `frames` samples after the
// priming, or, without `frames`, every sample less the priming. The new file
// is built beside it as a file of its own (whatever its name held is removed,
// never written through), synced and renamed over it within the folder, and
// the folder synced; a file that already has the ordinary layout is left as
// it is.
Result<void> finish_fragmented(const atomic::Folder& folder, std::string_view name,
                               std::optional<std::uint64_t> frames);

}  // namespace tolvarin::recording::encoder
