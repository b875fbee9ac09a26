#pragma once

#include <filesystem>
#include <vector>

namespace tolvarin::watch {

// The audio files directly inside the folder, sorted by path: entries whose
// name the import accepts and that are regular files themselves (a symbolic
// link never counts). A folder that cannot be read has none; an entry that
// cannot be read is left out.
std::vector<std::filesystem::path> audio_files(const std::filesystem::path& folder);

}  // namespace tolvarin::watch
